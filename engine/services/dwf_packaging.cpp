/*
 * Merges DWF 6 packages and pulls raster pages out of them. read_dwf_parts checks the header and
 * reads the ZIP behind it into a map of names and bytes, and dwf_package_bytes makes a package of
 * such a map again. dwf_append_sheet overlays two maps and edits the first lines of descriptors
 * and manifest by plain text search; for an added sheet the destination is written only once the
 * new package stands complete in memory. dwf_raster_pages hands the .w2d parts one by one to the
 * raster reader.
 */
#include "engine/services/dwf_packaging.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/line_file.h"
#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/product.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxParts = 20000;
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;  // the package file itself
// 512 MiB for one part and 1 GiB for all together, so two parts of full size use up the total.
constexpr std::uint64_t kMaxPartBytes = std::uint64_t{512} << 20;
constexpr std::uint64_t kMaxTotalBytes = std::uint64_t{1} << 30;
// The underscore at the end keeps a search off the type attribute, whose value ends just before
// it.
constexpr std::string_view kSectionPrefix = "com.autodesk.dwf.ePlot_";
// Compared byte for byte: a manifest with other spacing or another order of the attributes counts
// as having no section.
constexpr std::string_view kSectionStart = "<dwf:Section type=\"com.autodesk.dwf.ePlot\" name=\"com.autodesk.dwf.ePlot_";
constexpr std::string_view kSectionEnd = "</dwf:Section>";

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// A stored name that stays inside the package: relative, no "..", no empty or "." steps.
bool safe_part_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
    return false;
  // Only the last step may be empty. For "a/" the second round has b = 2 and e = 2, the size, so
  // the name passes; "a//b" fails on the empty step in its middle.
  std::size_t b = 0;
  while (b <= name.size()) {
    const std::size_t e = std::min(name.find_first_of("/\\", b), name.size());
    const std::string_view step = name.substr(b, e - b);
    if (step == ".." || step == "." || (step.empty() && e != name.size())) return false;
    b = e + 1;
  }
  return true;
}

// The part of that name, compared without case and with either separator.
std::string* find_part(DwfParts& parts, std::string_view name) {
  // Only the stored key has its backslashes turned, so the name asked for must be written with
  // "/". The pointer returned points into the map and holds as long as that part stays in it.
  const std::string want = lower_ascii(name);
  for (auto& [k, v] : parts) {
    std::string key = lower_ascii(k);
    for (char& c : key)
      if (c == '\\') c = '/';
    if (key == want) return &v;
  }
  return nullptr;
}

// Reads a part's first line, lets `edit` change it, and stores the part back in its encoding.
template <typename F>
void edit_first_line(std::string& part, F&& edit) {
  LineFile f = lines_from_bytes(part);
  if (f.lines.empty()) return;
  // When edit answers false the part keeps its bytes exactly, without a round through lines and
  // encoding.
  if (edit(f.lines[0])) part = bytes_of_lines(f);
}

std::string first_line(const std::string& part) {
  LineFile f = lines_from_bytes(part);
  return f.lines.empty() ? std::string() : f.lines[0];
}

void replace_first(std::string& text, std::string_view find, std::string_view with) {
  const std::size_t p = text.find(find);
  if (p != std::string::npos) text.replace(p, find.size(), with);
}

}  // namespace

