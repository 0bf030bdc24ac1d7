/*
 * Makes the first launch of the app for this user the running instance and has each later launch
 * pass its arguments and working directory to it, then exit. `init` tries a non-blocking exclusive
 * flock on a lock file in a private runtime folder. The holder binds a Unix socket beside that
 * file and serves it through a HandOverServer, whose messages are decoded on the main thread and
 * given to the callback before the sender is answered. A launch that cannot take the lock connects
 * to the socket, sends a 12-byte little-endian header (tag, then text length) and the encoded
 * text, waits for the 8-byte answer and exits with status 0. When nothing listens there, the
 * launch carries on as an ordinary instance.
 */
#include "runtime/facilities/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/utf8.hpp"
#include "runtime/facility_context.hpp"
#include "single_instance_server.hpp"

namespace runtime {

namespace {

// Returns XDG_RUNTIME_DIR when it is set to an absolute path. Otherwise it uses a folder under the
// temp directory named after the identifier and the user id, e.g. "/tmp/app-1000" for user 1000.
Result<std::filesystem::path> runtime_folder(const std::string& identifier) {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/') return std::filesystem::path(dir);
  // A private folder of this user's own, since /tmp is shared.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(getuid()));
  // EEXIST is accepted because a folder left by an earlier run is checked below in the same way as
  // a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error("cannot create " + folder.string());
  struct stat info {};
  // lstat, not stat, so a symbolic link at that name is refused rather than followed. The folder
  // must be a directory owned by this user with no group or other permission bits: mode 0700
  // passes, 0755 fails the 077 mask.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return make_error(folder.string() + " is not a private folder of this user");
  }
  return folder;
}

// Loops over partial sends and retries on EINTR; false on any other error or a zero-byte send.
// MSG_NOSIGNAL stops a peer that has gone away from raising SIGPIPE in this process.
bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false when the peer closes early (recv returns 0) or on an error
// other than EINTR.
bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Each argument in /proc/self/cmdline ends with a NUL, so splitting on '\0' gives argv as this
// process was started; empty when the file cannot be read.
std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  return args;
}

// Gives an empty string when the working directory cannot be read or is not valid UTF-8, so the
// text sent on stays UTF-8.
std::string working_directory() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  if (error) return {};
  const std::string text = cwd.string();
  return is_valid_utf8(text) ? text : std::string();
}

