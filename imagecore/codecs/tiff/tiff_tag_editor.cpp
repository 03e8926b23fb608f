/*
 * Loads TIFF files into memory as pages of tags, lets callers edit them, and writes a new file
 * from the result. Tags keep their value bytes in the handler's byte order; image data hangs on
 * the offsets tags as blocks, and EXIF, GPS and interoperability directories hang on theirs as
 * nested tag lists. InsertTIFFStream does the parsing for the file, stream and image entry points,
 * and WriteStream lays everything out anew, working out the file positions. Edits address tags by
 * page and index, so setting, deleting or writing tags can make an index found earlier stale.
 */
#include "imagecore/codecs/tiff/tiff_tag_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "imagecore/io/tiff_structure.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {

using namespace tiffbytes;

namespace {

// Tags whose value is the position of a nested directory: EXIF, GPS and interoperability. They
// carry a sub list, and the position is worked out again at writing.
bool IsSubIFD(std::uint16_t code) { return code == 34665 || code == 34853 || code == 40965; }

// A plain copy of a tag shares its sub-directory through the shared pointer, so an edit of one
// would change the other. The recursion gives the copy its own list at every depth.
TPxTIFFHandler::Tag DeepCopy(const TPxTIFFHandler::Tag& t) {
  TPxTIFFHandler::Tag c = t;
  if (t.sub) {
    c.sub = std::make_shared<std::vector<TPxTIFFHandler::Tag>>();
    for (const auto& s : *t.sub) c.sub->push_back(DeepCopy(s));
  }
  return c;
}

// TIFF wants the entries of a directory in ascending order; the stable sort keeps duplicates of a
// code in the order they had.
void SortTags(std::vector<TPxTIFFHandler::Tag>& p) {
  std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
}

// Shared by the whole page chain and its sub-directories, so visited stops a directory that points
// back at one already read.
struct ReadState {
  TTIFFEnv env;  // over the file's bytes, offsets from 0
  std::uint64_t size;
  bool be;
  std::set<std::uint32_t> visited;
};

// Reads the directory at Offset; false when it cannot be read or was read before. The entries are
// decoded by the structure library; an entry whose value does not lie inside the file ends the
// directory.
bool ReadDir(ReadState& r, std::uint32_t Offset, std::vector<TPxTIFFHandler::Tag>& out) {
  // The first test keeps the subtraction from wrapping, and the insertion comes last so that an
  // offset outside the file is not recorded.
  if (Offset > r.size || r.size - Offset < 2 || !r.visited.insert(Offset).second) return false;
  TTIFFEnv& env = r.env;
  if (!TIFFLoadIFD(Offset, env)) return true;  // no entries
  const int n = env.NumTags();
  // The entries are copied out first: a sub-directory loads into the same env.
  const std::vector<TTIFFTAG> entries = env.IFD;
  // All values are fetched before any sub-directory is read, because the recursion below loads
  // other entries into env.
  std::vector<std::vector<std::uint8_t>> values(static_cast<std::size_t>(n));
  int kept = 0;
  for (; kept < n; ++kept) {
    const TTIFFTAG& e = entries[static_cast<std::size_t>(kept)];
    // The count goes through 32 unsigned bits first, so one above 2^31 is not sign-extended, and
    // the 64-bit product cannot overflow.
    const std::uint64_t bytes = std::uint64_t(std::uint32_t(e.DataNum)) * TypeSize(e.DataType);
    if (bytes >= r.size) break;  // cannot fit: this directory ends here
    // A value of zero bytes is kept as an entry with an empty value.
    if (bytes > 0 && !TIFFEntryBytes(env, kept, values[static_cast<std::size_t>(kept)], std::int64_t(bytes))) break;
  }
  for (int i = 0; i < kept; ++i) {
    const TTIFFTAG& e = entries[static_cast<std::size_t>(i)];
    TPxTIFFHandler::Tag t;
    t.code = e.IdTag;
    t.type = e.DataType;
    t.count = std::uint32_t(e.DataNum);
    t.value = std::move(values[static_cast<std::size_t>(i)]);
    if (IsSubIFD(t.code)) {
      t.sub = std::make_shared<std::vector<TPxTIFFHandler::Tag>>();
      // The test makes sure that four value bytes exist. The result is not needed: a directory
      // that is unreadable or was read before leaves sub empty but not null, and it is written as
      // a directory without entries.
      if (t.count >= 1 && TypeSize(t.type) == 4) ReadDir(r, Get32(t.value.data(), r.be), *t.sub);
      SortTags(*t.sub);
    }
    out.push_back(std::move(t));
  }
  return true;
}

// Offsets tag and the tag with its byte counts: strips, tiles, the JPEG stream, and two pairs that
// count for version 444 alone.
constexpr std::pair<std::uint16_t, std::uint16_t> kPairs[] = {{273, 279}, {324, 325}, {513, 514}, {48320, 48321}, {48322, 48323}};

}  // namespace

