// The overlay is see-through only on a composited screen: without a
// compositing manager X11 draws a transparent window's clear pixels black.
#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// Warns in the log when no compositing manager runs; called once at start.
void report_compositing_at_start(runtime::App& app);

// Follows the screen gaining (info) or losing (warning) its compositing manager.
void report_compositing_change(runtime::App& app);

}  // namespace quillvane
