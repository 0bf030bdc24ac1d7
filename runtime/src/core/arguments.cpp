/*
 * Reads typed, named values out of an invocation's JSON arguments and builds the error texts a
 * page sees when a value is missing or of the wrong type. Arguments keeps a pointer to the
 * argument JSON, a flag for a bytes payload and the command name that every message quotes. Every
 * lookup goes through find, which yields null when the arguments are not an object. The typed
 * getters add requirement and type checks on top of find. Free helpers narrow JSON integers,
 * convert byte arrays and describe an unexpected value for those messages.
 */
#include "runtime/arguments.hpp"

#include <charconv>
#include <cmath>

#include "runtime/debug_text.hpp"

namespace runtime {

namespace {

// The shortest decimal form that reads back to the same value, with a
// fractional part kept for whole numbers.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Fixed notation without a precision gives the shortest digits that read back to the same value:
  // 2.5 gives "2.5", and 3.0 gives "3", which the next lines turn into "3.0".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Keeps the address of the invocation's argument JSON, so the Invocation must outlive this object.
Arguments::Arguments(const Invocation& invocation, std::string_view command)
    : json_(&invocation.args()), bytes_(invocation.has_bytes()), command_(command) {}

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                    std::string(reason));
}

Error Arguments::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args(key, command_, reason);
}

Error Arguments::missing(std::string_view key) const {
  // The key appears twice in the result, for example: invalid args `path` for command `open`:
  // command open missing required key path.
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

const Json* Arguments::find(std::string_view key) const {
  if (!json_->is_object()) return nullptr;
  const auto it = json_->find(key);
  return it == json_->end() ? nullptr : &*it;
}

// Treats an explicit JSON null the same as an absent key.
const Json* Arguments::find_value(std::string_view key) const {
  const Json* value = find(key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

Json Arguments::value_or_null(std::string_view key) const {
  const Json* value = find(key);
  return value != nullptr ? *value : Json();
}

// A bytes-payload call is refused before any lookup, because it has no JSON map to read. Unlike
// find_value, an explicit null passes this step and is refused later by the caller's type check.
Result<const Json*> Arguments::required(std::string_view key) const {
  if (bytes_) {
    return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  const Json* value = find(key);
  if (value == nullptr) return missing(key);
  return value;
}

Result<bool> Arguments::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.error();
  if (!(*value)->is_boolean()) return invalid(key, "invalid type: " + describe_unexpected(**value) + ", expected a boolean");
  return (*value)->get<bool>();
}

Result<double> Arguments::f64(std::string_view key) const {
  auto value = required(key);
  if (!value) return value.error();
  if (!(*value)->is_number()) return invalid(key, "invalid type: " + describe_unexpected(**value) + ", expected f64");
  return (*value)->get<double>();
}

// Both an absent key and a null value report the key as missing. The caller supplies the wording
// of the wrong-type error.
Result<std::string> Arguments::text(std::string_view key, std::string_view wrong_type) const {
  const Json* value = find_value(key);
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return invalid(key, wrong_type);
  return value->get<std::string>();
}

// With IfAbsent::Missing, an absent key reports missing. With any other if_absent value, absence
// falls through to the wrong_type error, like a negative number, a float or a value above
// UINT32_MAX.
Result<std::uint32_t> Arguments::u32(std::string_view key, std::string_view wrong_type, IfAbsent if_absent) const {
  const Json* value = find(key);
  if (value == nullptr && if_absent == IfAbsent::Missing) return missing(key);
  const auto number = value != nullptr ? json_unsigned(*value, UINT32_MAX) : std::nullopt;
  if (!number) return invalid(key, wrong_type);
  return static_cast<std::uint32_t>(*number);
}

// Wording for the value that was found. For example, 7 gives integer `7`, 2.0 gives floating point
// `2.0`, and an array gives sequence.
std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::string: return "string " + debug_quoted(value.get<std::string>());
    default: return "value";
  }
}

// Accepts only integer JSON numbers from 0 to max; a float is refused even when it is whole, such
// as 3.0. With max 255: -1 gives none, 256 gives none, 255 gives 255.
std::optional<std::uint64_t> json_unsigned(const Json& value, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (number > max) return std::nullopt;
  return number;
}

// A single element that is not an integer from 0 to 255 fails the whole conversion. An empty array
// gives an empty string.
std::optional<std::string> bytes_from_array(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& element : value) {
    const auto byte = json_unsigned(element, 255);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

Json bytes_to_array(std::string_view bytes) {
  Json array = Json::array();
  // Goes through unsigned char so that bytes above 127 come out as 128 to 255 rather than negative
  // numbers.
  for (char c : bytes) array.push_back(static_cast<unsigned char>(c));
  return array;
}

}  // namespace runtime