std::uint32_t TPxTIFFHandler::U32(const std::uint8_t* p) const { return Get32(p, fBigEndian); }
std::uint16_t TPxTIFFHandler::U16(const std::uint8_t* p) const { return Get16(p, fBigEndian); }

bool TPxTIFFHandler::IsOffsetsTag(std::uint16_t code) const { return ByteCountTag(code) >= 0; }
// The byte-count tag that belongs to an offsets tag, or -1 for any other code. The answer depends
// on fVersion, so the version has to be set before pages are parsed.
int TPxTIFFHandler::ByteCountTag(std::uint16_t code) const {
  for (const auto& [o, c] : kPairs)
    if (o == code && (o < 48320 || fVersion == 444)) return c;
  return -1;
}

// The outcome of the read is not passed on: the caller gets a handler even for a missing file and
// has to look at the page count.
std::unique_ptr<TPxTIFFHandler> TPxTIFFHandler::CreateFromFile(const std::string& FileName) {
  auto h = std::make_unique<TPxTIFFHandler>();
  h->ReadFile(FileName);
  return h;
}
std::unique_ptr<TPxTIFFHandler> TPxTIFFHandler::CreateFromStream(TStream& Stream) {
  auto h = std::make_unique<TPxTIFFHandler>();
  h->ReadStream(Stream);
  return h;
}

// A missing file returns before ReadStream, so the pages held until then stay.
bool TPxTIFFHandler::ReadFile(const std::string& FileName) {
  if (!PxFileExistsW(FileName)) return false;
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return ReadStream(f);
}

// Replaces the contents: FreeData runs before the stream is looked at, so it has taken effect even
// when the stream turns out to be no TIFF.
bool TPxTIFFHandler::ReadStream(TStream& Stream) {
  FreeData();
  return InsertTIFFStream(Stream, 0);
}

bool TPxTIFFHandler::InsertTIFFFile(const std::string& FileName, int pageIndex) {
  if (!PxFileExistsW(FileName)) return false;
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertTIFFStream(f, pageIndex);
}

// Reads the whole stream from its beginning, wherever its position is, and puts its pages in front
// of page pageIndex. False means that no TIFF header was found or the read fell short; no page has
// been added then. A damaged directory ends the loop, but the pages before it stay and the result
// is true.
bool TPxTIFFHandler::InsertTIFFStream(TStream& Stream, int pageIndex) {
  const std::int64_t size = Stream.GetSize();
  if (size < 8) return false;
  std::vector<std::uint8_t> d(static_cast<std::size_t>(size));
  Stream.Seek(0, soBeginning);
  if (Stream.Read(d.data(), size) != size) return false;
  bool be;
  if (d[0] == 'I' && d[1] == 'I') be = false;
  else if (d[0] == 'M' && d[1] == 'M') be = true;
  else return false;
  fBigEndian = be;
  fVersion = Get16(d.data() + 2, be);
  // With 3 pages, an index of 10 becomes 3 and appends; a negative one becomes 0.
  int n = std::clamp(pageIndex, 0, GetPagesCount());
  // The pages are those the reader counts.
  TPxMemStream ms(d.data(), std::int64_t(d.size()));
  ReadState r{{}, d.size(), be, {}};
  r.env.Intel = !be;
  r.env.Stream = &ms;
  const auto chain = TIFFReadChain(ms, 0, !be, Get32(d.data() + 4, be));
  for (const std::uint32_t off : *chain) {
    Page page;
    if (!ReadDir(r, off, page)) break;
    // Image data: each value of an offsets tag owns its block (zero-filled where the file ends early).
    for (auto& t : page) {
      const int bc = ByteCountTag(t.code);
      // Positions can be read from 2-byte and 4-byte types; an offsets tag of another type keeps
      // its value and gets no blocks.
      if (bc < 0 || (TypeSize(t.type) != 2 && TypeSize(t.type) != 4)) continue;
      const Tag* counts = nullptr;
      for (const auto& c : page)
        if (c.code == bc) counts = &c;
      const int ts = TypeSize(t.type);
      for (std::uint32_t i = 0; i < t.count; ++i) {
        const std::uint64_t o = ts == 2 ? Get16(t.value.data() + i * 2, be) : Get32(t.value.data() + i * 4, be);
        // Without a matching count the length stays 0 and the block is empty, but it is still
        // added, so that blocks and positions keep the same numbering.
        std::uint64_t len = 0;
        if (counts && i < counts->count) {
          const int cs = TypeSize(counts->type);
          if (cs == 2) len = Get16(counts->value.data() + i * 2, be);
          else if (cs == 4) len = Get32(counts->value.data() + i * 4, be);
        }
        len = std::min<std::uint64_t>(len, d.size());  // a count beyond the file asks for no more than it has
        // In a 1000-byte file, a block at 900 with a count of 300 gets 300 bytes: 100 copied and
        // 200 zeros. One that starts past the end is all zeros.
        std::vector<std::uint8_t> block(len, 0);
        if (o < d.size()) std::memcpy(block.data(), d.data() + o, std::min<std::uint64_t>(len, d.size() - o));
        t.blocks.push_back(std::move(block));
      }
      // The old positions mean nothing once the data is owned here, so the value becomes LONG
      // zeros, one per block. WriteStream puts in the real positions, and until then GetInteger
      // returns 0 for this tag.
      t.type = ttLong;
      t.value.assign(std::size_t(t.count) * 4, 0);
    }
    // Old-style JPEG pages keep their stream as the 513/514 pair only.
    auto find = [&](std::uint16_t c) {
      return std::find_if(page.begin(), page.end(), [c](const Tag& t) { return t.code == c; });
    };
    // Applies to compression 6 with both strips and a 513 stream. Tags 519 to 521 hold file
    // positions of tables, which would be stale after a rewrite, and WriteStream makes a new 273
    // when it finds none.
    const auto comp = find(259);
    if (comp != page.end() && !comp->value.empty() &&
        (TypeSize(comp->type) == 2 ? Get16(comp->value.data(), be) : comp->value[0]) == 6 && find(273) != page.end() &&
        find(513) != page.end())
      for (std::uint16_t c : {273, 519, 520, 521})
        if (auto it = find(c); it != page.end()) page.erase(it);
    SortTags(page);
    // Advancing n keeps the inserted pages in their file order.
    fPages.insert(fPages.begin() + n, std::move(page));
    ++n;
  }
  return true;
}

