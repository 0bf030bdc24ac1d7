// A request a page makes on the private origin: whatever the URI, the answer
// is one of the table's files (index.html as the last fallback), never
// anything outside the table.
#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "runtime/assets.hpp"

namespace {

constexpr std::string_view kOrigin = "quillvane://localhost";

struct PackedFile {
  std::string key;
  std::string text;
  std::vector<unsigned char> packed;
};

std::vector<PackedFile> pack(std::vector<std::pair<std::string, std::string>> files) {
  std::vector<PackedFile> out;
  for (auto& [key, text] : files) {
    std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, packed.data());
    packed.resize(size);
    out.push_back({key, text, std::move(packed)});
  }
  return out;
}

// Sorted by key, as the generated table is.
const std::vector<PackedFile>& files() {
  static const std::vector<PackedFile> kFiles = pack({
      {"/assets/index.js", "console.log(1)"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/img/icon.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data"},
      {"/index.html", "<!DOCTYPE html><html></html>"},
      {"/page.html", "<p>page</p>"},
  });
  return kFiles;
}

const runtime::AssetTable& table() {
  static const std::vector<runtime::AssetEntry> kEntries = [] {
    std::vector<runtime::AssetEntry> entries;
    for (const auto& file : files()) entries.push_back({file.key, file.packed});
    return entries;
  }();
  static const runtime::AssetTable kTable(kEntries);
  return kTable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Half the inputs are paths on the private origin, half whole URIs.
  const bool on_origin = size > 0 && (data[0] & 1) == 0;
  const std::string uri = on_origin ? std::string(kOrigin) + std::string(input.substr(1)) : std::string(input);
  const runtime::AssetResponse response = runtime::resolve_asset_request(table(), uri, kOrigin);
  FUZZ_CHECK(response.status == 200);
  FUZZ_CHECK(response.allow_origin == kOrigin);
  bool from_table = false;
  for (const auto& file : files()) {
    if (std::string(response.body.begin(), response.body.end()) == file.text) from_table = true;
  }
  FUZZ_CHECK(from_table);
  return 0;
}
