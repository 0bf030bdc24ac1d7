// A facility's commands as one table: each name pages call a command by (the
// part of the key after "|") is written once, beside what runs it, and both
// `has_command` and `handle` read that table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/arguments.hpp"
#include "runtime/facility.hpp"

namespace runtime {

// One row of a command table.
template <typename Run>
struct FacilityCommand {
  std::string_view name;
  Run run;
};

// The row of `table` named `name`; null when there is none.
template <typename Run, std::size_t N>
constexpr const FacilityCommand<Run>* find_command(const FacilityCommand<Run> (&table)[N], std::string_view name) {
  for (const FacilityCommand<Run>& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// A facility whose commands are member functions of `Self`, called on the
// thread the call arrives on: `Self` lists them as
// `static constexpr Command kCommands[]` and befriends this class. `Base` is
// `Facility` or a class derived from it.
template <typename Self, typename Base = Facility>
class CommandTableFacility : public Base {
 public:
  bool has_command(std::string_view command) const final { return find_command(Self::kCommands, command) != nullptr; }

 protected:
  using Command = FacilityCommand<void (Self::*)(const Arguments& args, const Invocation& invocation)>;

  // Whether what `init` sets up is there; until it is, every call is refused
  // "the <name> facility is not initialised".
  virtual bool initialised() const { return true; }

  void handle(std::string_view command, Invocation invocation) final {
    if (!initialised()) {
      return invocation.responder.reject("the " + std::string(this->name()) + " facility is not initialised");
    }
    Self& self = static_cast<Self&>(*this);
    (self.*find_command(Self::kCommands, command)->run)(Arguments(invocation, command), invocation);
  }
};

}  // namespace runtime
