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
//   path (no DMA-BUF renderer) leaves earlier pixels behind wherever a page
//   turns transparent, which a transparent overlay cannot have.
// - No memory-pressure poll: it wakes every few seconds to read the kernel's
//   memory tables, most of what an idle overlay costs, while the pages hold a
//   few megabytes that a low-memory signal could free.
inline void choose_webkit_defaults() {
  setenv(kCpuRenderingVariable, "1", 0);
  setenv(kDisableMemoryPressureMonitorVariable, "1", 0);
}

}  // namespace runtime