// Decodes an image of a format TImageIO loads and encodes it again as a TIFF page. A JPEG source
// is set to JPEG compression, so its page is stored as JPEG too.
bool TPxTIFFHandler::InsertPageAsStream(TStream& Stream, int pageIndex) {
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromStream(Stream);
  if (io.Aborting()) return false;
  if (io.Params().FileType == iofJPEG) io.Params().TIFF_Compression = ioTIFF_JPEG;
  return InsertPageAsImage(&io, pageIndex);
}

bool TPxTIFFHandler::InsertPageAsFile(const std::string& FileName, int pageIndex) {
  if (!PxFileExistsW(FileName)) return false;
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertPageAsStream(f, pageIndex);
}

// The viewer saves a TIFF into memory and InsertTIFFStream parses it, so the page gets the same
// tag and block structure as one read from a file. False for a null viewer or an aborted save.
bool TPxTIFFHandler::InsertPageAsImage(TImageIO* viewer, int pageIndex) {
  if (!viewer) return false;
  TMemoryStream ms;
  viewer->SaveToStream(ms, iofTIFF);
  if (viewer->Aborting()) return false;
  ms.Seek(0, soBeginning);
  return InsertTIFFStream(ms, pageIndex);
}

// ------------------------------------------------------------------ writing

