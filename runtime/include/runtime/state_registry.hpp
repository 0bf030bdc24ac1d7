// Application state registered by type, one value per type.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace runtime {

template <class T>
std::string type_name() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(typeid(T).name());
}

class StateRegistry {
 public:
  // Registers `value` unless a value of its type is registered already;
  // answers whether it was registered.
  template <class T>
  bool add(std::shared_ptr<T> value) {
    return items_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  T* get() const {
    const auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace runtime
