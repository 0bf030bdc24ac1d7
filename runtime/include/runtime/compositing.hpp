// How the web views are composited. Header-only: the benchmarks' reference
// program makes the same choice without linking the runtime.
#pragma once

#include <cstdlib>

namespace runtime {

// The environment variable that turns WebKit's DMA-BUF (GL) renderer off.
inline constexpr const char* kDisableDmabufRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Makes WebKit composite in software unless the environment already says how.
// The windows are small, mostly still and transparent: painting them through
// GL costs a software rasteriser's threads on machines without a GPU driver,
// and memory on every machine, for nothing the pages need. Setting the
// variable to 0 before start brings the GL renderer back. Must run before the
// first web view exists and while the process has a single thread.
inline void choose_default_compositing() { setenv(kDisableDmabufRendererVariable, "1", 0); }

}  // namespace runtime
