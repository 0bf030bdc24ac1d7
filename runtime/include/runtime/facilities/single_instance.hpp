// One running instance per user: a later launch hands its working directory
// and arguments to the running instance and ends with exit code 0.
//
// The running instance holds an exclusive lock on "<id>-sim" and listens on
// the Unix socket "<id>-siw" beside it, in $XDG_RUNTIME_DIR (or a private
// 0700 folder when that is unset). A later launch that cannot take the lock
// connects and sends one message: the tag 1542 (8 bytes, little-endian), the
// text's length (4 bytes, little-endian) and the text "cwd|arg0|arg1…" ended
// by a NUL; the running instance answers 1 (8 bytes). Only a peer of the
// same user is listened to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/facility.hpp"

namespace runtime {

inline constexpr std::uint64_t kHandOverTag = 1542;

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Builds the text of a hand-over message: cwd, "|", args joined by "|", NUL.
std::string encode_hand_over_text(const std::string& cwd, const std::vector<std::string>& args);
// Splits received bytes (up to the first NUL, invalid UTF-8 replaced) into
// the working directory and the argument list.
HandOver decode_hand_over_text(std::string_view bytes);

using SecondInstanceCallback = std::function<void(FacilityContext& context, std::vector<std::string> args, std::string cwd)>;

// `on_running_instance` runs once when this process becomes the running
// instance; its failure fails the start-up.
std::unique_ptr<Facility> make_single_instance_facility(SecondInstanceCallback on_second_instance,
                                                        std::function<Result<void>()> on_running_instance);

}  // namespace runtime
