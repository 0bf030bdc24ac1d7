#include "runtime/update_payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

namespace runtime::update {

namespace {

constexpr std::string_view kInvalidFormat = "invalid updater binary format";
constexpr std::string_view kNotInArchive = "binary for the current target not found in the archive";
// Enough of a file's start to recognise it (an ELF header is 64 bytes at most).
constexpr size_t kHeadSize = 64;

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#else
#error "unknown architecture: add its ELF machine number"
#endif

bool starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

std::string archive_failure(archive* reader) {
  const char* detail = archive_error_string(reader);
  return std::string("failed to read the update archive: ") + (detail != nullptr ? detail : "unknown error");
}

// "./<name>" and "<name>" name the same top-level entry.
std::string_view without_dot_slash(std::string_view name) {
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  return name;
}

// Every byte of `bytes` into `fd`.
Result<void> write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return make_error(std::string("failed to write the update: ") + std::strerror(errno));
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return success();
}

std::string size_limit_text(std::uint64_t max_size) {
  return "the executable in the update archive is larger than the limit of " + std::to_string(max_size) + " bytes";
}

Result<ExecutableSource> executable_from_archive(int download, bool zip, int extraction,
                                                 std::string_view executable_name, std::uint64_t max_size) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return make_error("failed to read the update archive: out of memory");
  if (zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
  }
  // Content that does not even start like an archive of its kind (a gzip
  // stream that is no tar, say) is not a format we install from.
  if (::lseek(download, 0, SEEK_SET) != 0 || archive_read_open_fd(reader.get(), download, 64 * 1024) != ARCHIVE_OK) {
    return make_error(std::string(kInvalidFormat));
  }
  archive_entry* entry = nullptr;
  for (bool first = true;; first = false) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return make_error(std::string(kNotInArchive));
    if (status < ARCHIVE_WARN) return make_error(first ? std::string(kInvalidFormat) : archive_failure(reader.get()));
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || without_dot_slash(name) != executable_name || archive_entry_filetype(entry) != AE_IFREG) {
      continue;
    }
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > max_size) {
      return make_error(size_limit_text(max_size));
    }
    std::string head;  // the first bytes, to recognise an executable
    std::uint64_t copied = 0;
    std::array<char, 65536> block{};
    while (true) {
      const la_ssize_t read = archive_read_data(reader.get(), block.data(), block.size());
      if (read < 0) return make_error(archive_failure(reader.get()));
      if (read == 0) break;
      copied += static_cast<std::uint64_t>(read);
      if (copied > max_size) return make_error(size_limit_text(max_size));
      if (head.size() < kHeadSize) head.append(block.data(), std::min(kHeadSize - head.size(), static_cast<size_t>(read)));
      if (auto written = write_all(extraction, block.data(), static_cast<size_t>(read)); !written) return written.error();
    }
    if (!is_native_executable(head)) return make_error(std::string(kInvalidFormat));
    return ExecutableSource::Extracted;
  }
}

// The first bytes of `fd`, up to `kHeadSize`.
Result<std::string> read_head(int fd) {
  std::string head(kHeadSize, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(std::string("failed to read the update: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

}  // namespace

bool is_native_executable(std::string_view bytes) {
  if (bytes.size() < (sizeof(void*) == 8 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr)) || !starts_with(bytes, ELFMAG)) return false;
  std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr> header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const unsigned char own_order = ELFDATA2LSB;
#else
  const unsigned char own_order = ELFDATA2MSB;
#endif
  return header.e_ident[EI_CLASS] == own_class && header.e_ident[EI_DATA] == own_order &&
         (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine;
}

Result<ExecutableSource> find_executable(int download, int extraction, std::string_view executable_name,
                                         std::uint64_t max_size) {
  auto head = read_head(download);
  if (!head) return head.error();
  if (starts_with(*head, ELFMAG)) {
    if (!is_native_executable(*head)) return make_error(std::string(kInvalidFormat));
    return ExecutableSource::Download;
  }
  if (starts_with(*head, std::string_view("PK\x03\x04", 4)) || starts_with(*head, std::string_view("PK\x05\x06", 4))) {
    return executable_from_archive(download, true, extraction, executable_name, max_size);
  }
  if (starts_with(*head, "\x1f\x8b")) return executable_from_archive(download, false, extraction, executable_name, max_size);
  return make_error(std::string(kInvalidFormat));
}

}  // namespace runtime::update
