#pragma once
// Zip archives written member by member with libarchive: office documents, comic books and
// hostile archives for the tests. Members are stored in the order given.
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pav::test {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;  // (name, bytes)

// False when the archive could not be written. Stored without compression, as an office
// package wants its first member ("mimetype").
inline bool write_zip(const std::filesystem::path& zip, const ZipMembers& members) {
  struct archive* a = archive_write_new();
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_options(a, "zip:compression=store") == ARCHIVE_OK &&
            archive_write_open_filename(a, zip.c_str()) == ARCHIVE_OK;
  for (const auto& [name, data] : members) {
    if (!ok) break;
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(data.size()));
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == la_ssize_t(data.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

}  // namespace pav::test
