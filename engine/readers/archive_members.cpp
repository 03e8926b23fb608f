/*
 * Reads container files as pictures: the source is unpacked into a temporary folder, members are
 * chosen by name, extension or folder, and their pages go one by one to a TPageSink. The general
 * archive path loads plain rasters directly and gives other members a nested TPavRead, so an
 * archive inside an archive can come back here one level deeper. Two container kinds instead lend
 * a member to another reader of the set, with r.s_file swapped for the call. One unpack budget is
 * shared down the nesting, and an Unpacked object must outlive every use of its members' paths.
 */
#include "engine/readers/archive_members.h"

#include <cstring>
#include <functional>
#include <optional>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/archive_unpack.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

// Above this many members a plain archive's pages are stored compressed.
constexpr std::size_t kManyMembers = 30;

// Only '/' separates: "a/b/x.png" gives "x.png", and a name without '/' comes back whole.
std::string leaf_of(const std::string& name) {
  const std::size_t p = name.find_last_of('/');
  return p == std::string::npos ? name : name.substr(p + 1);
}
bool at_root(const TUnpackedMember& m) { return m.name.find('/') == std::string::npos; }

// The source unpacked into a private folder; the folder goes with the object.
class Unpacked {
 public:
  // False with r.error_text when nothing came out; what was left out goes to r.notes.
  bool open(TPavRead& r, TUnpackLayout layout, const std::string& archive) {
    if (folder_.path().empty()) {
      r.error_text = "no temporary folder could be made for the archive's members";
      return false;
    }
    // A budget is made here only when no outer reader passed one in. Nested archives draw on the
    // outermost one, so spreading content over many inner archives does not start the limits
    // afresh.
    if (!r.unpack_budget) own_.emplace(r.unpack_limits);
    TUnpackBudget* budget = r.unpack_budget ? r.unpack_budget : &*own_;
    result_ = unpack_archive(archive, folder_.path(), r.unpack_limits, layout, budget);
    // Copied before the test for an empty result, so the notes still tell what was left out when
    // the read fails.
    r.notes.insert(r.notes.end(), result_.skipped.begin(), result_.skipped.end());
    if (result_.members.empty()) {
      r.error_text = result_.error.empty() ? "the archive holds no file" : result_.error;
      return false;
    }
    return true;
  }
  // Meaningful once open has returned true. Members are passed around as pointers into this
  // result, so it must not change while they are in use.
  const TUnpackResult& result() const { return result_; }
  // The budget nested readers share.
  TUnpackBudget* budget(TPavRead& r) { return r.unpack_budget ? r.unpack_budget : &*own_; }
  // Members passing `keep`: those at the root first; only when none is there, any.
  std::vector<const TUnpackedMember*> where(const std::function<bool(const TUnpackedMember&)>& keep) const {
    // With a.tif, x/b.tif and c.tif all passing `keep`, the answer is a.tif and c.tif; x/b.tif
    // would count only if neither of them were there. The unpacker's order is kept.
    std::vector<const TUnpackedMember*> root, any;
    for (const auto& m : result_.members) {
      if (!keep(m)) continue;
      (at_root(m) ? root : any).push_back(&m);
    }
    return root.empty() ? any : root;
  }
  std::vector<const TUnpackedMember*> with_ext(const char* list) const {
    // The extension comes from the leaf, so a dot in a folder name does not matter. Lists have a
    // semicolon on both sides of each entry, as in ";gif;png;".
    return where([list](const TUnpackedMember& m) { return key_in_list(extension_key(leaf_of(m.name)), list); });
  }

 private:
  TUnpackFolder folder_;
  // Stays empty when the caller lent a budget. Nested readers hold its address, so this object
  // must stay in place while they run.
  std::optional<TUnpackBudget> own_;
  TUnpackResult result_;
};

using Tune = std::function<void(TPxIOParams&)>;

