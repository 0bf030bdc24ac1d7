// The runtime's own command families, which pages call like any facility's
// and the router owns: "app" (name and versions), "event" (listeners and
// emitting, see event_facility.hpp), "path" (folders) and "window" (the
// window operations pages may ask for). They answer on the UI thread, at once.
#pragma once

#include <memory>

#include "runtime/context.hpp"
#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"

namespace runtime {

// `context` outlives the facility.
std::unique_ptr<Facility> make_app_facility(const Context& context);
// `app` outlives these facilities.
std::unique_ptr<Facility> make_path_facility(FacilityContext& app);
std::unique_ptr<Facility> make_window_facility(FacilityContext& app);

}  // namespace runtime
