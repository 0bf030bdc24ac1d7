// The running instance's hand-over endpoint: whole messages reach the UI
// thread, peers that stall or trickle never hold it up.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/facilities/single_instance.hpp"
#include "support/fake_facility_context.hpp"

namespace {

using namespace std::chrono_literals;

// The header is the 8-byte tag followed by the 4-byte length, each least significant byte first.
// For example, a length of 3 gives 03 00 00 00.
std::string header(std::uint64_t tag, std::uint32_t length) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(tag >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
  return out;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // The static counter gives each test in one process its own root. XDG_RUNTIME_DIR is pointed at
  // root/run, where connect_peer expects the facility's socket. The earlier value is kept so
  // TearDown can restore it.
  void SetUp() override {
    // Short: a Unix socket's path has little room.
    static int runs = 0;
    root = std::filesystem::temp_directory_path() / ("qv-si-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "run");
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_dir = old;
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    context = std::make_unique<test_support::FakeFacilityContext>(root);
    // The first callback records each delivered hand-over. The second counts how often this
    // process becomes the running instance. With nothing else listening, init must call it exactly
    // once.
    facility = runtime::make_single_instance_facility(
        [this](runtime::FacilityContext&, std::vector<std::string> args, std::string cwd) {
          received.push_back(runtime::HandOver{std::move(args), std::move(cwd)});
        },
        [this] {
          ++became_running;
          return runtime::success();
        });
    ASSERT_TRUE(facility->init(*context, runtime::Json()).ok());
    ASSERT_EQ(became_running, 1);
  }
  void TearDown() override {
    // The facility is destroyed before the context it was initialised with.
    facility.reset();
    context.reset();
    if (saved_runtime_dir) {
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(root);
  }

  int connect_peer() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / "run" / "dev.quillvane.app-siw").string();
    // sun_path was zeroed by the value-initialisation, and strncpy copies at most one byte fewer
    // than its size, so the path stays NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A failed connect is only recorded, and the descriptor is returned anyway.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  static void send_text(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // The 8-byte answer's first byte; -1 when the server closed without one
  // or nothing came within the wait.
  static int read_answer(int fd, std::chrono::milliseconds wait = 10s) {
    // poll bounds the wait, so a server that never answers gives -1 instead of blocking recv.
    // MSG_WAITALL waits for all 8 bytes, and a close before them gives -1.
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) return -1;
    unsigned char answer[8] = {};
    return ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 8 ? answer[0] : -1;
  }

  std::filesystem::path root;
  std::optional<std::string> saved_runtime_dir;
  std::unique_ptr<test_support::FakeFacilityContext> context;
  std::unique_ptr<runtime::Facility> facility;
  std::vector<runtime::HandOver> received;
  int became_running = 0;
};

TEST_F(SingleInstanceTest, SilentAndTricklingPeersHoldUpNeitherTheUiThreadNorOtherLaunches) {
  const int silent = connect_peer();  // connects and never sends
  const int trickling = connect_peer();
  // The header announces 1 << 20 = 1048576 body bytes. That is the largest length accepted, since
  // one more is dropped in the next test. The body then arrives one byte at a time.
  send_text(trickling, header(runtime::kHandOverTag, 1 << 20));
  std::atomic<bool> trickling_dropped = false;
  std::jthread trickle([&] {
    // One byte every 300 ms: each read is quick, the message never completes.
    for (int i = 0; i < 40 && !trickling_dropped; ++i) {
      if (::send(trickling, "x", 1, MSG_NOSIGNAL) != 1) trickling_dropped = true;
      std::this_thread::sleep_for(300ms);
    }
  });

  // This peer connects after both stalled peers, and its whole message must still be delivered and
  // answered while they wait.
  const int later = connect_peer();
  const std::string text = runtime::encode_hand_over_text("/w", {"/bin/q", "a b"});
  send_text(later, header(runtime::kHandOverTag, static_cast<std::uint32_t>(text.size())) + text);
  // Nothing reaches the UI thread but the whole message.
  ASSERT_TRUE(context->pump_until([&] { return !received.empty(); }, 10s));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, "/w");
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/bin/q", "a b"}));
  // An answer byte of 1 is what the server sends after taking a message.
  EXPECT_EQ(read_answer(later), 1);

  // The trickling peer's message has a deadline as a whole.
  trickle.join();
  EXPECT_TRUE(trickling_dropped) << "a peer trickling one byte at a time is never let go";
  EXPECT_EQ(read_answer(silent), -1);  // let go without an answer
  EXPECT_EQ(received.size(), 1u);
  for (int fd : {silent, trickling, later}) ::close(fd);
}

TEST_F(SingleInstanceTest, OtherTagsAreAnsweredAndOversizeMessagesDropped) {
  const int other = connect_peer();
  // A message with a tag other than the hand-over tag still gets the answer 1, but it never
  // reaches received.
  send_text(other, header(7, 3) + "a|b");
  EXPECT_EQ(read_answer(other), 1);

  const int oversize = connect_peer();
  // A length one past 1 MiB is refused from the header alone: the connection closes with no
  // answer.
  send_text(oversize, header(runtime::kHandOverTag, (1 << 20) + 1));
  EXPECT_EQ(read_answer(oversize), -1);

  // Pumping for 200 ms gives any message that was wrongly accepted the chance to reach received
  // before the emptiness check.
  context->pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(received.empty());
  for (int fd : {other, oversize}) ::close(fd);
}

}  // namespace
