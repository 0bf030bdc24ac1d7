// INTEGRATION-PENDING
#include "app_impl.hpp"

namespace runtime {
void write_debug_record(const char*, const std::string&) {}
}  // namespace runtime
