#include "tray/tray_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quillvane {

runtime::Result<runtime::RgbaImage> decode_tray_image(std::span<const unsigned char> ico) {
  auto entries = runtime::read_ico(ico);
  if (!entries) return entries.error();
  const runtime::IcoEntry* chosen = nullptr;
  for (const auto& entry : *entries) {
    if (entry.width == 64) chosen = &entry;
  }
  if (chosen == nullptr && !entries->empty()) chosen = &entries->front();
  if (chosen == nullptr) return runtime::make_error("the ICO file holds no image");

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return runtime::make_error("no PNG decoder");
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, chosen->data.data(), chosen->data.size(), &error) &&
                       gdk_pixbuf_loader_close(loader, &error);
  if (!written) {
    std::string message = error != nullptr ? error->message : "cannot decode the tray image";
    g_clear_error(&error);
    g_object_unref(loader);
    return runtime::make_error(message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  runtime::RgbaImage image;
  if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return runtime::make_error("the tray image is not 8-bit RGBA");
  }
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(static_cast<size_t>(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
  }
  g_object_unref(loader);
  return image;
}

PinImages decode_pin_images() {
  PinImages images;
  if (auto unpinned = decode_tray_image(unpinned_tray_ico())) images.unpinned = std::move(*unpinned);
  if (auto pinned = decode_tray_image(pinned_tray_ico())) images.pinned = std::move(*pinned);
  return images;
}

}  // namespace quillvane
