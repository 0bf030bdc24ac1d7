// How WebKit runs for the app's web views, chosen through WebKit's environment
// variables. Header-only: the benchmarks' reference program makes the same
// choices without linking the runtime.
#pragma once

#include <cstdlib>

namespace runtime {

// Has Skia paint the pages' layers on the CPU instead of through GL.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// Turns off the UI process's poll of the system's free memory.
inline constexpr const char* kDisableMemoryPressureMonitorVariable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

// Sets each choice unless the environment already holds the variable (set to
// 0, it brings WebKit's own default back). Must run before the first web view
// exists and while the process has a single thread.
//
// - CPU painting: the windows are small and mostly still; painting their
//   layers through GL holds a GL context and its buffers in the web process
//   (some 60 MiB with a software rasteriser) and paints no faster. The layers
//   are still composited by WebKit's GL compositor: WebKit's software-only
//   path (no DMA-BUF renderer) draws each repainted region over the old one
//   in its backing store instead of replacing it (WebKitGTK 2.50), leaving
//   earlier pixels wherever a page turns transparent, which a transparent
//   overlay cannot have.
// - No memory-pressure poll: it wakes every few seconds to read the kernel's
//   memory tables, most of what an idle overlay costs, while the pages hold a
//   few megabytes that a low-memory signal could free.
//
// WebKit's compositing from damage (the view feature
// "UseDamagingInformationForCompositing", off by default in WebKitGTK 2.50)
// stays off: with it, a frame can reach the screen carrying only the region
// the page just changed, the rest of the transparent window unpainted, and it
// stays so while the page is still. A few quick ring changes left the overlay
// showing three of its five rows.
inline void choose_webkit_defaults() {
  setenv(kCpuRenderingVariable, "1", 0);
  setenv(kDisableMemoryPressureMonitorVariable, "1", 0);
}

}  // namespace runtime
