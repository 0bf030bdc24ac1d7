// Loopback sockets for tests of network clients: a listener on 127.0.0.1
// with an ephemeral port and one accepted peer, plain or TLS, with blocking
// calls bounded by a timeout. Used by the HTTP and WebSocket tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace test_support {

inline constexpr std::chrono::milliseconds kPeerTimeout{10000};

class LoopbackPeer {
 public:
  LoopbackPeer(int fd, SSL_CTX* tls) : fd_(fd) {
    timeval timeout{static_cast<time_t>(kPeerTimeout.count() / 1000), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (tls) {
      ::signal(SIGPIPE, SIG_IGN);  // OpenSSL writes without MSG_NOSIGNAL
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      tls_accepted_ = SSL_accept(ssl_) == 1;
      ERR_clear_error();
    }
  }
  ~LoopbackPeer() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // False when the client gave up during the TLS handshake (an untrusted certificate, say).
  bool tls_accepted() const { return tls_accepted_; }

  void write(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const long n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                          : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("loopback peer: write failed");
      sent += static_cast<size_t>(n);
    }
  }

  // Some bytes; empty at the end of the stream; throws on timeout or error.
  std::string read_some() {
    char chunk[16384];
    const long n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) return std::string(chunk, static_cast<size_t>(n));
    if (n == 0) return {};
    if (ssl_ && SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN) return {};
    if (ssl_ && SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_SYSCALL && errno == 0) return {};
    throw std::runtime_error("loopback peer: read failed or timed out");
  }

  // Reads until `delimiter` has arrived; returns everything up to and
  // including it (later bytes stay buffered).
  std::string read_until(const std::string& delimiter) {
    while (buffer_.find(delimiter) == std::string::npos) {
      std::string more = read_some();
      if (more.empty()) throw std::runtime_error("loopback peer: the stream ended before the delimiter");
      buffer_ += more;
    }
    const size_t end = buffer_.find(delimiter) + delimiter.size();
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return head;
  }

  std::string read_exact(size_t size) {
    while (buffer_.size() < size) {
      std::string more = read_some();
      if (more.empty()) throw std::runtime_error("loopback peer: the stream ended early");
      buffer_ += more;
    }
    std::string bytes = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return bytes;
  }

  // Waits until the client ends the connection; the bytes it sent before.
  std::string read_to_end() {
    std::string all = std::move(buffer_);
    buffer_.clear();
    while (true) {
      std::string more;
      try {
        more = read_some();
      } catch (const std::runtime_error&) {
        if (errno == ECONNRESET) return all;
        throw;
      }
      if (more.empty()) return all;
      all += more;
    }
  }

  // Ends the stream in an orderly way (TCP FIN) without any protocol goodbye.
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  // Ends the connection with a TCP reset.
  void reset() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
  }


 private:
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool tls_accepted_ = true;
  std::string buffer_;
};

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("loopback listener: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }

  // The next connection, or null when none comes within `timeout`.
  std::unique_ptr<LoopbackPeer> accept(SSL_CTX* tls = nullptr, std::chrono::milliseconds timeout = kPeerTimeout) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return nullptr;
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return nullptr;
    return std::make_unique<LoopbackPeer>(client, tls);
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens (taken from the kernel, then released).
inline std::uint16_t unused_loopback_port() {
  LoopbackListener listener;
  return listener.port();
}

}  // namespace test_support
