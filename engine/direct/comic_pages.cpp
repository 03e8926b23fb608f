#include "engine/direct/comic_pages.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// The member's extension, lower case, letters and digits only ("" when it has none or an odd one):
// it only tells the page's format, the file name itself is the member's index.
std::string member_extension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = lower_ascii(name.substr(dot + 1));
  if (ext.empty() || ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      }))
    return {};
  return ext;
}

// Writes the current member's data to `target`, at most `cap` bytes; false (and no file) when it
// is damaged, larger, or cannot be written.
bool write_member(struct archive* a, const std::string& target, std::uint64_t cap, std::uint64_t& written,
                  std::string& why) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return why = "a page could not be written", false;
  bool ok = true;
  written = 0;
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t off = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &buf, &size, &off);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      why = "a member is damaged";
      ok = false;
      break;
    }
    // Sparse members give offsets: the written end, not the sum of blocks, is the member's size.
    const std::uint64_t end = std::uint64_t(std::max<la_int64_t>(off, 0)) + size;
    if (end > cap || off < 0) {
      why = "a member is larger than " + std::to_string(cap >> 20) + " MiB and was left out";
      ok = false;
      break;
    }
    if (::pwrite(fd, buf, size, off) != ssize_t(size)) {
      why = "a page could not be written";
      ok = false;
      break;
    }
    written = std::max(written, end);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) remove_quiet(target);
  return ok;
}


// Any picture the hub reads, saved as the page's JPEG.
bool save_as_jpeg(const std::string& picture, const std::string& jpg, const TMainSettings& s) {
  TImageIO io;
  TPxBitmap bmp;
  io.AttachedPxBitmap(&bmp);
  try {
    io.LoadFromFileAuto(picture);
    if (io.Aborting() || bmp.IsEmpty()) return false;
    io.Params().JPEG_Quality = options::jpeg_quality(s);
    io.SaveToFile(jpg, iofJPEG);
  } catch (const std::exception&) {
    return false;
  }
  return !io.Aborting() && exists_file(jpg);
}

}  // namespace

std::vector<ComicMember> unpack_comic_members(const std::string& archive_path, const std::string& folder,
                                              const ComicLimits& limits, std::string& why) {
  std::vector<ComicMember> members;
  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    const char* e = archive_error_string(a.get());
    why = std::string("the archive cannot be opened (") + (e ? e : "unknown format") + ")";
    return members;
  }
  auto note = [&](const std::string& w) {
    if (why.empty()) why = w;
  };
  std::uint64_t total = 0, index = 0;
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      note("the archive is damaged");
      break;
    }
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      continue;  // folders, links and devices are never made
    if (index >= limits.max_members) {
      note("the archive has more than " + std::to_string(limits.max_members) + " members; the rest were left out");
      break;
    }
    const char* pn = archive_entry_pathname(entry);
    const std::string path = pn ? pn : "";
    // The declared size is checked before a byte is written, the written size as it grows.
    if (archive_entry_size_is_set(entry) && std::uint64_t(std::max<la_int64_t>(0, archive_entry_size(entry))) >
                                                limits.max_member_bytes) {
      note("a member is larger than " + std::to_string(limits.max_member_bytes >> 20) + " MiB and was left out");
      ++index;
      continue;
    }
    const std::string ext = member_extension(path);
    const std::string target = folder + "/" + std::to_string(index) + (ext.empty() ? "" : "." + ext);
    ++index;
    std::uint64_t written = 0;
    std::string member_why;
    const std::uint64_t cap = std::min(limits.max_member_bytes, limits.max_total_bytes - std::min(total, limits.max_total_bytes));
    if (!write_member(a.get(), target, cap, written, member_why)) {
      note(member_why);
      if (total + written >= limits.max_total_bytes) break;
      continue;
    }
    total += written;
    members.push_back({path, target});
  }
  // Page order: the members' paths by name, case ignored; the archive's order between equals.
  std::stable_sort(members.begin(), members.end(), [](const ComicMember& x, const ComicMember& y) {
    return lower_ascii(x.path) < lower_ascii(y.path);
  });
  return members;
}

TResult cbr2jpg(const std::string& source, const TMainSettings& s, TTempFiles& pages, const ComicLimits& limits) {
  const ScopedFolder folder;
  if (!folder.made()) return TResult::fail("no folder for the pages");
  std::error_code ec;
  std::string why;
  const std::vector<ComicMember> members = unpack_comic_members(source, folder, limits, why);
  // One reader for the members the hub does not take; made on first use.
  std::unique_ptr<TPavRead> reader;
  TMainSettings settings = s;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& file = members[i].file;
    const std::string ext = own_extension(file);
    const std::string jpg = make_temp_name() + ".jpg";
    if (ext == ".jpg" || ext == ".jpeg") {
      fs::copy_file(file, jpg, fs::copy_options::overwrite_existing, ec);
    } else if (formats::holds(formats::TFormatSet::ComicRecodedPictures, ext)) {
      save_as_jpeg(file, jpg, s);
    } else {
      if (!reader) {
        reader = std::make_unique<TPavRead>();
        reader->pSettings = &settings;
      }
      reader->s_file = file;
      reader->o_file = make_temp_name() + intermediate_extension();
      ScopedFile made(reader->o_file);
      try {
        if (reader->Read().ok() && exists_file(reader->o_file)) save_as_jpeg(reader->o_file, jpg, s);
      } catch (const std::exception&) {
      }
    }
    if (exists_file(jpg)) pages.push_back({jpg, int(i), {}});
    remove_quiet(file);
  }
  if (!pages.empty()) return {};
  return TResult::fail(why.empty() ? "the archive holds no page that can be read" : why);
}

}  // namespace pav
