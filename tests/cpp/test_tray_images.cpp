// The tray's pin images: the PNG each compiled-in ICO hands the tray.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tray/tray_images.hpp"

namespace {

// Width and height from a PNG's header chunk, which follows its signature.
std::pair<std::uint32_t, std::uint32_t> png_size(std::span<const unsigned char> png) {
  const auto u32 = [&](size_t at) {
    return static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
  };
  return {u32(16), u32(20)};
}

// An ICO file with one entry per size, each entry's bytes a PNG signature and
// header chunk of that size.
std::vector<unsigned char> ico_of_sizes(const std::vector<unsigned char>& sizes) {
  const size_t entry_size = 24;
  std::vector<unsigned char> file = {0, 0, 1, 0, static_cast<unsigned char>(sizes.size()), 0};
  size_t offset = 6 + sizes.size() * 16;
  for (unsigned char size : sizes) {
    const std::vector<unsigned char> entry = {size, size, 0, 0, 1, 0, 32, 0, entry_size, 0, 0, 0,
                                              static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
                                              0, 0};
    file.insert(file.end(), entry.begin(), entry.end());
    offset += entry_size;
  }
  for (unsigned char size : sizes) {
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                            'I', 'H', 'D', 'R', 0, 0, 0, size, 0, 0, 0, size};
    file.insert(file.end(), png.begin(), png.end());
  }
  return file;
}

TEST(TrayImages, EachPinImageIsThe64PixelPngOfItsIco) {
  const quillvane::PinImages images = quillvane::pick_pin_images();
  for (const auto image : {images.unpinned, images.pinned}) {
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image[1], 'P');
    EXPECT_EQ(png_size(image), std::make_pair(64u, 64u));
  }
  EXPECT_FALSE(std::ranges::equal(images.unpinned, images.pinned));
}

TEST(TrayImages, TakesTheFirstEntryWithout64PixelsAndRefusesAnEmptyIco) {
  const auto sized = ico_of_sizes({16, 64, 32});
  EXPECT_EQ(png_size(*quillvane::tray_png(sized)), std::make_pair(64u, 64u));
  const auto unsized = ico_of_sizes({32, 16});
  EXPECT_EQ(png_size(*quillvane::tray_png(unsized)), std::make_pair(32u, 32u));
  const auto empty = ico_of_sizes({});
  EXPECT_FALSE(quillvane::tray_png(empty).ok());
  const std::vector<unsigned char> not_ico = {'P', 'N', 'G'};
  EXPECT_FALSE(quillvane::tray_png(not_ico).ok());
}

}  // namespace
