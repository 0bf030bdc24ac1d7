#pragma once

namespace quillvane {
// The default window icon: 32 x 32 pixels, 8-bit RGBA, rows top to bottom.
extern const unsigned char kDefaultIconRgba[32 * 32 * 4];
}  // namespace quillvane
