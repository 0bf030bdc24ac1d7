// What a downloaded update holds: an executable of this machine, or one in a
// ZIP or .tar.gz archive, recognised by content.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/update_payload.hpp"
#include "support/temp_files.hpp"
#include "support/test_archives.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::small_executable;
using test_support::TempFolder;
using test_support::write_file;

TEST(UpdatePayload, RecognisesExecutablesAndArchivesByContent) {
  const std::string elf = small_executable();
  std::string foreign_elf = elf;
  // The replacement byte is chosen so it always differs from the original one, whatever that was.
  foreign_elf[18] = static_cast<char>(foreign_elf[18] == 62 ? 183 : 62);  // another machine
  const std::string not_found = "binary for the current target not found in the archive";
  const std::string invalid = "invalid updater binary format";
  std::string gzip_not_tar;
  {
    std::string buffer(1 << 16, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, "plain text", 10);
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    gzip_not_tar = buffer.substr(0, used);
  }

  struct Case {
    std::string name;
    std::string download;
    std::string error;  // empty: `elf` is taken
  };
  // Inside an archive, only an entry named exactly after the executable, optionally prefixed by
  // ./, is taken, and the first match wins, since the second one holds other text. Entries in
  // folders, names with .., links and other names count as not found; a match that is not an
  // executable of this machine is invalid.
  const Case cases[] = {
      {"an executable", elf, ""},
      {"an executable of another machine", foreign_elf, invalid},
      {"a script", "#!/bin/sh\necho hi\n", invalid},
      {"nothing", "", invalid},
      {"zip", test_support::make_archive(true, {{"README", "read me"}, {"quillvane", elf}}), ""},
      {"zip with ./", test_support::make_archive(true, {{"./quillvane", elf}}), ""},
      {"tar.gz", test_support::make_archive(false, {{"docs/x", "x"}, {"quillvane", elf}}), ""},
      {"tar.gz, first of two", test_support::make_archive(false, {{"quillvane", elf}, {"./quillvane", "second"}}), ""},
      {"zip, only in a folder", test_support::make_archive(true, {{"bin/quillvane", elf}}), not_found},
      {"tar.gz, escaping name", test_support::make_archive(false, {{"../quillvane", elf}}), not_found},
      {"tar.gz, a link of that name", test_support::make_archive(false, {{"quillvane", "/bin/sh", true}}), not_found},
      {"zip, other names", test_support::make_archive(true, {{"quillvane.exe", elf}}), not_found},
      {"empty zip", test_support::make_archive(true, {}), not_found},
      {"zip, not an executable", test_support::make_archive(true, {{"quillvane", "#!/bin/sh\n"}}), invalid},
      {"gzip without tar", gzip_not_tar, invalid},
      {"zip over the size limit", test_support::make_archive(true, {{"quillvane", elf + std::string(1 << 20, 'x')}}),
       "the executable in the update archive is larger than the limit of 1048576 bytes"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path download = folder.path() / "download";
    const fs::path extraction = folder.path() / "extraction";
    write_file(download, c.download);
    // The extraction file is emptied before each case, so content left by an earlier case cannot
    // satisfy the comparison.
    write_file(extraction, "");
    const int download_fd = ::open(download.c_str(), O_RDONLY | O_CLOEXEC);
    const int extraction_fd = ::open(extraction.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(download_fd >= 0 && extraction_fd >= 0);
    // The limit of 1u << 20 is 1048576 bytes, the figure in the size error; that row's executable
    // is padded with 1 << 20 extra bytes, so it always exceeds the limit.
    auto source = runtime::update::find_executable(download_fd, extraction_fd, "quillvane", 1u << 20);
    ::close(download_fd);
    ::close(extraction_fd);
    if (c.error.empty()) {
      ASSERT_TRUE(source.ok()) << source.error().message;
      // A download whose first four bytes differ from those of the executable is one of the
      // archives, which must be unpacked into the extraction file; a bare executable is used where
      // it was downloaded.
      const bool archive = c.download.substr(0, 4) != elf.substr(0, 4);
      EXPECT_EQ(*source, archive ? runtime::update::ExecutableSource::Extracted : runtime::update::ExecutableSource::Download);
      EXPECT_EQ(read_file(archive ? extraction : download), elf);
    } else {
      ASSERT_FALSE(source.ok());
      EXPECT_EQ(source.error().message, c.error);
    }
  }
}

}  // namespace
