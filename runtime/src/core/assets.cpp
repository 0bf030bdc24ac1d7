/*
 * Serves pages the files embedded in an AssetTable. A request URI is cut to a path under the
 * origin, percent-decoded and normalized into a lookup key. That key is then tried with fallbacks
 * that end at /index.html, and each fallback taken is recorded in the response's debug records.
 * Stored entries are Brotli-compressed and are inflated on each lookup. The content type comes
 * from byte signatures first and the file extension second, while an .svg name always wins.
 */
#include "runtime/assets.hpp"

#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace runtime {

namespace {

// Size of each output chunk the decoder fills before its bytes are appended to the result.
constexpr size_t kBlockSize = 4096;

std::optional<std::vector<unsigned char>> brotli_decode(std::span<const unsigned char> packed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<unsigned char> out;
  // A starting guess of four times the packed size; the vector still grows if the data inflates
  // more than that.
  out.reserve(packed.size() * 4);
  std::array<unsigned char, kBlockSize> block{};
  const uint8_t* next_in = packed.data();
  size_t available_in = packed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Loops while the decoder asks for more output room, appending the filled part of the block
  // after each step. All input is supplied at once, so a truncated stream ends with
  // NEEDS_MORE_INPUT and is refused below along with errors.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = block.data();
    size_t available_out = block.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), block.data(), next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// The lookup key of an asset name: "/" and its path components joined by "/".
std::string lookup_key(std::string_view name) {
  // Empty and "." components are dropped, so "a//./b/" becomes "/a/b" and an empty name becomes
  // "/".
  std::string key;
  size_t start = 0;
  // Uses <= so that the text after the last slash is also taken as a component.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool starts_with_ci(std::span<const unsigned char> bytes, size_t offset, std::string_view prefix) {
  // Callers pass an offset no larger than the size, so this subtraction cannot wrap. Both sides go
  // through toupper, which makes the comparison ASCII case-insensitive.
  if (bytes.size() - offset < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(bytes[offset + i]) != std::toupper(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

bool starts_with(std::span<const unsigned char> bytes, std::initializer_list<int> signature, size_t offset = 0) {
  // A -1 in the signature matches any byte. The RIFF checks use it to skip the four-byte size
  // field.
  if (bytes.size() < offset + signature.size()) return false;
  size_t i = offset;
  for (int b : signature) {
    if (b >= 0 && bytes[i] != static_cast<unsigned char>(b)) return false;
    ++i;
  }
  return true;
}

// After leading whitespace, a known tag opener must be followed, within the data, by a space or
// '>'. For example, "  <html>" matches, but "<htmlx" and a lone "<p" at the very end do not.
bool looks_like_html(std::span<const unsigned char> bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' ||
                              bytes[i] == '\f')) {
    ++i;
  }
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                               "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B",
                                               "<BODY", "<BR", "<P", "<!--"};
  // Every tag is tried, so "<B" failing on "<BODY>" does not stop the later "<BODY" entry from
  // matching.
  for (std::string_view tag : kTags) {
    if (starts_with_ci(bytes, i, tag)) {
      const size_t after = i + tag.size();
      if (after < bytes.size() && (bytes[after] == ' ' || bytes[after] == '>')) return true;
    }
  }
  return false;
}

// Known file signatures, first match wins; "" when none matches.
std::string sniff(std::span<const unsigned char> b) {
  if (starts_with(b, {0x7F, 'E', 'L', 'F'})) return "application/x-executable";
  if (starts_with(b, {'M', 'Z'})) return "application/vnd.microsoft.portable-executable";
  if (starts_with(b, {0x00, 'a', 's', 'm'})) return "application/wasm";
  if (starts_with(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (starts_with(b, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (starts_with(b, {'G', 'I', 'F', '8'})) return "image/gif";
  // WebP and WAV share the RIFF header. The wildcards skip the size field, so the four bytes at
  // offset 8 decide between them.
  if (starts_with(b, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return "image/webp";
  if (starts_with(b, {'B', 'M'})) return "image/bmp";
  if (starts_with(b, {0x00, 0x00, 0x01, 0x00})) return "image/vnd.microsoft.icon";
  if (starts_with(b, {'I', 'D', '3'}) || starts_with(b, {0xFF, 0xFB})) return "audio/mpeg";
  if (starts_with(b, {'O', 'g', 'g', 'S'})) return "audio/ogg";
  if (starts_with(b, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'A', 'V', 'E'})) return "audio/x-wav";
  // This signature is checked at offset 4, after the leading box size.
  if (starts_with(b, {'f', 't', 'y', 'p'}, 4)) return "video/mp4";
  if (starts_with(b, {0x1A, 0x45, 0xDF, 0xA3})) return "video/webm";
  if (starts_with(b, {'w', 'O', 'F', 'F'})) return "application/font-woff";
  if (starts_with(b, {'w', 'O', 'F', '2'})) return "application/font-woff";
  if (starts_with(b, {0x00, 0x01, 0x00, 0x00, 0x00})) return "application/font-sfnt";
  if (starts_with(b, {'O', 'T', 'T', 'O'})) return "application/font-sfnt";
  if (starts_with(b, {'%', 'P', 'D', 'F'})) return "application/pdf";
  if (starts_with(b, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return "application/msword";
  if (starts_with(b, {'P', 'K', 0x03, 0x04})) return "application/zip";
  if (starts_with(b, {0x1F, 0x8B})) return "application/gzip";
  if (starts_with(b, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C})) return "application/x-7z-compressed";
  if (looks_like_html(b)) return "text/html";
  if (starts_with(b, {'<', '?', 'x', 'm', 'l'})) return "text/xml";
  if (starts_with(b, {'#', '!'})) return "text/x-shellscript";
  return "";
}

// Uses the text after the last dot, matched case-sensitively. No dot, or an unknown extension,
// falls back to text/html. For example, "a.min.js" gives text/javascript but "app.JS" gives
// text/html.
std::string by_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = name.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTable[] = {
      {"bin", "application/octet-stream"}, {"css", "text/css"},      {"less", "text/css"},
      {"sass", "text/css"},                {"styl", "text/css"},     {"csv", "text/csv"},
      {"html", "text/html"},               {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},           {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"},   {"mp4", "video/mp4"},     {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},            {"txt", "text/plain"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return std::string(row.type);
  }
  return "text/html";
}


}  // namespace

// Uses a binary search, so entries_ must be kept sorted by key. A found entry is decompressed
// afresh on every call, and an entry that fails to decode reads as absent.
std::optional<std::vector<unsigned char>> AssetTable::get(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return brotli_decode(it->packed);
}

std::string asset_content_type(std::string_view name, std::span<const unsigned char> bytes) {
  // Checked before sniffing so that an SVG starting with an XML declaration is not served as
  // text/xml.
  if (name.ends_with(".svg")) return "image/svg+xml";
  std::string sniffed = sniff(bytes);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  return by_extension(name);
}

AssetResponse resolve_asset_request(const AssetTable& table, std::string_view uri, std::string_view origin) {
  AssetResponse response;
  response.allow_origin = std::string(origin);

  // The query and fragment are dropped before any matching.
  const size_t cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string_view path;
  if (uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/')) {
    path = uri.substr(origin.size());
  }
  // Only one trailing slash is removed, so "/docs/" becomes "/docs" and the fallbacks below can
  // reach docs/index.html.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = utf8_lossy(percent_decode(path));
  // substr(1) drops the leading '/' that the path keeps after the origin. An empty path means
  // index.html.
  const std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(1);
  // The name is escaped once here and reused in every debug record.
  const std::string logged_name = escape_for_log(name);

  std::string key = lookup_key(name);
  auto bytes = table.get(key);
  // The fallback chain for name "docs" tries "/docs", then "/docs.html", then "/docs/index.html",
  // and finally "/index.html", recording a debug line before each retry.
  if (!bytes) {
    response.debug_records.push_back("Asset `" + logged_name + "` not found; fallback to " + logged_name + ".html");
    key = lookup_key(name + ".html");
    bytes = table.get(key);
  }
  if (!bytes) {
    response.debug_records.push_back("Asset `" + logged_name + "` not found; fallback to " + logged_name +
                                     "/index.html");
    key = lookup_key(name + "/index.html");
    bytes = table.get(key);
  }
  if (!bytes) {
    response.debug_records.push_back("Asset `" + logged_name + "` not found; fallback to index.html");
    key = "/index.html";
    bytes = table.get(key);
  }
  // Only when even /index.html is absent does the response become a 500 with a plain-text body.
  if (!bytes) {
    const std::string message = "failed to find the asset index.html";
    response.status = 500;
    response.content_type = "text/plain";
    response.body.assign(message.begin(), message.end());
    return response;
  }
  // Whether the body is HTML is judged by the key that matched. HTML bodies are passed through
  // utf8_lossy before serving, while other assets go out byte for byte.
  if (key.ends_with(".html")) {
    const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    bytes->assign(text.begin(), text.end());
  }
  // The type is judged from the requested name and the bytes actually served. A request for "docs"
  // that falls back to index.html is still sniffed from its HTML content.
  response.content_type = asset_content_type(name, *bytes);
  response.body = std::move(*bytes);
  return response;
}

}  // namespace runtime
