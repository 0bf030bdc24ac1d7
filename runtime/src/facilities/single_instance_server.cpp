/*
 * Implements the running instance's side of the hand-over: UniqueFd, the non-blocking answer, and
 * the HandOverServer thread. Each round, the thread makes one poll call over an eventfd used to
 * stop it, the listening socket and every accepted peer. Each peer's bytes build up until the
 * 12-byte header and the text length it gives have arrived, or until its deadline passes. A whole
 * message with the hand-over tag goes to `on_hand_over_` together with the peer's descriptor; one
 * with any other tag is answered at once. The destructor writes to the eventfd and joins the
 * thread.
 */
#include "single_instance_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/facilities/single_instance.hpp"

namespace runtime {

namespace {

using Clock = std::chrono::steady_clock;
// The length field covers only the text, so a message takes kHeaderSize + length bytes in all.
constexpr std::size_t kHeaderSize = 12;  // tag (8 bytes) and text length (4 bytes), little-endian

// The caller makes sure offset + count bytes are present. E.g. the bytes 64 00 00 00 read with
// count 4 give 100.
std::uint64_t little_endian(const std::string& bytes, std::size_t offset, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// `deadline` is fixed at accept from message_deadline; `received` collects the header and the text
// as they arrive.
struct Peer {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string received;
};

// Reading means the message is incomplete but the peer is still in time; Failed peers are closed
// without an answer.
enum class PeerState { Reading, Done, Failed };

}  // namespace

// Closes the descriptor held so far before taking over the other one. The self-move check stops a
// descriptor from being closed and then kept.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// MSG_DONTWAIT means a peer that never reads cannot block the caller. The send result is ignored,
// and the descriptor closes when `peer` goes out of scope.
void answer_hand_over(UniqueFd peer) {
  unsigned char answer[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  (void)::send(peer.get(), answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
}

HandOverServer::HandOverServer(UniqueFd listen_fd, std::function<void(ReceivedHandOver)> on_hand_over,
                               HandOverLimits limits)
    : listen_fd_(std::move(listen_fd)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      on_hand_over_(std::move(on_hand_over)),
      limits_(limits) {
  // Without a way to stop it, no thread is started: later launches then
  // wait in the listen queue and nothing is handed over.
  if (wake_fd_.valid()) thread_ = std::thread([this] { serve(); });
}

// Writing 1 to the eventfd makes watched[0] readable, and serve returns. When no eventfd could be
// made, no thread was started and the join is skipped.
HandOverServer::~HandOverServer() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void HandOverServer::serve() {
  std::vector<Peer> peers;

  // Reads what the peer has sent so far; Done once the whole message is in.
  const auto read_from = [this](Peer& peer) {
    char chunk[16384];
    while (true) {
      std::size_t wanted = kHeaderSize;
      if (peer.received.size() >= kHeaderSize) {
        const std::uint64_t length = little_endian(peer.received, 8, 4);
        if (length > limits_.max_text) return PeerState::Failed;
        wanted = kHeaderSize + length;
      }
      if (peer.received.size() >= wanted) return PeerState::Done;
      const std::size_t ask = std::min(sizeof chunk, wanted - peer.received.size());
      const ssize_t n = ::recv(peer.fd.get(), chunk, ask, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      // Nothing more for now: the peer waits for the next poll round or its deadline.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PeerState::Reading;
      // A return of 0 means the peer closed before the whole message arrived.
      if (n <= 0) return PeerState::Failed;
      peer.received.append(chunk, static_cast<std::size_t>(n));
    }
  };

  // accept4 makes the peer non-blocking so that read_from never stalls the loop.
  const auto accept_peer = [this, &peers] {
    UniqueFd fd(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) return;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // On return the UniqueFd closes the connection of a peer owned by another user.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
      return;  // only this user's own launches are listened to
    }
    peers.push_back(Peer{std::move(fd), Clock::now() + limits_.message_deadline, {}});
  };

  while (true) {
    std::vector<pollfd> watched;
    watched.push_back({wake_fd_.get(), POLLIN, 0});
    // At max_peers the listening entry becomes -1, which poll ignores, so further connections wait
    // in the listen queue.
    const bool room = peers.size() < limits_.max_peers;
    watched.push_back({room ? listen_fd_.get() : -1, POLLIN, 0});
    for (const Peer& peer : peers) watched.push_back({peer.fd.get(), POLLIN, 0});

    // With peers, poll waits until the earliest deadline, rounded up to whole milliseconds and
    // clamped to 0..60000. Without peers, -1 waits for an event only.
    int timeout_ms = -1;
    if (!peers.empty()) {
      const auto next = std::min_element(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) {
                          return a.deadline < b.deadline;
                        })->deadline;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    // Any poll error other than EINTR ends the thread.
    if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) return;
    if (watched[0].revents != 0) return;  // asked to stop

    const auto now = Clock::now();
    std::vector<Peer> still_reading;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      // Peer i is at watched[i + 2], after the eventfd and the listening socket.
      PeerState state = watched[i + 2].revents != 0 ? read_from(peer) : PeerState::Reading;
      // The deadline is checked after reading, so bytes that arrive by the deadline still count.
      if (state == PeerState::Reading && now >= peer.deadline) state = PeerState::Failed;
      if (state == PeerState::Reading) {
        still_reading.push_back(std::move(peer));
      } else if (state == PeerState::Done) {
        // The tag is bytes 0 to 7 of the header; the text passed on excludes the 12 header bytes.
        if (little_endian(peer.received, 0, 8) == kHandOverTag) {
          on_hand_over_(ReceivedHandOver{peer.received.substr(kHeaderSize), std::move(peer.fd)});
        } else {
          answer_hand_over(std::move(peer.fd));
        }
      }
    }
    // Done and Failed peers drop out here; a Failed peer's descriptor closes with the old vector.
    peers = std::move(still_reading);
    // Accepting after the peer loop keeps the indices of `watched` in step with `peers`; the new
    // peer is polled from the next round.
    if (room && watched[1].revents != 0) accept_peer();
  }
}

}  // namespace runtime
