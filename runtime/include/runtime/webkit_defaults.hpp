// How WebKit runs for the app's web views, chosen through WebKit's environment
// variables (and glibc's). Header-only: the benchmarks' reference program makes the same
// choices without linking the runtime.
#pragma once

#include <array>
#include <cstdlib>
#include <string_view>

namespace runtime {

// Has Skia paint the pages' layers on the CPU instead of through GL.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// Turns off the UI process's poll of the system's free memory.
inline constexpr const char* kDisableMemoryPressureMonitorVariable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
// How much a function must run before JavaScriptCore compiles it to machine
// code: after the first warm-up, and when it is asked to compile soon.
inline constexpr const char* kJitAfterWarmUpVariable = "JSC_thresholdForJITAfterWarmUp";
inline constexpr const char* kJitSoonVariable = "JSC_thresholdForJITSoon";
// Whether JavaScriptCore may recompile hot code with its optimising compilers
// (DFG, and FTL above it), past the baseline machine code.
inline constexpr const char* kOptimisingJitVariable = "JSC_useDFGJIT";
// How many threads JavaScriptCore's collector marks with, and how many it
// keeps for compiling code in the background.
inline constexpr const char* kGcMarkersVariable = "JSC_numberOfGCMarkers";
inline constexpr const char* kMinCompilerThreadsVariable = "JSC_minNumberOfWorklistThreads";
inline constexpr const char* kMaxCompilerThreadsVariable = "JSC_maxNumberOfWorklistThreads";
// How many malloc arenas glibc may make in a process. glibc reads it when a
// process starts, so here it reaches only the processes the shell starts
// (WebKit's web and network processes), not the shell itself.
inline constexpr const char* kMallocArenasVariable = "MALLOC_ARENA_MAX";

// Sets each choice unless the environment already holds the variable: a value
// set there wins (0 brings WebKit's own behaviour back for its two switches
// and 1 JavaScriptCore's optimising compilers; 500 and 100 are JavaScriptCore's
// own counts; its own thread counts are one marker per core, up to eight, and
// up to three compiler threads; glibc's own arena limit is eight per core).
// Must run before the first web view exists and while the process has a
// single thread.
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
// - Machine code only for code that keeps running: ten times JavaScriptCore's
//   default counts (500 and 100) before a function is compiled. With the
//   defaults, much of what runs only while a page starts (module set-up, the
//   first render) ran often enough to be compiled, and that code and its
//   compiler data stayed in the web process for good: about 3 MiB of the two
//   pages. Code run for every speaking event still reaches machine code
//   within seconds at a busy channel's rates, and CPU at 2, 10 and 100
//   events a second stayed as it was.
// - No optimising compilers: code run for each event stays at baseline
//   machine code. The pages' handlers are short and run at most a hundred
//   times a second, too little for optimised code to win back what compiling
//   it and keeping it, with its profiling and fallback data, costs: about
//   1 MiB less in the web process, with CPU at 2, 10 and 100 speaking events
//   a second within what repeated runs spread over.
// - Few helper threads: one marking thread for the collector, one compiler
//   thread, and two malloc arenas. By default JavaScriptCore marks with a
//   thread per core (up to eight) and keeps three compiler threads, and glibc
//   gives each thread that allocates an arena of its own, up to eight per
//   core; every one of them keeps memory it has freed for its next use. The
//   pages' JavaScript heap is a few megabytes, marked in a few milliseconds
//   by one thread. Together about 3 MiB less in the web process on an
//   eight-core machine (less where there are fewer cores), with the same CPU
//   at 2, 10 and 100 speaking events a second.
//
// WebKit's compositing from damage (the view feature
// "UseDamagingInformationForCompositing", off by default in WebKitGTK 2.50)
// stays off: with it, a frame can reach the screen carrying only the region
// the page just changed, the rest of the transparent window unpainted, and it
// stays so while the page is still. A few quick ring changes left the overlay
// showing three of its five rows.
struct EnvironmentChoice {
  const char* name;
  const char* value;
};

inline constexpr std::array<EnvironmentChoice, 9> kWebkitEnvironmentChoices = {{
    {kCpuRenderingVariable, "1"},
    {kDisableMemoryPressureMonitorVariable, "1"},
    {kJitAfterWarmUpVariable, "5000"},
    {kJitSoonVariable, "1000"},
    {kOptimisingJitVariable, "0"},
    {kGcMarkersVariable, "1"},
    {kMinCompilerThreadsVariable, "1"},
    {kMaxCompilerThreadsVariable, "1"},
    {kMallocArenasVariable, "2"},
}};

inline void choose_webkit_defaults() {
  for (const auto& choice : kWebkitEnvironmentChoices) setenv(choice.name, choice.value, 0);
}

// Whether the environment holds `name` with the value chosen here: a program
// the app starts for the user (their browser, for a link) must not run with
// the app's own choices, which are made for its two small pages.
inline bool holds_webkit_choice(const EnvironmentChoice& choice) {
  const char* value = std::getenv(choice.name);
  return value != nullptr && std::string_view(value) == choice.value;
}

}  // namespace runtime