// Every page of `file` (its TIFF or GIF page count, else one) as the next pages of the sink,
// up to the archive's page limit. By content or by extension as `by_content` says. The number
// of pages added.
int add_file_pages(TPavRead& r, TPageSink& sink, const std::string& file, bool by_content, const Tune& tune = {}) {
  // One page is the fallback for other extensions, a count below one and a probe that throws; the
  // load below then decides whether the file is a picture at all. The count goes by extension even
  // when by_content is set.
  int pages = 1;
  try {
    TImageIO probe;
    probe.ParamsFromFile(file);
    const std::string key = extension_key(file);
    if (key_in_list(key, ";tif;tiff;")) pages = probe.Params().TIFF_ImageCount();
    else if (key == ";gif;") pages = probe.Params().GIF_ImageCount();
    if (pages < 1) pages = 1;
  } catch (...) {
    pages = 1;
  }
  int added = 0;
  for (int v = 0; v < pages; ++v) {
    // The limit is for the whole sink, not this file. With a limit of 100 and 98 pages present, a
    // five-page TIFF whose pages load adds indexes 0 and 1, leaves the note and returns 2.
    if (sink.count() >= r.max_archive_pages) {
      r.notes.push_back("the archive gives more than " + std::to_string(r.max_archive_pages) +
                        " pages; the rest were not read");
      break;
    }
    const auto load = [&](TImageIO& io) {
      io.Params().SetImageIndex(v);
      if (by_content) io.LoadFromFileAuto(file);
      else io.LoadFromFile(file);
    };
    // A page that does not load is not counted and the loop goes on, so one damaged page does not
    // cost the rest of the file.
    if (load_page(r, sink, load, "the member's picture could not be read", tune)) ++added;
  }
  return added;
}

// The pages a nested reader kept in `got`, as the next pages of the sink, up to the archive's
// page limit.
void add_list_pages(TPavRead& r, TPageSink& sink, TPavPageList& got) {
  for (int i = 0; i < got.size(); ++i) {
    // The nested reader had the same limit but counted only its own pages, so the limit is tested
    // again together with what the outer sink already holds.
    if (sink.count() >= r.max_archive_pages) {
      r.notes.push_back("the archive gives more than " + std::to_string(r.max_archive_pages) +
                        " pages; the rest were not read");
      break;
    }
    add_nested_page(r, sink, got, i, "a member's page");
  }
}

int result_of(TPavRead& r, const char* reason) { return intermediate_result(r, reason); }

// A nested reader for one member: this reader's settings, one level deeper, the shared budget.
// With `pages` the member's pages go there where its reader decodes them itself, else to `out`.
int nested_read(TPavRead& r, TUnpackBudget* budget, const std::string& member, const std::string& out,
                TPavPageList* pages = nullptr) {
  // A separate object keeps the member's source, output and error text apart from the archive's
  // own, which the caller still needs afterwards.
  TPavRead nested;
  nested.pSettings = r.pSettings;
  nested.CS_pstoedit = r.CS_pstoedit;
  nested.readers = r.readers;
  nested.direct_pdf = r.direct_pdf;
  nested.vector2vector = r.vector2vector;
  // This ends the recursion: zip_read and orb_read refuse to unpack once the depth reaches
  // kMaxArchiveDepth.
  nested.read_depth = r.read_depth + 1;
  nested.unpack_limits = r.unpack_limits;
  nested.max_archive_pages = r.max_archive_pages;
  nested.unpack_budget = budget;
  nested.s_file = member;
  nested.o_file = out;
  nested.pages = pages;
  nested.colour_managed = r.colour_managed;
  int rc = kReadFailed;
  try {
    // Exceptions stop here and become kReadRaised, so a member whose reader throws does not end
    // the loop over the others.
    rc = nested.Read().ok() ? 0 : kReadFailed;
  } catch (...) {
    rc = kReadRaised;
  }
  for (auto& n : nested.notes) r.notes.push_back(leaf_of(member) + ": " + n);
  // The member's error becomes a note under its file name, leaving r.error_text to the archive's
  // own result.
  if (rc != 0 && !nested.error_text.empty()) r.notes.push_back(leaf_of(member) + ": " + nested.error_text);
  return rc;
}

// Called before unpacking, so a refused archive costs no disk space or budget. A depth equal to
// the limit is already too deep: with a limit of 3, depths 0 to 2 would pass and 3 would not.
bool deeper_than_allowed(TPavRead& r) {
  if (r.read_depth < kMaxArchiveDepth) return false;
  r.error_text = "archives nested more than " + std::to_string(kMaxArchiveDepth) + " deep are not unpacked";
  return true;
}

