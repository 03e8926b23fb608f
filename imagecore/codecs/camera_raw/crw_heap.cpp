// Canon CRW heap walk: camera texts, sensor size, embedded JPEGs and the setting records kept for
// the maker note. Works on the stream with small checked reads; nothing is sized by the file
// before it has been checked against the file's end.
#include "imagecore/codecs/camera_raw/crw_heap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {

namespace {

using tiffbytes::Get16;
using tiffbytes::Get32;

constexpr int kMaxTableRecords = 256;
// Real files nest three or four levels and hold a dozen heaps; these bounds only stop hostile ones.
constexpr int kMaxDepth = 16;
constexpr int kMaxHeaps = 1024;
constexpr int kMaxJpegRecords = 64;  // each one costs a header parse

// Content types (the low 14 bits of a record's type).
enum : std::uint16_t {
  kDescription = 0x0805,
  kMakeModel = 0x080A,
  kFirmware = 0x080B,
  kSettings4 = 0x102A,
  kSettings1 = 0x102D,
  kSensorSize = 0x1810,
  kJpegA = 0x2007,
  kJpegB = 0x2008,
};

bool IsNestedHeap(std::uint16_t t) {
  return t == 0x2800 || t == 0x2807 || t == 0x3000 || (t >= 0x3002 && t <= 0x3004) || t == 0x300A || t == 0x300B;
}

// A read-only window [Start, Start + Size) of another stream, so that a record's JPEG can go to
// the hub without being copied and without its reader seeing the bytes around it.
class TWindowStream : public TStream {
 public:
  TWindowStream(TStream& s, std::int64_t Start, std::int64_t Size) : fS(s), fStart(Start), fSize(Size) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    Count = std::min(Count, fSize - fPos);
    if (Count <= 0) return 0;
    fS.SetPosition(fStart + fPos);
    const std::int64_t got = fS.Read(Buffer, Count);
    fPos += std::max<std::int64_t>(got, 0);
    return got;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : fSize;
    fPos = std::clamp<std::int64_t>(base + Offset, 0, fSize);
    return fPos;
  }
  void SetSize(std::int64_t) override {}
  std::int64_t GetSize() override { return fSize; }

 private:
  TStream& fS;
  std::int64_t fStart, fSize, fPos = 0;
};

struct Record {
  std::uint16_t type = 0;  // content type (low 14 bits)
  bool text = false;
  std::uint64_t pos = 0, size = 0;  // value position from the file's start, and its bytes
};

// Walks the heaps of one CRW file whose first byte is at the stream's position Base.
class HeapWalker {
 public:
  HeapWalker(TStream& s, std::int64_t Base, std::uint64_t End, bool BigEndian) : fS(s), fBase(Base), fEnd(End), fBE(BigEndian) {}

  bool BigEndian() const { return fBE; }

  // Exactly n bytes at file position pos, or false.
  bool ReadAt(std::uint64_t pos, void* buf, std::uint64_t n) {
    if (pos > fEnd || n > fEnd - pos) return false;
    fS.SetPosition(fBase + static_cast<std::int64_t>(pos));
    return fS.Read(buf, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n);
  }

  // A text of the record from byte `from` on, up to a zero byte or the record's end.
  std::string Text(const Record& r, std::uint64_t from, std::uint64_t* next = nullptr) {
    std::string out;
    std::uint64_t at = from;
    char chunk[256];
    bool done = false;
    while (!done && at < r.size) {
      const std::uint64_t n = std::min<std::uint64_t>(sizeof chunk, r.size - at);
      if (!ReadAt(r.pos + at, chunk, n)) break;
      const char* z = static_cast<const char*>(std::memchr(chunk, 0, n));
      const std::uint64_t take = z ? std::uint64_t(z - chunk) : n;
      out.append(chunk, take);
      at += take;
      if (z) done = true, ++at;
    }
    if (next) *next = at;
    return out;
  }

  std::int64_t ValueStart(const Record& r) const { return fBase + static_cast<std::int64_t>(r.pos); }

  // Visits every record of the heap [start, start + len) and of the heaps nested in it.
  void Walk(std::uint64_t start, std::uint64_t len, const std::function<void(const Record&)>& visit) {
    fVisited.clear();
    fHeaps = 0;
    WalkHeap(start, len, 0, visit);
  }

