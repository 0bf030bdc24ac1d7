// How WebKit runs for the app's web views, chosen through WebKit's environment
// variables and the views' settings. Header-only: the benchmarks' reference
// program makes the same choices without linking the runtime.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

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
inline void choose_webkit_defaults() {
  setenv(kCpuRenderingVariable, "1", 0);
  setenv(kDisableMemoryPressureMonitorVariable, "1", 0);
}

// WebKit features a view's settings turn on, by identifier.
//
// - Compositing from damage: each frame the compositor redraws only the
//   region the page changed (a ring, a row) instead of the whole window. A
//   speaking channel changes a few pixels many times a second; redrawing the
//   whole transparent layer for each was most of the compositor's work.
inline constexpr const char* kEnabledFeatures[] = {"UseDamagingInformationForCompositing"};

// Turns on each of kEnabledFeatures that this WebKit knows (an older one
// without a feature runs as before).
inline void apply_webkit_feature_defaults(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* wanted : kEnabledFeatures) {
      if (std::strcmp(webkit_feature_get_identifier(feature), wanted) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace runtime