// Each member as pages: plain rasters straight, anything else through a nested read. The
// member's file goes once read, so an archive of many members does not hold them all on disk.
int read_members(TPavRead& r, Unpacked& u, const std::vector<const TUnpackedMember*>& members, bool as_swf) {
  TPageSink sink(r);
  const bool many = members.size() > kManyMembers;
  for (const TUnpackedMember* m : members) {
    // Tested before the rename and the nested read, which would be wasted on a member whose pages
    // cannot be kept.
    if (sink.count() >= r.max_archive_pages) {
      r.notes.push_back("the archive gives more than " + std::to_string(r.max_archive_pages) +
                        " pages; the rest were not read");
      break;
    }
    std::string file = m->path;
    if (as_swf) {
      const std::string swf = file.substr(0, file.find_last_of('.')) + ".swf";
      // The nested read sees the member under the new extension: "x.gau" becomes "x.swf". A member
      // that cannot be renamed is passed over.
      if (::rename(file.c_str(), swf.c_str()) != 0) continue;
      file = swf;
    }
    const bool plain = !as_swf && formats::is_plain_picture(extension_key(leaf_of(m->name)));
    std::string pages_file = file;
    std::optional<ScopedFile> nested_out;
    if (!plain) {
      // Each member gets an output name of its own, so the exists_file test below cannot meet an
      // earlier member's pages.
      nested_out.emplace(make_temp_name() + ".tif");
      TPavPageList got(r.pages ? r.pages->budget() : 0);
      // Pages come back in `got` when r keeps a page list and the member's reader fills it,
      // otherwise in the nested output file. An empty list after success therefore leads on to the
      // file.
      if (nested_read(r, u.budget(r), file, nested_out->path(), r.pages ? &got : nullptr) == 0 && !got.empty()) {
        add_list_pages(r, sink, got);
        remove_quiet(file);
        continue;
      }
      pages_file = nested_out->path();
    }
    const bool jpeg = key_in_list(extension_key(leaf_of(m->name)), ";jpeg;jpg;");
    if (exists_file(pages_file))
      add_file_pages(r, sink, pages_file, true, [&](TPxIOParams& p) {
        // Coded smaller only where many members' pages go to one intermediate file.
        if (!many || sink.in_list()) return;
        // With 30 members the pages keep the default coding; from 31 on they are compressed. The
        // choice follows the member's own name, since pages_file may be a temporary TIFF: JPEG
        // members are coded lossily again, the rest with lossless LZW.
        p.TIFF_Compression = jpeg ? ioTIFF_JPEG : ioTIFF_LZW;
        if (jpeg) p.TIFF_JPEGQuality = 80;
      });
    remove_quiet(file);
  }
  return result_of(r, "no member of the archive could be read");
}

int zip_read(TPavRead& r, int) {
  if (deeper_than_allowed(r)) return kReadFailed;
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Flat, r.s_file)) return kReadFailed;
  std::vector<const TUnpackedMember*> all;
  for (const auto& m : u.result().members) all.push_back(&m);
  return read_members(r, u, all, false);
}

int orb_read(TPavRead& r, int) {
  if (deeper_than_allowed(r)) return kReadFailed;
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Flat, r.s_file)) return kReadFailed;
  // Members with other extensions are ignored. The last argument has each one renamed and sent
  // through a nested read, never loaded as a plain raster.
  return read_members(r, u, u.with_ext(";gau;"), true);
}

// The first member found among `names` (in that order of preference), as one page.
int pick_one(TPavRead& r, TUnpackLayout layout, std::initializer_list<const char*> names, bool by_content) {
  Unpacked u;
  if (!u.open(r, layout, r.s_file)) return kReadFailed;
  for (const char* n : names) {
    if (const TUnpackedMember* m = find_member(u.result(), n)) {
      TPageSink sink(r);
      add_file_pages(r, sink, m->path, by_content);
      // The first name found settles the choice: when that picture does not load, the later names
      // are not tried.
      return result_of(r, "the archive's picture could not be read");
    }
  }
  r.error_text = std::string("the archive holds no \"") + *names.begin() + "\"";
  return kReadFailed;
}

