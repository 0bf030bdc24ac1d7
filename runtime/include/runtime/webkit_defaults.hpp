// How WebKit runs for the app's web views, chosen through WebKit's environment
// variables. Header-only: the benchmarks' reference program makes the same
// choices without linking the runtime.
#pragma once

#include <cstdlib>

namespace runtime {

// Turns WebKit's DMA-BUF (GL) renderer off: the web views composite in software.
inline constexpr const char* kDisableDmabufRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
// Turns off the UI process's poll of the system's free memory.
inline constexpr const char* kDisableMemoryPressureMonitorVariable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

// Sets each choice unless the environment already holds the variable (set to
// 0, it brings WebKit's own default back). Must run before the first web view
// exists and while the process has a single thread.
//
// - Software compositing: the windows are small, mostly still and
//   transparent; painting them through GL costs a software rasteriser's
//   threads on machines without a GPU driver, and memory on every machine,
//   for nothing the pages need.
// - No memory-pressure poll: it wakes every few seconds to read the kernel's
//   memory tables, most of what an idle overlay costs, while the pages hold a
//   few megabytes that a low-memory signal could free.
inline void choose_webkit_defaults() {
  setenv(kDisableDmabufRendererVariable, "1", 0);
  setenv(kDisableMemoryPressureMonitorVariable, "1", 0);
}

}  // namespace runtime
