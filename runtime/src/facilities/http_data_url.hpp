// data: URLs, answered without any network traffic.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime::http {

struct DataUrl {
  std::string media_type;  // "text/plain;charset=US-ASCII" when the URL names none
  std::string body;
};

// Decodes "data:[<media type>][;base64],<data>" (the fragment already removed).
Result<DataUrl> decode_data_url(std::string_view url);

}  // namespace runtime::http
