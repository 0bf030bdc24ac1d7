#include "runtime/update_payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace runtime::update {

namespace {

constexpr std::string_view kInvalidFormat = "invalid updater binary format";
constexpr std::string_view kNotInArchive = "binary for the current target not found in the archive";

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

// "./quillvane" and "quillvane" name the same top-level entry.
std::string_view without_dot_slash(std::string_view name) {
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  return name;
}

Result<std::string> executable_from_archive(std::string_view download, bool zip, std::string_view executable_name,
                                            std::uint64_t max_size) {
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
  if (archive_read_open_memory(reader.get(), download.data(), download.size()) != ARCHIVE_OK) {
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
      return make_error("the executable in the update archive is larger than the limit of " + std::to_string(max_size) +
                        " bytes");
    }
    std::string bytes;
    char block[65536];
    while (true) {
      const la_ssize_t read = archive_read_data(reader.get(), block, sizeof block);
      if (read < 0) return make_error(archive_failure(reader.get()));
      if (read == 0) break;
      if (bytes.size() + static_cast<std::uint64_t>(read) > max_size) {
        return make_error("the executable in the update archive is larger than the limit of " +
                          std::to_string(max_size) + " bytes");
      }
      bytes.append(block, static_cast<size_t>(read));
    }
    if (!is_native_executable(bytes)) return make_error(std::string(kInvalidFormat));
    return bytes;
  }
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

Result<std::string> installable_executable(std::string_view download, std::string_view executable_name,
                                           std::uint64_t max_size) {
  if (starts_with(download, ELFMAG)) {
    if (!is_native_executable(download)) return make_error(std::string(kInvalidFormat));
    return std::string(download);
  }
  if (starts_with(download, std::string_view("PK\x03\x04", 4)) || starts_with(download, std::string_view("PK\x05\x06", 4))) {
    return executable_from_archive(download, true, executable_name, max_size);
  }
  if (starts_with(download, "\x1f\x8b")) return executable_from_archive(download, false, executable_name, max_size);
  return make_error(std::string(kInvalidFormat));
}

}  // namespace runtime::update
