// The running instance's end of the hand-over socket. Peers are served on a
// thread of their own, so a peer that is slow or silent never holds up the
// UI thread; each peer must deliver its whole message within a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace runtime {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A hand-over message received whole, and the peer still waiting for its
// answer.
struct ReceivedHandOver {
  std::string text;  // the bytes after the header, as sent
  UniqueFd peer;
};

// Sends the answer 1 without ever blocking, then lets the peer go.
void answer_hand_over(UniqueFd peer);

struct HandOverLimits {
  std::chrono::milliseconds message_deadline{2000};  // from the accept to the last byte
  std::uint32_t max_text = 1 << 20;
  std::size_t max_peers = 16;  // peers read at once; later ones wait to be accepted
};

class HandOverServer {
 public:
  // Serves `listen_fd` (a listening Unix socket) until destroyed. Only peers
  // of this user are read. Messages with the hand-over tag go to
  // `on_hand_over` on the server's thread; any other tag is answered at once.
  HandOverServer(UniqueFd listen_fd, std::function<void(ReceivedHandOver)> on_hand_over, HandOverLimits limits = {});
  ~HandOverServer();
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

 private:
  void serve();

  UniqueFd listen_fd_;
  UniqueFd wake_fd_;
  std::function<void(ReceivedHandOver)> on_hand_over_;
  HandOverLimits limits_;
  std::thread thread_;
};

}  // namespace runtime