 private:
  void WalkHeap(std::uint64_t start, std::uint64_t len, int depth, const std::function<void(const Record&)>& visit) {
    if (depth > kMaxDepth || ++fHeaps > kMaxHeaps || len < 6 || !fVisited.insert({start, len}).second) return;
    if (start > fEnd || len > fEnd - start) return;
    std::uint8_t b[4];
    if (!ReadAt(start + len - 4, b, 4)) return;
    const std::uint64_t table = start + Get32(b, fBE);
    const std::uint64_t heapEnd = start + len;
    if (table >= heapEnd || heapEnd - table < 2) return;
    std::uint8_t c[2];
    if (!ReadAt(table, c, 2)) return;
    // Only records that lie inside the heap are read.
    const std::uint64_t fit = (heapEnd - table - 2) / 10;
    const std::uint64_t n = std::min<std::uint64_t>({Get16(c, fBE), kMaxTableRecords, fit});
    std::vector<std::uint8_t> recs(n * 10);
    if (n == 0 || !ReadAt(table + 2, recs.data(), recs.size())) return;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* p = recs.data() + i * 10;
      const std::uint16_t type = Get16(p, fBE);
      Record r;
      r.type = type & 0x3FFF;
      r.text = ((type >> 11) & 7) == 1;
      if ((type >> 14) == 1) {
        r.pos = table + 2 + i * 10 + 2;  // the value sits in the record itself
        r.size = 8;
      } else {
        r.size = Get32(p + 2, fBE);
        r.pos = start + Get32(p + 6, fBE);
        // A value at or past the end of the file ends the table.
        if (r.pos >= fEnd || r.size > fEnd - r.pos) break;
        if (IsNestedHeap(r.type)) {
          WalkHeap(r.pos, r.size, depth + 1, visit);
          continue;
        }
      }
      visit(r);
    }
  }

  TStream& fS;
  std::int64_t fBase;
  std::uint64_t fEnd;
  bool fBE;
  std::set<std::pair<std::uint64_t, std::uint64_t>> fVisited;
  int fHeaps = 0;
};

struct Header {
  bool bigEndian = false;
  std::uint64_t heapStart = 0, fileSize = 0;
};

// The header at the stream's position (restored): "II"/"MM", or "HEAPCCDR" alone (little-endian).
bool ReadHeader(TStream& s, Header& h) {
  const std::int64_t pos = s.GetPosition();
  const std::int64_t size = s.GetSize() - pos;
  std::uint8_t b[14];
  const bool got = size >= 14 && s.Read(b, 14) == 14;
  s.SetPosition(pos);
  if (!got) return false;
  if (b[0] == 'I' && b[1] == 'I') h.bigEndian = false;
  else if (b[0] == 'M' && b[1] == 'M') h.bigEndian = true;
  else if (std::memcmp(b + 6, "HEAPCCDR", 8) == 0) h.bigEndian = false;
  else return false;
  h.heapStart = Get32(b + 2, h.bigEndian);
  h.fileSize = static_cast<std::uint64_t>(size);
  return true;
}

// Width and height of the JPEG in the window, through the hub's parameter read; false when it is
// no readable JPEG.
bool JpegSize(TStream& s, std::int64_t start, std::uint64_t size, int& w, int& h) {
  TWindowStream win(s, start, static_cast<std::int64_t>(size));
  TImageIO io;
  io.ParamsFromStreamFormat(win, iofJPEG);
  if (io.Aborting() || io.Params().Width <= 0 || io.Params().Height <= 0) return false;
  w = io.Params().Width, h = io.Params().Height;
  return true;
}

bool LoadJpeg(TStream& s, std::int64_t start, std::uint64_t size, TPxBitmap& Dest) {
  TWindowStream win(s, start, static_cast<std::int64_t>(size));
  TImageIO io(&Dest);
  io.LoadFromStreamFormat(win, iofJPEG);
  if (io.Aborting() || Dest.IsEmpty()) return Dest.FreeImage(), false;
  return true;
}

// Remembers the JPEG record that wins by size: strictly smaller (or larger) in both dimensions
// than the best so far.
struct JpegChoice {
  explicit JpegChoice(bool Smallest) : smallest(Smallest) {}
  bool smallest;
  bool found = false;
  int w = 0, h = 0;
  std::int64_t start = 0;
  std::uint64_t size = 0;
  std::set<std::pair<std::int64_t, std::uint64_t>> seen;
  void Offer(TStream& s, std::int64_t at, std::uint64_t bytes) {
    if (seen.size() >= kMaxJpegRecords || !seen.insert({at, bytes}).second) return;
    int jw = 0, jh = 0;
    if (!JpegSize(s, at, bytes, jw, jh)) return;
    const bool better = !found || (smallest ? (jw < w && jh < h) : (jw > w && jh > h));
    if (better) found = true, w = jw, h = jh, start = at, size = bytes;
  }
};

}  // namespace

bool CRWIsHeader(TStream& Stream) {
  Header h;
  return ReadHeader(Stream, h);
}

