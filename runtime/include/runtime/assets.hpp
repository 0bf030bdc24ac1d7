// The UI's files, compiled into the executable as Brotli-compressed entries,
// and the algorithm that turns a page request into one of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-….js"…
  std::span<const unsigned char> packed;
};

class AssetTable {
 public:
  AssetTable() = default;
  // `entries` must be sorted by key and outlive the table (a constant).
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The unpacked bytes of the entry with exactly this key, decompressed anew
  // on every call; nothing when absent or when the entry does not decompress.
  std::optional<std::vector<unsigned char>> get(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string allow_origin;
  std::vector<unsigned char> body;
  // Debug records the lookup wrote (fallbacks), in order.
  std::vector<std::string> debug_records;
};

// Serves one request URI on `origin` ("<scheme>://localhost").
AssetResponse resolve_asset_request(const AssetTable& table, std::string_view uri, std::string_view origin);

// The content type of a file: by signature of its bytes, else by the last
// "."-separated piece of its name ("text/html" when unknown).
std::string asset_content_type(std::string_view name, std::span<const unsigned char> bytes);

}  // namespace runtime