int ora_read(TPavRead& r, int) { return pick_one(r, TUnpackLayout::Flat, {"mergedimage.png", "layer000.png"}, false); }
// The member's name has no dot and so no extension to go by, hence loading by content; the same
// holds for "image" below.
int v3m_read(TPavRead& r, int) { return pick_one(r, TUnpackLayout::Flat, {"preview3d_png"}, true); }
int pzp_read(TPavRead& r, int) { return pick_one(r, TUnpackLayout::Flat, {"image_flat.jpg"}, true); }
int new_mic_read(TPavRead& r, int) { return pick_one(r, TUnpackLayout::Flat, {"image"}, true); }

int new_prj_read(TPavRead& r, int) {
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Folders, r.s_file)) return kReadFailed;
  TPageSink sink(r);
  for (const auto& m : u.result().members) {
    const std::string lower = lower_ascii(m.name);
    if (lower.rfind("project/images/", 0) != 0) continue;
    // 15 is the length of "project/images/". The prefix is matched without case, but the rest is
    // cut from the original name. "project/images/42" passes; "project/images/42.xml" and
    // "project/images/a/42" do not.
    const std::string rest = m.name.substr(15);
    if (rest.find('/') != std::string::npos || rest.find('.') != std::string::npos) continue;
    add_file_pages(r, sink, m.path, true);
  }
  return result_of(r, "the project holds no picture");
}

int imi_read(TPavRead& r, int) {
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Folders, r.s_file)) return kReadFailed;
  TPageSink sink(r);
  for (const TUnpackedMember* m : u.with_ext(";gif;png;")) add_file_pages(r, sink, m->path, false);
  return result_of(r, "the file holds no GIF or PNG picture");
}

int imd_read(TPavRead& r, int) {
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Folders, r.s_file)) return kReadFailed;
  const auto tifs = u.with_ext(";tif;");
  if (tifs.empty()) {
    r.error_text = "the file holds no TIFF picture";
    return kReadFailed;
  }
  TPageSink sink(r);
  // Of several TIFFs the last one is read, and those in folders count only when none lies at the
  // root.
  add_file_pages(r, sink, tifs.back()->path, false);
  return result_of(r, "the file's TIFF picture could not be read");
}

int new_new_ppp_read(TPavRead& r, int) {
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Folders, r.s_file)) return kReadFailed;
  TPageSink sink(r);
  for (const auto& m : u.result().members) {
    const std::string lower = lower_ascii(m.name);
    // 7 is the length of "images/", so the search finds a second '/': "images/a.jpg" passes,
    // "images/x/a.jpg" does not.
    if (lower.rfind("images/", 0) != 0 || m.name.find('/', 7) != std::string::npos) continue;
    if (key_in_list(extension_key(lower), formats::set_list(formats::TFormatSet::ArchivePagePictures))) add_file_pages(r, sink, m.path, true);
  }
  // Goes by pages kept, not members seen, so a preview also steps in when the pictures were there
  // but none could be read. The first preview at the root ends the search, whether it loads or
  // not.
  if (sink.count() == 0) {
    for (const char* preview : {"preview.jpg", "preview.png"}) {
      const TUnpackedMember* m = find_member(u.result(), preview);
      if (m && at_root(*m)) {
        add_file_pages(r, sink, m->path, false);
        break;
      }
    }
  }
  return result_of(r, "the file holds no picture");
}

// The project's "contents" carries a TIFF behind a header of its own.
int new_php_read(TPavRead& r, int) {
  Unpacked u;
  if (!u.open(r, TUnpackLayout::Folders, r.s_file)) return kReadFailed;
  const TUnpackedMember* m = find_member(u.result(), "contents");
  if (!m) {
    r.error_text = "the file holds no \"contents\"";
    return kReadFailed;
  }
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(m->path, bytes, why)) {
    r.error_text = why;
    return kReadFailed;
  }
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t start = embedded_tiff_start(view);
  if (start == std::string_view::npos) {
    r.error_text = "the file holds no TIFF picture";
    return kReadFailed;
  }
  TPageSink sink(r);
  // Offsets inside a TIFF count from its header, so the buffer has to begin at the mark and not at
  // the start of "contents". `bytes` must stay alive and unchanged during the load.
  load_page(
      r, sink,
      [&](TImageIO& io) { io.LoadFromBuffer(bytes.data() + start, std::int64_t(bytes.size() - start), iofTIFF); },
      "the embedded TIFF picture could not be read");
  return result_of(r, "the embedded TIFF picture could not be read");
}

