// A loopback HTTP(S) server for tests: answers each request on its own
// connection from a handler, records every request it read and counts every
// connection, including those whose TLS handshake the client abandoned.
#pragma once

#include <strings.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_loopback_peer.hpp"

namespace test_support {

struct RecordedRequest {
  std::string head;  // request line and header lines, up to and including the empty line
  std::string body;

  std::string request_line() const { return head.substr(0, head.find("\r\n")); }
  std::string target() const {
    const std::string line = request_line();
    const size_t start = line.find(' ') + 1;
    return line.substr(start, line.find(' ', start) - start);
  }
  // The value of the first header of that name (compared without case), or empty.
  std::string header(const std::string& name) const {
    size_t start = head.find("\r\n") + 2;
    while (start < head.size()) {
      const size_t end = head.find("\r\n", start);
      const std::string line = head.substr(start, end - start);
      const size_t colon = line.find(':');
      if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
        return line.substr(line.find_first_not_of(' ', colon + 1));
      }
      start = end + 2;
    }
    return {};
  }
};

// A complete response that ends its connection.
inline std::string http_response(int status, const std::string& reason, const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& body = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return text;
}

class HttpTestServer {
 public:
  using Handler = std::function<std::string(const RecordedRequest&)>;

  // `tls`: serve HTTPS with that context; null for plain HTTP.
  HttpTestServer(SSL_CTX* tls, Handler handler) : tls_(tls), handler_(std::move(handler)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpTestServer() {
    stopping_ = true;
    thread_.join();
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  std::string origin() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      auto peer = listener_.accept(tls_, std::chrono::milliseconds(50));
      if (!peer) continue;
      ++connections_;
      if (!peer->tls_accepted()) continue;
      try {
        RecordedRequest request;
        request.head = peer->read_until("\r\n\r\n");
        const std::string length = request.header("content-length");
        if (!length.empty()) request.body = peer->read_exact(std::stoul(length));
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        peer->write(handler_(request));
      } catch (const std::exception&) {
        // The client went away; the test sees it from its side.
      }
    }
  }

  SSL_CTX* tls_;
  Handler handler_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace test_support