namespace {

// Appends at the end of the output and patches earlier places.
struct Writer {
  TStream& s;
  bool be;
  std::int64_t Pos() { return s.GetPosition(); }
  void Bytes(const void* p, std::size_t n) {
    if (n) s.WriteBuffer(p, static_cast<std::int64_t>(n));
  }
  void Align() {
    if (Pos() & 1) {
      const std::uint8_t z = 0;
      Bytes(&z, 1);
    }
  }
  // Returns to the former position afterwards, so that Pos() goes on naming the place where the
  // next data lands.
  void At(std::int64_t pos, const std::uint8_t* p, std::size_t n) {
    const auto back = Pos();
    s.Seek(pos, soBeginning);
    Bytes(p, n);
    s.Seek(back, soBeginning);
  }
};

// Position of the first FF DA pair, the JPEG start-of-scan marker, within the first limit bytes.
// FF D8 FF DA gives 2; without a marker the result is the length searched.
std::int64_t FindSOS(const std::vector<std::uint8_t>& b, std::uint64_t limit) {
  const std::uint64_t n = std::min<std::uint64_t>(limit, b.size());
  for (std::uint64_t i = 0; i + 1 < n; ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return static_cast<std::int64_t>(i);
  return static_cast<std::int64_t>(n);
}

}  // namespace

void TPxTIFFHandler::WriteFile(const std::string& FileName, int page) {
  TPxWideFileStream f(FileName, fmCreate);
  WriteStream(f, page);
}

// Positions written are absolute stream positions, not relative to where the header starts, so a
// reader has to count them from the beginning of the stream.
void TPxTIFFHandler::WriteStream(TStream& Stream, int page) {
  TIFFForgetChains(Stream);
  Writer w{Stream, fBigEndian};
  const std::int64_t start = w.Pos();
  std::uint8_t head[8] = {std::uint8_t(fBigEndian ? 'M' : 'I'), std::uint8_t(fBigEndian ? 'M' : 'I')};
  Set16(head + 2, static_cast<std::uint16_t>(fVersion), fBigEndian);
  Set32(head + 4, static_cast<std::uint32_t>(start + 8), fBigEndian);
  w.Bytes(head, 8);
  std::vector<int> pages;
  // A page number out of range, such as -1, selects all pages.
  if (page < 0 || page >= GetPagesCount())
    for (int i = 0; i < GetPagesCount(); ++i) pages.push_back(i);
  else
    pages.push_back(page);

  // Writes one directory at the current position; returns where its next-directory field is.
  std::function<std::int64_t(std::vector<Tag>&, bool)> writeDir = [&](std::vector<Tag>& tags, bool top) {
    // This sorts the stored page, not a copy: tags added at the end move to their place, and
    // indexes taken before the write may name other tags after it.
    SortTags(tags);
    // Pointers instead of the tags themselves, so that the extra entry below can join the
    // directory without being added to the page.
    std::vector<Tag*> list;
    for (auto& t : tags) list.push_back(&t);
    // An old-style JPEG stream without strips gets a StripOffsets entry pointing at its scan.
    Tag sos;
    const bool jpegOnly = top && std::any_of(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 513; }) &&
                          std::none_of(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 273; });
    if (jpegOnly) {
      sos.code = 273, sos.type = ttLongOffset, sos.count = 1, sos.value.assign(4, 0);
      // Placed before the first higher code, which keeps the order. It therefore comes ahead of
      // 513, whose data decides its value.
      list.insert(std::find_if(list.begin(), list.end(), [](const Tag* t) { return t->code > 273; }), &sos);
    }
    const std::int64_t dir = w.Pos();
    // Reserves the directory as zeros: 10 entries take 2 + 120 + 4 = 126 bytes. The data follows
    // behind it and the entries are patched in one by one; the last four bytes stay 0, the end of
    // the chain, unless another page follows.
    std::vector<std::uint8_t> buf(2 + list.size() * 12 + 4, 0);
    Set16(buf.data(), static_cast<std::uint16_t>(list.size()), fBigEndian);
    w.Bytes(buf.data(), buf.size());
    std::int64_t sosEntry = -1;
    for (std::size_t k = 0; k < list.size(); ++k) {
      Tag& t = *list[k];
      std::uint8_t e[12] = {};
      Set16(e, t.code, fBigEndian), Set16(e + 2, t.type, fBigEndian), Set32(e + 4, t.count, fBigEndian);
      // Written with position 0 for now; the 513 entry fills it in once its stream has a place.
      if (&t == &sos) {
        sosEntry = dir + 2 + std::int64_t(k) * 12;
        std::memcpy(e + 8, t.value.data(), 4);
      } else if (!t.blocks.empty() || IsOffsetsTag(t.code)) {
        std::vector<std::uint8_t> pos;
        for (std::size_t i = 0; i < t.blocks.size(); ++i) {
          Put32(pos, static_cast<std::uint32_t>(w.Pos()), fBigEndian);
          // A stream placed at 200 with its marker 20 bytes in makes the StripOffsets value 220.
          if (t.code == 513 && sosEntry >= 0) {
            std::uint8_t v[4];
            const std::int64_t len = t.blocks[i].size();
            Set32(v, static_cast<std::uint32_t>(w.Pos() + FindSOS(t.blocks[i], static_cast<std::uint64_t>(len))), fBigEndian);
            w.At(sosEntry + 8, v, 4);
          }
          w.Bytes(t.blocks[i].data(), t.blocks[i].size());
        }
        // The entry declares count positions, so the list is brought to exactly that length, with
        // zeros where there are no blocks.
        pos.resize(std::size_t(t.count) * 4, 0);
        Set16(e + 2, ttLong, fBigEndian);
        // A single position fits into the entry itself; two or more go out of line and the entry
        // points at them.
        if (pos.size() <= 4) {
          std::memcpy(e + 8, pos.data(), pos.size());
        } else {
          w.Align();
          Set32(e + 8, static_cast<std::uint32_t>(w.Pos()), fBigEndian);
          w.Bytes(pos.data(), pos.size());
        }
      } else if (t.sub) {
        // The nested directory and its data are written here, and the entry gets its position in
        // place of the value held in memory.
        w.Align();
        Set32(e + 8, static_cast<std::uint32_t>(w.Pos()), fBigEndian);
        const std::int64_t nextField = writeDir(*t.sub, false);
        (void)nextField;  // sub-directories end their chain with zero
      } else if (t.value.size() > 4) {
        w.Align();
        Set32(e + 8, static_cast<std::uint32_t>(w.Pos()), fBigEndian);
        w.Bytes(t.value.data(), t.value.size());
      } else {
        // Up to 4 bytes sit at the left of the value field, already in file byte order; the rest
        // stays zero.
        if (!t.value.empty()) std::memcpy(e + 8, t.value.data(), t.value.size());
      }
      w.At(dir + 2 + std::int64_t(k) * 12, e, 12);
    }
    // With 10 entries the next-directory field lies 122 bytes after the start of the directory.
    return dir + 2 + std::int64_t(list.size()) * 12;
  };

  // The header already points at the first page, so there is nothing to patch for it; later pages
  // are linked from the field of the page before.
  std::int64_t prevNext = -1;
  for (int pi : pages) {
    w.Align();  // directories start on a word boundary
    const std::int64_t at = w.Pos();
    if (prevNext >= 0) {
      std::uint8_t v[4];
      Set32(v, static_cast<std::uint32_t>(at), fBigEndian);
      w.At(prevNext, v, 4);
    }
    prevNext = writeDir(fPages[static_cast<std::size_t>(pi)], true);
  }
}