// A member handed to another reader of the set, which reads it as the source.
int hand_over(TPavRead& r, TUnpackLayout layout, const std::function<const TUnpackedMember*(const Unpacked&)>& pick,
              const char* reader, const char* none) {
  const auto& set = r.reader_set();
  auto it = set.find(reader);
  Unpacked u;
  if (!u.open(r, layout, r.s_file)) return kReadFailed;
  const TUnpackedMember* m = pick(u);
  if (!m) {
    r.error_text = none;
    return kReadFailed;
  }
  // The reader was looked up before unpacking but is tested only now, so that the message can name
  // the member.
  if (it == set.end()) {
    r.error_text = std::string("the member \"") + leaf_of(m->name) + "\" needs " + reader + ", which this build lacks";
    return kReadFailed;
  }
  // The member stands in for the source only while its reader runs: it goes with the folder.
  const std::string source = r.s_file;
  // The reader runs on r itself, so its output and messages land directly in the caller's object
  // and read_depth does not grow. The old name is put back on both ways out; otherwise r.s_file
  // would name a file that goes with the folder.
  r.s_file = m->path;
  try {
    it->second(r, 0);  // its result is o_file, tested below
  } catch (...) {
    r.s_file = source;
    throw;
  }
  r.s_file = source;
  return result_of(r, "the archive's member could not be read");
}

// Takes the first unpacked member, whatever its name or extension.
int ifczip_read(TPavRead& r, int) {
  return hand_over(
      r, TUnpackLayout::Flat,
      [](const Unpacked& u) { return u.result().members.empty() ? nullptr : &u.result().members.front(); },
      "stl_read", "the archive holds no file");
}

int new_eip_read(TPavRead& r, int) {
  return hand_over(
      r, TUnpackLayout::Folders,
      [](const Unpacked& u) -> const TUnpackedMember* {
        // Any CR2 wins over any IIQ, and the last of its kind is taken: a.cr2, b.cr2 and c.iiq
        // give b.cr2.
        for (const char* ext : {";cr2;", ";iiq;"}) {
          const auto found = u.with_ext(ext);
          if (!found.empty()) return found.back();
        }
        return nullptr;
      },
      "raw_read", "the file holds no camera raw picture");
}

}  // namespace

// Gives the first mark at offset 2000 or later, else the last one before that, else npos. Marks at
// 120, 1500, 2600 and 9000 give 2600; marks at 120 and 1500 alone give 1500. Only the
// little-endian TIFF mark is looked for.
std::size_t embedded_tiff_start(std::string_view bytes) {
  static constexpr std::string_view kMark("II*", 3);
  std::size_t last = std::string_view::npos;
  for (std::size_t at = bytes.find(kMark); at != std::string_view::npos; at = bytes.find(kMark, at + 1)) {
    last = at;
    if (at >= 2000) break;
  }
  return last;
}

// The names are the keys hand_over searches by. "stl_read" and "raw_read" are not among these, so
// ifczip_read and new_eip_read work only when the set gets them elsewhere.
void add_archive_readers(TReaderSet& set) {
  set.emplace("zip_read", zip_read);
  set.emplace("orb_read", orb_read);
  set.emplace("ora_read", ora_read);
  set.emplace("new_prj_read", new_prj_read);
  set.emplace("new_php_read", new_php_read);
  set.emplace("imi_read", imi_read);
  set.emplace("v3m_read", v3m_read);
  set.emplace("pzp_read", pzp_read);
  set.emplace("imd_read", imd_read);
  set.emplace("new_new_ppp_read", new_new_ppp_read);
  set.emplace("new_mic_read", new_mic_read);
  set.emplace("ifczip_read", ifczip_read);
  set.emplace("new_eip_read", new_eip_read);
}

}  // namespace pav
