// Reading JSON that comes from outside the process: messages of pages,
// frames of peers and files on disk. Copying, printing and destroying a JSON
// value recurse once per level of nesting, so a document nested without
// bound would let its sender exhaust the stack; every such text is read here,
// with a limit on its depth.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime {

// Far deeper than anything this application exchanges.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The whole text as one JSON document nested at most `max_depth` levels
// (`[]` is one level); an error text for malformed or over-deep input.
Result<Json> read_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);
Result<OrderedJson> read_ordered_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Whether some object names one member twice, looking no further than the
// first syntax error (read the document itself with `read_json`). Linear in
// the text's length.
bool has_duplicate_keys(std::string_view text);

}  // namespace runtime