// ------------------------------------------------------------------ tags

const TPxTIFFHandler::Tag& TPxTIFFHandler::At(int p, int t) const {
  // Both at() calls throw std::out_of_range on a bad index; a negative one becomes a huge size_t
  // and throws as well.
  return fPages.at(static_cast<std::size_t>(p)).at(static_cast<std::size_t>(t));
}
TPxTIFFHandler::Tag& TPxTIFFHandler::At(int p, int t) {
  return fPages.at(static_cast<std::size_t>(p)).at(static_cast<std::size_t>(t));
}

int TPxTIFFHandler::GetTagsCount(int p) const {
  return p >= 0 && p < GetPagesCount() ? static_cast<int>(fPages[static_cast<std::size_t>(p)].size()) : 0;
}
// In these getters a page past the end gives a default, while a negative page or a bad tag index
// throws from At.
int TPxTIFFHandler::GetTagCode(int p, int t) const { return p >= GetPagesCount() ? -1 : At(p, t).code; }
int TPxTIFFHandler::GetTagType(int p, int t) const { return p >= GetPagesCount() ? 0 : At(p, t).type; }
int TPxTIFFHandler::GetTagLength(int p, int t) const { return p >= GetPagesCount() ? 0 : static_cast<int>(At(p, t).count); }
// Count times type size: for an offsets tag this is the size of its positions, not of the image
// data.
std::int64_t TPxTIFFHandler::GetTagLengthInBytes(int p, int t) const {
  if (p >= GetPagesCount()) return 0;
  const Tag& x = At(p, t);
  return std::int64_t(x.count) * TypeSize(x.type);
}
// A linear search, because tags set since the last sort stand at the end. Returns the first match,
// or -1 when the page or the code does not exist.
int TPxTIFFHandler::FindTag(int p, int code) const {
  if (p < 0 || p >= GetPagesCount()) return -1;
  const auto& pg = fPages[static_cast<std::size_t>(p)];
  for (std::size_t i = 0; i < pg.size(); ++i)
    if (pg[i].code == code) return static_cast<int>(i);
  return -1;
}
// At throws before erase could get an invalid iterator. The tags behind the deleted one move down
// by one index.
void TPxTIFFHandler::DeleteTag(int p, int t) {
  At(p, t);  // range check
  auto& pg = fPages[static_cast<std::size_t>(p)];
  pg.erase(pg.begin() + t);
}
// Tags with a sub-directory or with image blocks keep their code, as the code decides how their
// data is read and written. The page is not sorted again until it is written.
void TPxTIFFHandler::ChangeTagCode(int p, int t, int newCode) {
  Tag& x = At(p, t);
  if (x.sub || IsOffsetsTag(x.code)) return;
  x.code = static_cast<std::uint16_t>(newCode);
}

