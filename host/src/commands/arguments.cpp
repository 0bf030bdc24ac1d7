/*
 * Decodes one named argument from an invocation's JSON object and builds the rejection texts that
 * pages receive. find_member first refuses a bytes payload, then a missing key. The typed getters
 * then check the JSON type and name any mismatched value through describe_unexpected.
 */
#include "commands/arguments.hpp"

#include <charconv>
#include <cmath>

#include "runtime/debug_text.hpp"

namespace quillvane {

namespace {

// For example, key "value", command "set_pin" and reason R give "invalid args `value` for command
// `set_pin`: R".
std::string invalid_args(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The shortest decimal form that reads back to the same value, with a
// fractional part kept for whole numbers.
std::string float_text(double value) {
  // NaN and the infinities are named here, before to_chars ever sees them.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Fixed notation with no precision yields the shortest digits that read back exactly, e.g. 0.25
  // becomes "0.25" and 2.0 becomes "2".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, ec == std::errc() ? end : buf);
  // Whole numbers get ".0" appended, so 2.0 prints as "2.0" and stays distinguishable from the
  // integer `2`.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The returned pointer points into the invocation's arguments and is valid only while the
// invocation lives. Arguments that are not an object count as a missing key.
runtime::Result<const runtime::Json*> find_member(const runtime::Invocation& invocation, const std::string& key) {
  const std::string& command = invocation.command;
  if (invocation.has_bytes()) {
    return runtime::make_error(invalid_args(command, key,
                                            "command " + command + " expected a value for key " + key +
                                                " but the IPC call used a bytes payload"));
  }
  const runtime::Json& args = invocation.args();
  if (!args.is_object() || !args.contains(key)) {
    return runtime::make_error(invalid_args(command, key, "command " + command + " missing required key " + key));
  }
  return &args.at(key);
}

}  // namespace

// Each JSON type maps to a phrase: -3 gives "integer `-3`", 1.5 gives "floating point `1.5`", and
// a string gives "string" followed by its debug-quoted text. Arrays and objects name only their
// kind.
std::string describe_unexpected(const runtime::Json& value) {
  switch (value.type()) {
    case runtime::Json::value_t::null: return "null";
    case runtime::Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case runtime::Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Values stored as unsigned are read as std::uint64_t, so large positive integers are not
    // shown wrapped to negative numbers.
    case runtime::Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case runtime::Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case runtime::Json::value_t::array: return "sequence";
    case runtime::Json::value_t::object: return "map";
    case runtime::Json::value_t::string: return "string " + runtime::debug_quoted(value.get<std::string>());
    default: return "value";
  }
}

runtime::Result<bool> boolean_argument(const runtime::Invocation& invocation, const std::string& key) {
  auto member = find_member(invocation, key);
  // A bytes-payload or missing-key error passes through unchanged.
  if (!member) return member.error();
  const runtime::Json& value = **member;
  if (!value.is_boolean()) {
    return runtime::make_error(invalid_args(invocation.command, key,
                                            "invalid type: " + describe_unexpected(value) + ", expected a boolean"));
  }
  return value.get<bool>();
}

runtime::Result<double> f64_argument(const runtime::Invocation& invocation, const std::string& key) {
  auto member = find_member(invocation, key);
  if (!member) return member.error();
  const runtime::Json& value = **member;
  // is_number also accepts integers, so `1` decodes as 1.0. A boolean is rejected as "invalid
  // type: boolean `true`, expected f64".
  if (!value.is_number()) {
    return runtime::make_error(invalid_args(invocation.command, key,
                                            "invalid type: " + describe_unexpected(value) + ", expected f64"));
  }
  return value.get<double>();
}

}  // namespace quillvane