// Least significant byte first; e.g. 0x0102 written with 4 bytes gives 02 01 00 00.
void set_little_endian(unsigned char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Lives as long as the app: `lock_fd_` keeps the flock held for the whole run, and `server_`
// exists only while this process is the running instance.
class SingleInstanceFacility final : public Facility {
 public:
  SingleInstanceFacility(SecondInstanceCallback callback, std::function<Result<void>()> on_running_instance)
      : callback_(std::move(callback)), on_running_instance_(std::move(on_running_instance)) {}


  std::string_view name() const override { return "single-instance"; }

  // Without a private folder there is nowhere to meet other launches, so the lock is not tried and
  // this process runs on its own.
  Result<void> init(FacilityContext& context, const Json&) override {
    context_ = &context;
    auto folder = runtime_folder(context.app_info().identifier);
    if (!folder) return become_ordinary_instance();
    const std::string id = context.app_info().identifier;
    // Both names derive from the identifier, so each app identifier gets its own lock and socket.
    lock_path_ = *folder / (id + "-sim");
    socket_path_ = *folder / (id + "-siw");

    // O_CLOEXEC keeps the descriptor, and with it the flock, from passing into programs this
    // process starts.
    lock_fd_ = UniqueFd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock_fd_.valid() && ::flock(lock_fd_.get(), LOCK_EX | LOCK_NB) == 0) return become_running_instance();
    if (hand_over()) {
      // _Exit skips destructors and atexit handlers, so buffered stdio output is flushed by hand
      // first.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return success();  // no running instance answered: carry on as an ordinary one
  }

  // Without a place to meet other launches this process still starts its own
  // log anew when it is over size, as a running instance would.
  Result<void> become_ordinary_instance() {
    if (on_running_instance_) return on_running_instance_();
    return success();
  }

  // Destroying the server stops and joins its thread first; the socket's path is removed
  // afterwards.
  void on_run_event(FacilityContext&, const RunEvent& event) override {
    if (event.kind == RunEventKind::Exit && server_) {
      server_.reset();
      ::unlink(socket_path_.c_str());
    }
  }

 private:
  // A failing `on_running_instance_` fails init with its error. A socket that cannot be made only
  // leaves this instance without hand-over.
  Result<void> become_running_instance() {
    if (on_running_instance_) {
      if (auto done = on_running_instance_(); !done) return done;
    }
    ::unlink(socket_path_.c_str());
    UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that would not fit in sun_path together with its terminating NUL cannot be bound, so
    // hand-over is skipped.
    if (!listen_fd.valid() || socket_path_.string().size() >= sizeof address.sun_path) return success();
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    // The mask makes the socket file accessible to this user only. It is restored right away
    // because the umask is process-wide.
    const mode_t old_mask = ::umask(077);
    const bool bound = ::bind(listen_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old_mask);
    // The backlog of 8 is the queue of connections not yet accepted. The server also stops
    // accepting while it is reading max_peers peers.
    if (!bound || ::listen(listen_fd.get(), 8) != 0) {
      return success();  // no hand-over window: later launches run as ordinary instances
    }
    // Whole messages only reach the UI thread; the answer goes out once the
    // callback has run there, as a later launch expects.
    server_ = std::make_unique<HandOverServer>(
        std::move(listen_fd), [context = context_, callback = callback_](ReceivedHandOver received) {
          // Putting the message in a shared_ptr lets the lambda that carries the move-only peer
          // descriptor be copied.
          auto shared = std::make_shared<ReceivedHandOver>(std::move(received));
          context->run_on_main([context, callback, shared] {
            HandOver hand_over = decode_hand_over_text(shared->text);
            if (callback) callback(*context, std::move(hand_over.args), std::move(hand_over.cwd));
            // The peer is answered only after the callback returns, so the later launch stays
            // blocked in read_all until then.
            answer_hand_over(std::move(shared->peer));
          });
        });
    return success();
  }

  // Returns true once connected, whether or not the message and answer got through, so init then
  // exits. Returns false only when no socket can be made or nothing accepts the connection.
  bool hand_over() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return false;
    }
    // E.g. cwd "/home/u" with arguments {"app", "x"} gives "/home/u|app|x\0", 14 bytes.
    const std::string text = encode_hand_over_text(working_directory(), own_arguments());
    unsigned char header[12];
    set_little_endian(header, kHandOverTag, 8);
    set_little_endian(header + 8, text.size(), 4);
    if (write_all(fd, header, sizeof header) && write_all(fd, text.data(), text.size())) {
      unsigned char answer[8];
      (void)read_all(fd, answer, sizeof answer);  // the answer itself is not examined
    }
    ::close(fd);
    return true;
  }

  SecondInstanceCallback callback_;
  std::function<Result<void>()> on_running_instance_;
  FacilityContext* context_ = nullptr;
  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  UniqueFd lock_fd_;
  std::unique_ptr<HandOverServer> server_;
};

}  // namespace

// The trailing NUL is part of the text and is counted in the length sent in the header.
std::string encode_hand_over_text(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = cwd + "|";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += '|';
    text += args[i];
  }
  text += '\0';
  return text;
}

// Takes the text up to the first NUL, makes it valid UTF-8 with utf8_lossy and splits it at every
// '|'. The first piece is the cwd and the rest are the arguments. Splitting always yields at least
// one piece: "/home/u|app|x" gives cwd "/home/u" and args {"app", "x"}, and text without '|'
// becomes the cwd with no arguments.
HandOver decode_hand_over_text(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  const std::string text = utf8_lossy(bytes.substr(0, nul));
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    pieces.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  HandOver out;
  out.cwd = pieces.front();
  out.args.assign(pieces.begin() + 1, pieces.end());
  return out;
}

std::unique_ptr<Facility> make_single_instance_facility(SecondInstanceCallback on_second_instance,
                                                        std::function<Result<void>()> on_running_instance) {
  return std::make_unique<SingleInstanceFacility>(std::move(on_second_instance), std::move(on_running_instance));
}

}  // namespace runtime