// Points into the tag's own bytes, in the handler's byte order, and holds until the tag is changed
// or removed. Three SHORT values make 6 bytes: index 2 is valid, while index 3 would need 8 and
// gives null.
const std::uint8_t* TPxTIFFHandler::GetValueRAW(int p, int t, int i) const {
  const Tag& x = At(p, t);
  const int ts = TypeSize(x.type);
  if (i < 0 || ts == 0 || std::uint64_t(i + 1) * ts > x.value.size()) return nullptr;
  return x.value.data() + std::size_t(i) * ts;
}

// Signed types are sign-extended, so an SSHORT of FFFF gives -1. A missing value and the types for
// GetFloat both give 0, which cannot be told from a stored 0.
std::int64_t TPxTIFFHandler::GetInteger(int p, int t, int i) const {
  const std::uint8_t* v = GetValueRAW(p, t, i);
  if (!v) return 0;
  switch (At(p, t).type) {
    case ttByte: case ttAscii: case ttUndefined: return v[0];
    case ttSByte: return static_cast<std::int8_t>(v[0]);
    case ttShort: return U16(v);
    case ttSShort: return static_cast<std::int16_t>(U16(v));
    case ttLong: case ttLongOffset: return U32(v);
    case ttSLong: return static_cast<std::int32_t>(U32(v));
    default: return 0;
  }
}

// Handles rationals and floating-point types; integer types give 0 here.
double TPxTIFFHandler::GetFloat(int p, int t, int i) const {
  const std::uint8_t* v = GetValueRAW(p, t, i);
  if (!v) return 0;
  switch (At(p, t).type) {
    case ttRational: {
      // A zero denominator counts as 1, so 5/0 gives 5 instead of a division by zero.
      const std::uint32_t d = U32(v + 4);
      return double(U32(v)) / (d == 0 ? 1 : d);
    }
    case ttSRational: {
      const auto d = static_cast<std::int32_t>(U32(v + 4));
      return double(static_cast<std::int32_t>(U32(v))) / (d == 0 ? 1 : d);
    }
    case ttFloat: {
      const std::uint32_t b = U32(v);
      float f;
      std::memcpy(&f, &b, 4);
      return f;
    }
    case ttDouble: {
      // The high half comes first in big-endian files and second in little-endian ones.
      const std::uint64_t b = fBigEndian ? (std::uint64_t(U32(v)) << 32 | U32(v + 4)) : (std::uint64_t(U32(v + 4)) << 32 | U32(v));
      double d;
      std::memcpy(&d, &b, 8);
      return d;
    }
    default: return 0;
  }
}

