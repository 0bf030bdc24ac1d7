// The HTTP client facility ("http"): `fetch` {clientConfig} prepares a
// request (scheme and scope checked, nothing sent) and replies with its rid;
// `fetch_send` {rid} sends it and replies with the response head;
// `fetch_read_body` {rid} replies with the body's bytes; `fetch_cancel` {rid}
// aborts a request or drops a response.
#pragma once

#include <filesystem>
#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

// `extra_ca_file`: a PEM file whose certificates are trusted besides the
// system's (empty: the system's only); TLS verification is always on. It is
// loaded by `init`, which fails when the file holds no readable certificate.
std::unique_ptr<Facility> make_http_facility(std::filesystem::path extra_ca_file = {});

}  // namespace runtime
