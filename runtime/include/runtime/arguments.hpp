// Reading one command's arguments, with the texts pages receive when they
// are wrong: "invalid args `<key>` for command `<command>`: <reason>". Every
// command the runtime and the shell answer reads its arguments here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime {

class Arguments {
 public:
  // How a reader refuses a key the call lacks: as missing ("… missing
  // required key <key>"), or with the reason it gives for a wrong value.
  enum class IfAbsent { Missing, WrongType };

  // `command` is the name the texts show: an application command's name, or
  // the part of a facility command's key after "|". The invocation must
  // outlive the reader.
  Arguments(const Invocation& invocation, std::string_view command);

  const std::string& command() const { return command_; }

  // "invalid args `<key>` for command `<command>`: <reason>".
  Error invalid(std::string_view key, std::string_view reason) const;
  // The same for a key the call lacks: "… command <command> missing required key <key>".
  Error missing(std::string_view key) const;

  // The member under `key`; null when the call sent no such member (or
  // bytes instead of JSON arguments). A member holding null is returned.
  const Json* find(std::string_view key) const;
  // Like `find`, but a member holding null counts as absent.
  const Json* find_value(std::string_view key) const;
  // The member under `key`, or null when the call sent none.
  Json value_or_null(std::string_view key) const;

  // The member, or the error for a call that sent bytes or lacks the key.
  Result<const Json*> required(std::string_view key) const;
  // A required boolean or number, refused with the value's description:
  // "invalid type: integer `1`, expected a boolean", "…, expected f64".
  Result<bool> boolean(std::string_view key) const;
  Result<double> f64(std::string_view key) const;
  // A required text (null counts as absent); another type is refused with
  // `wrong_type` as the reason.
  Result<std::string> text(std::string_view key, std::string_view wrong_type) const;
  // A required whole number from 0 to 4294967295 (a handle, an id, a set of
  // flags); any other value is refused with `wrong_type` as the reason, and
  // so is a missing one unless `if_absent` says Missing.
  Result<std::uint32_t> u32(std::string_view key, std::string_view wrong_type, IfAbsent if_absent) const;

 private:
  const Json* json_;
  bool bytes_;
  std::string command_;
};

// "invalid args `<key>` for command `<command>`: <reason>", for readers of
// nested arguments (a fetch's client configuration, a socket message).
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// How a refusal names a JSON value it did not expect: "null", "boolean
// `true`", "integer `1`", "floating point `2.5`", "sequence", "map",
// "string \"x\"".
std::string describe_unexpected(const Json& value);

// A non-negative integer no larger than `max`, or none: JSON from a page
// carries whole numbers as unsigned or signed integers depending on who
// wrote it.
std::optional<std::uint64_t> json_unsigned(const Json& value, std::uint64_t max = UINT64_MAX);

// Bytes as pages send and receive them: an array of numbers from 0 to 255.
std::optional<std::string> bytes_from_array(const Json& value);
Json bytes_to_array(std::string_view bytes);

}  // namespace runtime
