#include "runtime/json_reader.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace runtime {

namespace {

// Scans brackets outside strings, so the check costs one pass and no
// allocation; for well-formed text it finds exactly the document's depth.
bool nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

template <class Document>
Result<Document> read(std::string_view text, std::size_t max_depth) {
  if (nests_deeper_than(text, max_depth)) {
    return make_error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return Document::parse(text);
  } catch (const typename Document::parse_error& error) {
    return make_error("malformed JSON at byte " + std::to_string(error.byte));
  } catch (const typename Document::out_of_range&) {
    // A number no double can hold ("1e400") is thrown as another kind of error.
    return make_error("malformed JSON: a number out of range");
  }
}

// Keeps one set of member names per open object; arrays hold an unused set
// so that the stack follows the document's nesting.
class DuplicateKeyFinder final : public nlohmann::json_sax<Json> {
 public:
  bool found() const { return found_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (names_.empty() || names_.back().insert(name).second) return true;
    found_ = true;
    return false;  // stops the scan
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    names_.emplace_back();
    return true;
  }
  bool close() {
    names_.pop_back();
    return true;
  }

  std::vector<std::unordered_set<std::string>> names_;
  bool found_ = false;
};

}  // namespace

Result<Json> read_json(std::string_view text, std::size_t max_depth) { return read<Json>(text, max_depth); }

Result<OrderedJson> read_ordered_json(std::string_view text, std::size_t max_depth) {
  return read<OrderedJson>(text, max_depth);
}

bool has_duplicate_keys(std::string_view text) {
  DuplicateKeyFinder finder;
  Json::sax_parse(text, &finder);
  return finder.found();
}

}  // namespace runtime