std::optional<DwfParts> read_dwf_parts(const std::string& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // Checked before the read, so a file over the cap is not loaded into memory at all. At least one
  // byte must follow the header.
  if (ec || size <= kDwfHeader.size() || size > kMaxPackageBytes) return std::nullopt;
  std::string bytes;
  try {
    bytes = platform::read_file_bytes(file);
  } catch (...) {
    return std::nullopt;
  }
  if (bytes.compare(0, kDwfHeader.size(), kDwfHeader) != 0) return std::nullopt;
  std::unique_ptr<archive, ReadFree> a(archive_read_new());
  // ZIP is the only format switched on, so any other archive behind the header is refused.
  archive_read_support_format_zip(a.get());
  // The archive reads straight out of bytes without a copy. bytes is declared before it and
  // therefore outlives it.
  if (archive_read_open_memory(a.get(), bytes.data() + kDwfHeader.size(), bytes.size() - kDwfHeader.size()) !=
      ARCHIVE_OK)
    return std::nullopt;
  DwfParts parts;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::nullopt;
    const char* pn = archive_entry_pathname(entry);
    const std::string name = pn ? pn : "";
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      // One slash at the end is taken off before the check: "maps/" is tested as "maps", while "/"
      // becomes empty and is refused. Folders are checked but not stored.
      if (!safe_part_name(name.substr(0, name.empty() ? 0 : name.size() - (name.back() == '/')))) return std::nullopt;
      continue;
    }
    // A name that comes twice refuses the package; emplace would otherwise keep the first part and
    // drop the second without a word.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_symlink(entry) || archive_entry_hardlink(entry) ||
        !safe_part_name(name) || parts.size() >= kMaxParts || parts.count(name))
      return std::nullopt;
    std::string data;
    // The declared size may be absent or wrong. It serves for an early refusal and for reserving
    // memory, and the loop below counts the real bytes against the same caps.
    if (archive_entry_size_is_set(entry)) {
      const la_int64_t declared = archive_entry_size(entry);
      // The cap on the part is tested first, so the sum with total stays small and cannot wrap
      // around.
      if (declared < 0 || static_cast<std::uint64_t>(declared) > kMaxPartBytes ||
          total + static_cast<std::uint64_t>(declared) > kMaxTotalBytes)
        return std::nullopt;
      data.reserve(static_cast<std::size_t>(declared));
    }
    char buf[1 << 16];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (data.size() + static_cast<std::size_t>(n) > kMaxPartBytes || total > kMaxTotalBytes) return std::nullopt;
      data.append(buf, static_cast<std::size_t>(n));
    }
    parts.emplace(name, std::move(data));
  }
  return parts;
}

