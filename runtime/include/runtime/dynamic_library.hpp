// A shared library opened while the program runs instead of linked: for what
// only a later step needs (HTTP transfers, the tray icon), whose libraries the
// dynamic loader would otherwise map and relocate before `main`, ahead of the
// first window.
#pragma once

#include <memory>
#include <string>

#include "runtime/result.hpp"

namespace runtime {

class DynamicLibrary {
 public:
  // Opens `file_name` with its symbols kept out of the program's global scope,
  // so nothing else binds to them by accident. It is never unloaded: handles
  // and GObject types it made may outlive the object that opened it.
  // An error carries what the loader reported.
  static Result<DynamicLibrary> open(const char* file_name);

  // Sets `function` to the library's `symbol`, typed as its header declares
  // it; an error carries what the loader reported, which names the symbol.
  template <class Function>
  Result<void> find(const char* symbol, Function*& function) const {
    auto address = find_address(symbol);
    if (!address) return address.error();
    function = reinterpret_cast<Function*>(*address);
    return success();
  }

 private:
  Result<void*> find_address(const char* symbol) const;

  struct Closer {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace runtime
