// The HTTP client facility ("http"): `fetch` {clientConfig} prepares a
// request (scheme and scope checked, nothing sent) and replies with its rid;
// `fetch_send` {rid} sends it and replies with the response head;
// `fetch_read_body` {rid} replies with the body's bytes; `fetch_cancel` {rid}
// aborts a request or drops a response.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

// `extra_ca_file`: a PEM file whose certificates are trusted besides the
// system's (empty: the system's only); TLS verification is always on. It is
// loaded by `init`, which fails when the file holds no readable certificate.
// `request_timeout` bounds each exchange as a whole, redirects and the body
// included.
std::unique_ptr<Facility> make_http_facility(std::filesystem::path extra_ca_file = {},
                                            std::chrono::milliseconds request_timeout = std::chrono::seconds(30));

}  // namespace runtime