std::optional<std::string> dwf_package_bytes(const DwfParts& parts) {
  std::string out(kDwfHeader);
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK) return std::nullopt;
  // A last block of 1 byte turns off the padding to a full block, so the package ends where the
  // ZIP ends.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  auto write_cb = [](archive*, void* client, const void* buffer, size_t length) -> la_ssize_t {
    // out already holds the 12 header bytes, and the ZIP is appended behind them. The archive does
    // not know of the header, so its offsets count from the start of the ZIP, just as
    // read_dwf_parts opens it.
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(a.get(), &out, nullptr, write_cb, nullptr) != ARCHIVE_OK) return std::nullopt;
  for (const auto& [name, data] : parts) {
    std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
    archive_entry_set_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // The size belongs to the entry's header and must be set before that is written; the data then
    // has to match it.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(data.size()));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return std::nullopt;
    if (!data.empty() && archive_write_data(a.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      return std::nullopt;
  }
  // Closing writes the ZIP's central directory into out. Left to the deleter, that would happen
  // after the result was taken from out, and an error would go unseen.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return std::nullopt;
  return out;
}

int dwf_append_sheet(const std::string& destination, const std::string& sheet, int n) {
  try {
    if (n <= 1) {
      platform::AtomicFile out(destination);
      // copy_from and commit give a value that is true on failure, unlike ok, hence the negations.
      return out.ok() && !out.copy_from(sheet) && !out.commit() ? 0 : 1;
    }
    std::optional<DwfParts> s = read_dwf_parts(sheet);
    std::optional<DwfParts> d = read_dwf_parts(destination);
    if (!s || !d) return 1;
    // The merged package: the sheet's parts, overlaid by the destination's of the same name.
    DwfParts m = *s;
    // The destination's manifest and global descriptor win here, so the sheet's own have to be
    // looked up in *s below. No part is added to m after this, only contents change.
    for (auto& [k, v] : *d) m[k] = v;
    std::string* m_manifest = find_part(m, "manifest.xml");
    std::string* m_global = find_part(m, "ePlotGlobal/descriptor.xml");
    std::string* s_manifest = find_part(*s, "manifest.xml");
    std::string* s_global = find_part(*s, "ePlotGlobal/descriptor.xml");
    if (!m_manifest || !m_global || !s_manifest || !s_global) return 1;
    const std::string title = "Sheet " + std::to_string(n);

    // The sheet's bookmark goes behind the first "/>" of the global descriptor.
    std::string bookmark;
    {
      const std::string l = first_line(*s_global);
      // The cut runs from "<Bookmark" through the first "/>" of the line. If that "/>" stands
      // before the bookmark, none is taken, and the merge goes on without it.
      const std::size_t b = l.find("<Bookmark"), e = l.find("/>");
      if (b != std::string::npos && e != std::string::npos && e >= b) {
        bookmark = l.substr(b, e + 2 - b);
        replace_first(bookmark, "Sheet 1", title);
      }
    }
    if (!bookmark.empty())
      edit_first_line(*m_global, [&](std::string& l) {
        const std::size_t f = l.find("/>");
        if (f == std::string::npos) return false;
        l.insert(f + 2, bookmark);
        return true;
      });

    const std::string s_line = first_line(*s_manifest);
    // The section's own descriptor takes the new title.
    if (const std::size_t g = s_line.find(kSectionPrefix); g != std::string::npos) {
      // The text up to the closing quote is the section's name, which is also the folder of its
      // descriptor in the package.
      const std::size_t h = s_line.find('"', g);
      if (h != std::string::npos) {
        const std::string section = s_line.substr(g, h - g);
        if (std::string* desc = find_part(m, section + "/descriptor.xml"))
          edit_first_line(*desc, [&](std::string& l) {
            replace_first(l, "Sheet 1", title);
            return true;
          });
      }
    }
    // The section entry of the sheet's manifest goes behind the destination's first one.
    std::string entry;
    if (const std::size_t p = s_line.find(kSectionStart); p != std::string::npos) {
      const std::size_t q = s_line.find(kSectionEnd, p);
      if (q != std::string::npos) {
        entry = s_line.substr(p, q + kSectionEnd.size() - p);
        replace_first(entry, "Sheet 1", title);
      }
    }
    // Stays false when either manifest has no complete section. That ends the merge with 1 before
    // anything is written, while a missing bookmark or descriptor does not.
    bool added = false;
    if (!entry.empty())
      edit_first_line(*m_manifest, [&](std::string& l) {
        const std::size_t p = l.find(kSectionStart);
        const std::size_t r = p == std::string::npos ? p : l.find(kSectionEnd, p);
        if (r == std::string::npos) return false;
        l.insert(r + kSectionEnd.size(), entry);
        // The replacements follow the insertion, so they cover the new entry as well.
        l = replace_all(l, "Software Companions", product::kWebDomain);
        l = replace_all(l, "ViewCompanion", "Pictavo");
        added = true;
        return true;
      });
    if (!added) return 1;
    const std::optional<std::string> bytes = dwf_package_bytes(m);
    if (!bytes) return 1;
    platform::write_file_atomic(destination, *bytes);
    return 0;
  } catch (...) {
    return 1;
  }
}

int dwf_raster_pages(const std::string& dwf, const std::string& tiff) {
  try {
    const std::optional<DwfParts> parts = read_dwf_parts(dwf);
    if (parts) {
      int page = 0;
      for (const auto& [name, bytes] : *parts) {
        const std::size_t slash = name.find_last_of("/\\");
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        // The leaf must be longer than its ending: a part called just ".w2d" is passed over.
        if (leaf.size() <= 4 || lower_ascii(leaf.substr(leaf.size() - 4)) != ".w2d") continue;
        // The raster reader takes a file: the part goes to a temporary one of its own.
        const ScopedFile part(make_temp_name() + ".w2d");
        platform::write_file_atomic(part.path(), bytes);
        extract_embedded_tiff(part.path(), tiff, ++page);
      }
    }
  } catch (const std::exception&) {
    // A part that cannot be written adds no page; the TIFF's existence is the answer.
  }
  // Pages made before a later part failed stay in the TIFF, and the answer is then still 0.
  return exists_file(tiff) ? 0 : 1;
}

}  // namespace pav