// Takes the value bytes of any type and drops the trailing zeros, keeping those in the middle. A
// negative t gives an empty string, so the result of FindTag can be passed in unchecked.
std::string TPxTIFFHandler::GetString(int p, int t) const {
  if (t < 0) return {};
  const Tag& x = At(p, t);
  std::string s(x.value.begin(), x.value.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The tag's type picks the alternative: text for ASCII, where i is ignored, a double for rationals
// and floats, an integer for the integer types listed, and the empty alternative otherwise.
TPxTagValue TPxTIFFHandler::GetValue(int p, int t, int i) const {
  switch (At(p, t).type) {
    case ttAscii: return GetString(p, t);
    case ttRational: case ttSRational: case ttFloat: case ttDouble: return GetFloat(p, t, i);
    case ttByte: case ttShort: case ttLong: case ttSByte: case ttUndefined: case ttSShort: case ttSLong:
      return GetInteger(p, t, i);
    default: return std::monostate{};
  }
}

// buffer has to hold dataNum elements of the type in the handler's byte order; null stores zeros.
// It must not point into the tag being replaced, which is deleted before the copy. A bad page or a
// negative count is ignored.
void TPxTIFFHandler::SetValueRAW(int p, int code, TPxTagType type, int dataNum, const void* buffer) {
  if (p < 0 || p >= GetPagesCount() || dataNum < 0) return;
  // Removes duplicates of the code too, so that the new tag is the only one.
  for (int i; (i = FindTag(p, code)) >= 0;) DeleteTag(p, i);
  Tag t;
  t.code = static_cast<std::uint16_t>(code), t.type = type, t.count = static_cast<std::uint32_t>(dataNum);
  t.value.assign(std::size_t(dataNum) * TypeSize(type), 0);
  if (buffer && !t.value.empty()) std::memcpy(t.value.data(), buffer, t.value.size());
  // A directory tag starts with an empty sub list; WriteStream writes that list and its position,
  // not the bytes given here.
  if (IsSubIFD(t.code)) t.sub = std::make_shared<std::vector<Tag>>();
  fPages[static_cast<std::size_t>(p)].push_back(std::move(t));
}

// Stores one element, converted to the given type, or a whole string for ASCII. Text given for a
// numeric type is parsed, and text that is no number gives 0; an empty value counts as 0 or as an
// empty string.
void TPxTIFFHandler::SetValue(int p, int code, TPxTagType type, const TPxTagValue& value) {
  double num = 0;
  std::string text;
  if (auto* s = std::get_if<std::string>(&value)) text = *s, num = std::strtod(s->c_str(), nullptr);
  else if (auto* d = std::get_if<double>(&value)) num = *d, text = std::to_string(*d);
  else if (auto* n = std::get_if<std::int64_t>(&value)) num = double(*n), text = std::to_string(*n);
  std::vector<std::uint8_t> b;
  // Fractions are cut towards zero, -2.7 to -2, and the casts below keep the low bits: 300 stored
  // as a BYTE is 44.
  const auto ival = static_cast<std::int64_t>(std::trunc(num));
  switch (type) {
    case ttByte: case ttSByte: b.push_back(static_cast<std::uint8_t>(ival)); break;
    case ttShort: case ttSShort: Put16(b, static_cast<std::uint16_t>(ival), fBigEndian); break;
    case ttLong: case ttSLong: case ttLongOffset: Put32(b, static_cast<std::uint32_t>(ival), fBigEndian); break;
    case ttRational: case ttSRational:
      // Fixed denominator of 10000, so four decimals survive: 72.5 becomes 725000/10000, and
      // 3.14159 becomes 31415/10000.
      Put32(b, static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(num * 10000))), fBigEndian);
      Put32(b, 10000, fBigEndian);
      break;
    case ttFloat: {
      const float f = static_cast<float>(num);
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      Put32(b, u, fBigEndian);
      break;
    }
    case ttDouble: {
      std::uint64_t u;
      std::memcpy(&u, &num, 8);
      if (fBigEndian) Put32(b, std::uint32_t(u >> 32), true), Put32(b, std::uint32_t(u), true);
      else Put32(b, std::uint32_t(u), false), Put32(b, std::uint32_t(u >> 32), false);
      break;
    }
    case ttAscii: {
      // The count includes the terminating zero: "abc" is stored with count 4.
      b.assign(text.begin(), text.end());
      b.push_back(0);
      SetValueRAW(p, code, type, static_cast<int>(b.size()), b.data());
      return;
    }
    default: return;  // UNDEFINED and unknown types: SetValueRAW stores raw bytes of any type
  }
  SetValueRAW(p, code, type, 1, b.data());
}

// Replaces the code's tags in the destination page with a deep copy. Handlers of different byte
// order are refused without a message, since the value bytes are copied as they are; SetByteOrder
// on one of them has to come first.
void TPxTIFFHandler::CopyTag(int sp, int st, const TPxTIFFHandler& src, int dp) {
  if (st < 0 || sp >= src.GetPagesCount() || dp >= GetPagesCount() || sp < 0 || dp < 0) return;
  if (src.fBigEndian != fBigEndian) return;
  const Tag& t = src.At(sp, st);
  for (int i; (i = FindTag(dp, t.code)) >= 0;) DeleteTag(dp, i);
  fPages[static_cast<std::size_t>(dp)].push_back(DeepCopy(t));
}

// Writes what the tag holds: a sub-directory as a small TIFF, image blocks one after the other, or
// else the raw value bytes without any header. The index is checked before the file is created, so
// a bad one leaves an existing file alone.
void TPxTIFFHandler::SaveTagToFile(int p, int t, const std::string& fileName) const {
  if (t < 0) return;
  const Tag& x = At(p, t);
  TPxWideFileStream f(fileName, fmCreate);
  if (x.sub) {
    // The sub-directory as a TIFF file of its own: header, directory and data, offsets from 0.
    TPxTIFFHandler one;
    one.fBigEndian = fBigEndian;
    one.fVersion = fVersion;
    // The copy is needed because WriteStream sorts the tags it writes, while this handler is const
    // here.
    one.fPages.push_back(*DeepCopy(x).sub);
    one.WriteStream(f, 0);
  } else if (!x.blocks.empty()) {
    for (const auto& b : x.blocks)
      if (!b.empty()) f.WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
  } else if (!x.value.empty()) {
    f.WriteBuffer(x.value.data(), static_cast<std::int64_t>(x.value.size()));
  }
}

