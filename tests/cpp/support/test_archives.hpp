// Update archives made in memory for tests: ZIP, or tar compressed with gzip.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace test_support {

// One archive entry: for a symlink, `bytes` holds the link target, not file contents.
struct ArchiveEntry {
  std::string name;
  std::string bytes;
  bool symlink = false;
};
// Builds the archive with libarchive's memory writer: `zip` true gives ZIP, false gives
// pax-restricted tar passed through a gzip filter, and the returned string holds just the written
// bytes.
inline std::string make_archive(bool zip, const std::vector<ArchiveEntry>& entries) {
  // The whole archive must fit in this buffer of 4u << 20 = 4,194,304 bytes, the size the memory
  // writer is given.
  std::string out(4u << 20, '\0');
  size_t used = 0;
  archive* writer = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  }
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (e.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.bytes.c_str());
      archive_entry_set_perm(entry, 0777);
      archive_write_header(writer, entry);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      // Regular entries carry mode 0755, so an extracted file has execute permission.
      archive_entry_set_perm(entry, 0755);
      // The size goes into the header before the data that follows it is written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
      archive_write_header(writer, entry);
      archive_write_data(writer, e.bytes.data(), e.bytes.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // `used` is the byte count the writer reports, so trimming drops the unused zero tail of the
  // buffer.
  out.resize(used);
  return out;
}

}  // namespace test_support