bool CRWReadMetadata(TStream& Stream, TPxIOParams& P) {
  Header h;
  if (!ReadHeader(Stream, h)) return false;
  const std::int64_t base = Stream.GetPosition();
  HeapWalker walker(Stream, base, h.fileSize, h.bigEndian);
  JpegChoice thumb{true};
  struct Kept {
    std::uint16_t tag;
    std::vector<std::uint8_t> words;  // 16-bit values, little-endian
  };
  std::vector<Kept> kept;
  if (h.heapStart < h.fileSize) {
    walker.Walk(h.heapStart, h.fileSize - h.heapStart, [&](const Record& r) {
      switch (r.type) {
        case kDescription: P.EXIF_ImageDescription = walker.Text(r, 0); break;
        case kMakeModel: {
          std::uint64_t next = 0;
          P.EXIF_Make = walker.Text(r, 0, &next);
          P.EXIF_Model = walker.Text(r, next);
          break;
        }
        case kFirmware: P.EXIF_Software = walker.Text(r, 0); break;
        case kSettings4:
        case kSettings1: {
          // The record holds 16-bit values: its size in bytes over two of them.
          Kept k{static_cast<std::uint16_t>(r.type == kSettings4 ? 4 : 1), {}};
          const std::uint64_t bytes = r.size & ~std::uint64_t(1);
          if (bytes == 0 || bytes / 2 > 0xFFFF) break;
          k.words.resize(bytes);
          if (!walker.ReadAt(r.pos, k.words.data(), bytes)) break;
          if (walker.BigEndian())
            for (std::uint64_t i = 0; i < bytes; i += 2) std::swap(k.words[i], k.words[i + 1]);
          kept.push_back(std::move(k));
          break;
        }
        case kSensorSize: {
          std::uint8_t b[8];
          if (r.size < 8 || !walker.ReadAt(r.pos, b, 8)) break;
          P.SetEXIF_ExifImageWidth(static_cast<int>(Get32(b, walker.BigEndian()) & 0x7FFFFFFF));
          P.SetEXIF_ExifImageHeight(static_cast<int>(Get32(b + 4, walker.BigEndian()) & 0x7FFFFFFF));
          break;
        }
        case kJpegA:
        case kJpegB: thumb.Offer(Stream, walker.ValueStart(r), r.size); break;
        default: break;
      }
    });
  }
  P.EXIF_HasEXIFData = true;

  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  P.EXIF_Bitmap->FreeImage();
  if (thumb.found) LoadJpeg(Stream, thumb.start, thumb.size, *P.EXIF_Bitmap);

  // Maker note in the handler's form: count, 12-byte entries, then the values behind the table
  // (values of four bytes or less sit in the entry itself).
  auto& note = P.EXIF_MakerNote;
  note.Clear();
  if (!kept.empty()) {
    auto& d = note.MutableData();
    tiffbytes::Put16(d, static_cast<std::uint16_t>(kept.size()), false);
    std::uint64_t dataAt = 2 + 12 * kept.size();
    for (const auto& k : kept) {
      tiffbytes::Put16(d, k.tag, false);
      tiffbytes::Put16(d, 3, false);
      tiffbytes::Put32(d, static_cast<std::uint32_t>(k.words.size() / 2), false);
      if (k.words.size() <= 4) {
        std::uint8_t v[4] = {};
        std::memcpy(v, k.words.data(), k.words.size());
        d.insert(d.end(), v, v + 4);
      } else {
        tiffbytes::Put32(d, static_cast<std::uint32_t>(dataAt), false);
        dataAt += k.words.size();
      }
    }
    for (const auto& k : kept)
      if (k.words.size() > 4) d.insert(d.end(), k.words.begin(), k.words.end());
    note.Update();
  }
  Stream.SetPosition(base);
  return true;
}

bool RAWLoadEmbeddedJpeg(TPxBitmap& Bitmap, TStream& Stream) {
  Bitmap.FreeImage();
  Header h;
  if (!ReadHeader(Stream, h)) return false;
  const std::int64_t base = Stream.GetPosition();
  HeapWalker walker(Stream, base, h.fileSize, h.bigEndian);
  JpegChoice full{false};
  if (h.heapStart < h.fileSize)
    walker.Walk(h.heapStart, h.fileSize - h.heapStart, [&](const Record& r) {
      if (r.type == kJpegA || r.type == kJpegB) full.Offer(Stream, walker.ValueStart(r), r.size);
    });
  const bool ok = full.found && LoadJpeg(Stream, full.start, full.size, Bitmap);
  Stream.SetPosition(base);
  return ok;
}

}  // namespace pav