// The at() call is the range check: it throws before erase is reached.
void TPxTIFFHandler::DeletePage(int p) {
  fPages.at(static_cast<std::size_t>(p));
  fPages.erase(fPages.begin() + p);
}
void TPxTIFFHandler::ExchangePage(int a, int b) {
  std::swap(fPages.at(static_cast<std::size_t>(a)), fPages.at(static_cast<std::size_t>(b)));
}
// The target counts after the removal: with pages A B C D, moving 0 to 2 gives B C A D, so the
// page ends up at index to.
void TPxTIFFHandler::MovePage(int cur, int to) {
  Page pg = std::move(fPages.at(static_cast<std::size_t>(cur)));
  fPages.erase(fPages.begin() + cur);
  to = std::clamp(to, 0, GetPagesCount());
  fPages.insert(fPages.begin() + to, std::move(pg));
}
// Adds a page without tags. An index out of range, -1 included, appends, so the caller should go
// on with the index returned.
int TPxTIFFHandler::InsertPage(int p) {
  if (p < 0 || p >= GetPagesCount()) p = GetPagesCount();
  fPages.insert(fPages.begin() + p, Page{});
  return p;
}
// Copies tag by tag through CopyTag, so a source of the other byte order leaves the new page
// empty.
int TPxTIFFHandler::InsertPage(int p, const TPxTIFFHandler& src, int sp) {
  p = InsertPage(p);
  for (int i = 0; i < src.GetTagsCount(sp); ++i) CopyTag(sp, i, src, p);
  return p;
}

// Values are held in file byte order, so changing the order means reversing each stored element,
// in sub-directories as well. The flag changes last, once the bytes agree with it.
void TPxTIFFHandler::SetByteOrder(bool BigEndian) {
  if (BigEndian == fBigEndian) return;
  std::function<void(std::vector<Tag>&)> swapAll = [&](std::vector<Tag>& tags) {
    for (Tag& t : tags) {
      const int ts = TypeSize(t.type);
      // A rational is two 4-byte numbers; reversing all 8 bytes would swap numerator and
      // denominator.
      const int unit = (t.type == ttRational || t.type == ttSRational) ? 4 : ts;
      if (unit > 1)
        for (std::size_t i = 0; i + unit <= t.value.size(); i += unit) std::reverse(t.value.begin() + i, t.value.begin() + i + unit);
      if (t.sub) swapAll(*t.sub);
    }
  };
  for (auto& p : fPages) swapAll(p);
  fBigEndian = BigEndian;
}

// Display name for a tag code, "Unknown" for one not in the table. The map is built on the first
// call and kept.
std::string TPxTIFFHandler::GetTagDescription(int code) {
  static const std::map<int, const char*> k = {
      {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
      {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"}, {263, "Thresholding"},
      {264, "CellWidth"}, {265, "CellHeight"}, {266, "FillOrder"}, {269, "DocumentName"},
      {270, "ImageDescription"}, {271, "Manufacturer"}, {272, "Model"}, {273, "StripOffsets"},
      {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"}, {279, "StripByteCounts"},
      {280, "MinSampleValue"}, {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"},
      {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
      {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GratResponseUnit"}, {291, "GrayResponseCurve"},
      {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"}, {297, "PageNumber"},
      {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"}, {315, "Artist"}, {316, "HostComputer"},
      {317, "Predictor"}, {318, "WhitePoint"}, {319, "PrimaryChromaticities"}, {320, "ColorMap"},
      {321, "HalftoneHints"}, {322, "TileWidth"}, {323, "TileLength"}, {324, "TileOffsets"},
      {325, "TileByteCounts"}, {326, "BadFaxLines"}, {327, "CleanFaxData"}, {328, "ConsecutiveBadFaxLines"},
      {330, "SubIFDs"}, {332, "InkSet"}, {333, "InkNames"}, {334, "NumberOfInks"}, {336, "DotRange"},
      {337, "TargetPrinter"}, {338, "ExtraSamples"}, {339, "SampleFormat"}, {340, "SMinSampleValue"},
      {341, "SMaxSampleValue"}, {342, "TransferRange"}, {347, "JPEGTables"}, {512, "JPEGProc"},
      {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"}, {515, "JPEGRestartInterval"},
      {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"}, {519, "JPEGQTables"}, {520, "JPEGDCTables"},
      {521, "JPEGACTables"}, {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
      {532, "ReferenceBlackWhite"}, {700, "XMP"}, {32932, "Imaging Wang annot."}, {33432, "Copyright"},
      {33723, "IPTC info"}, {34377, "PhotoshopTags"}, {34665, "Sub EXIF"}, {34675, "ICC Color Profile"},
      {34853, "GPS IFD"}, {37398, "EP Standard"}, {40965, "Interoperability IFD"}, {50706, "DNGVersion"}};
  const auto it = k.find(code);
  return it == k.end() ? "Unknown" : it->second;
}

}  // namespace pav
