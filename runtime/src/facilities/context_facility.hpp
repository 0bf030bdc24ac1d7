// A facility whose commands need nothing from start-up but the application's
// context: it keeps the one `init` hands it.
#pragma once

#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"

namespace runtime {

class ContextFacility : public Facility {
 public:
  Result<void> init(FacilityContext& context, const Json&) override {
    context_ = &context;
    return success();
  }

 protected:
  FacilityContext& context() const { return *context_; }

 private:
  FacilityContext* context_ = nullptr;
};

}  // namespace runtime
