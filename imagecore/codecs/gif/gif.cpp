/*
 * Reads, writes and edits GIF data. Reading walks the blocks through a buffered source, keeps the
 * control settings met before the wanted frame and decodes that frame into the bitmap and an
 * optional mask. Writing reduces a picture to palette indices in a Frame, then builds its blocks
 * in a byte buffer that goes to the stream in one write. Appending relies on a per-file memo of
 * the trailer's position, which the edits that rewrite a file drop. The LZW functions come from
 * the parameters or, failing that, from the global settings that registration fills.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/gif/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/codecs/gif/gif_lzw.h"
#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/file_memo.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/quantizer.h"
#include "platform/sysinfo.h"

namespace pav {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Table = std::array<TRGB, 256>;

// GIF stores numbers low byte first: the bytes 0x2C 0x01 give 44 + 256 = 300.
std::uint16_t rd16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
void put16(Bytes& o, unsigned v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}

void report(TProgressRec& p, int per) {
  if (p.fOnProgress) p.fOnProgress(p.Sender, per);
}

// Byte-wise reading over a read-ahead buffer; positions are those of the underlying stream.
class Src {
 public:
  // The size is taken once, here; skip, seek and atEnd all measure against it, so the stream must
  // not change length while a Src reads it.
  explicit Src(TStream& s) : fIn(s, 65536, false), fSize(fIn.GetSize()) {}
  // Gives -1 when no byte is left, which keeps the end of the data apart from a zero byte, the
  // terminator of a block.
  int byte() {
    std::uint8_t b;
    return fIn.Read(&b, 1) == 1 ? b : -1;
  }
  // One read of the stream may bring less than was asked for, so it repeats until n bytes are
  // there or a read brings nothing. A short count therefore means the end of the data or a failed
  // read.
  std::int64_t read(void* p, std::int64_t n) {
    std::int64_t got = 0;
    auto* d = static_cast<std::uint8_t*>(p);
    while (got < n) {
      const auto r = fIn.Read(d + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    return got;
  }
  // Appends up to n bytes to o; false when fewer were there.
  bool append(Bytes& o, std::int64_t n) {
    // Grows by n first and then cuts back to what arrived, so o ends in real bytes even when the
    // data is short.
    const auto at = o.size();
    o.resize(at + static_cast<std::size_t>(n));
    const auto got = read(o.data() + at, n);
    o.resize(at + static_cast<std::size_t>(got));
    return got == n;
  }
  // n may be negative: the extension walks use that to step back over bytes they have only looked
  // at. A target past the end stops at the end and gives false.
  bool skip(std::int64_t n) {
    const auto to = pos() + n;
    fIn.Seek(std::min(to, fSize), soBeginning);
    return to <= fSize;
  }
  std::int64_t pos() { return fIn.GetPosition(); }
  void seek(std::int64_t to) { fIn.Seek(std::min(to, fSize), soBeginning); }
  std::int64_t size() const { return fSize; }
  bool atEnd() { return pos() >= fSize; }

 private:
  TPxBufferedReadStream fIn;
  std::int64_t fSize;
};

// Sub-blocks up to and including the zero terminator, copied to o when given. False when the
// data ends first (what was there is copied).
bool blocks(Src& s, Bytes* o) {
  // The count bytes and the terminator are copied along with the data, so o keeps the framing of
  // the file: 03 a b c 00 adds five bytes.
  for (;;) {
    const int n = s.byte();
    if (n < 0) return false;
    if (o) o->push_back(static_cast<std::uint8_t>(n));
    if (n == 0) return true;
    if (!(o ? s.append(*o, n) : s.skip(n))) return false;
  }
}

// A colour table of 2 shl Bits entries read into b, g, r order.
bool readTable(Src& s, int entries, Table& t) {
  // Room for 256 entries of 3 bytes, the most tableEntries can give. Entries of t past the ones
  // read keep their value, so callers pass a zeroed table to have the rest black.
  std::uint8_t raw[768];
  if (s.read(raw, entries * 3) != entries * 3) return false;
  for (int i = 0; i < entries; ++i) t[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// The first 13 bytes as the file has them: signature and version in 0 to 5, screen width and
// height in 6 to 9, table flags in 10, background index in 11, pixel ratio in 12.
struct Header {
  std::uint8_t raw[13];
  int width() const { return rd16(raw + 6); }
  int height() const { return rd16(raw + 8); }
  bool hasTable() const { return raw[10] & 0x80; }
  // The low three bits hold the exponent less one: 0 gives 2 entries, 7 gives 256.
  int tableEntries() const { return 2 << (raw[10] & 7); }
};

// The version is not tested, so 87a and 89a files are both taken.
bool readHeader(Src& s, Header& h) { return s.read(h.raw, 13) == 13 && std::memcmp(h.raw, "GIF", 3) == 0; }

// Header forced to 89a (optionally with a new screen size) followed by the global table as far
// as the data holds it.
void copyHeader(Src& s, const Header& h, Bytes& o, int w, int hgt) {
  o.insert(o.end(), h.raw, h.raw + 13);
  // The places count back from the end of the 13 bytes just added: size - 10 is header byte 3,
  // where the version starts, and size - 7 is byte 6, the low byte of the screen width. Control
  // extensions belong to 89a, hence the forced version.
  std::memcpy(o.data() + o.size() - 10, "89a", 3);
  o[o.size() - 7] = static_cast<std::uint8_t>(w), o[o.size() - 6] = static_cast<std::uint8_t>(w >> 8);
  o[o.size() - 5] = static_cast<std::uint8_t>(hgt), o[o.size() - 4] = static_cast<std::uint8_t>(hgt >> 8);
  if (h.hasTable()) s.append(o, h.tableEntries() * 3);
}

// A function set in the parameters goes before the global default. The result is null when neither
// is set, so callers test it before the call.
TGIFLZWDecompFunc decoderOf(const TPxIOParams& p) {
  return p.GIF_LZWDecompFunc ? p.GIF_LZWDecompFunc : GlobalSettingsInstance().DefGIF_LZWDECOMPFUNC;
}
TGIFLZWCompFunc encoderOf(const TPxIOParams& p) {
  return p.GIF_LZWCompFunc ? p.GIF_LZWCompFunc : GlobalSettingsInstance().DefGIF_LZWCOMPFUNC;
}

// Fewer than 128 rows run as one band; from there on there is one band per logical core, up to 8.
int bands(int rows) { return rows < 128 ? 1 : std::clamp(platform::logical_cores(), 1, 8); }

// ---- the frame a writer encodes ----
struct Frame {
  // colors counts the entries that picture colours may use. With alpha it is one less than 1 <<
  // bits, and the index it leaves over, equal to colors, marks transparent pixels: 8 bits give 255
  // colours and the index 255.
  int width = 0, height = 0, bits = 1, colors = 2;
  bool alpha = false;
  Table table{};
  Bytes index;
  int transparent = 0, background = 0;
};

// Chooses the image and its bits as the writers do and fills the index buffer. Insert: a
// 1-bit request for a many-coloured image keeps the image at 8 bits.
bool buildFrame(TPxBitmap& Source, TPxIOParams& P, bool Insert, Frame& f, std::string& err) {
  const int w = Source.GetWidth(), h = Source.GetHeight();
  if (w < 1 || h < 1 || w > 65535 || h > 65535) {
    err = "a GIF frame holds 1 to 65535 pixels a side";
    return false;
  }
  f.width = w, f.height = h;
  f.bits = std::clamp(P.BitsPerSample, 1, 8);
  f.alpha = Source.GetHasAlphaChannel();
  // img is the picture in use and own keeps a converted copy alive. Each conversion below has to
  // finish reading img before own is replaced, since img may point into own.
  TPxBitmap* img = &Source;
  std::unique_ptr<TPxBitmap> own;
  const auto fmt = Source.GetPixelFormat();
  // The index loops below know 1-bit, palette and 24-bit rows only; other formats become 24-bit
  // here.
  if (fmt != px1g && fmt != px8p && fmt != px24RGB) {
    own = TPxBitmap::CreateSized(w, h, px24RGB);
    own->CopyAndConvertFormat(&Source);
    img = own.get();
  }
  if (f.bits == 1 && img->GetPixelFormat() != px1g) {
    TRGB c1, c2;
    auto two = PxBitmapTo1BitIfTwoColors(img, c1, c2);
    if (two) {
      own = std::move(two), img = own.get();
    } else if (Insert) {
      f.bits = 8;
    } else {
      auto bw = TPxBitmap::CreateSized(w, h, px1g);
      bw->CopyAndConvertFormat(img);
      own = std::move(bw), img = own.get();
    }
  }
  // After this step a 1-bit picture can only stand with f.bits at 1, so the 1-bit branch further
  // down needs no quantizer.
  if (f.bits > 1 && img->GetPixelFormat() == px1g) {
    auto c = TPxBitmap::CreateSized(w, h, px24RGB);
    c->CopyAndConvertFormat(img);
    own = std::move(c), img = own.get();
  }
  // Two colours and a transparent one need two bits: with one, opaque white would vanish.
  if (f.alpha && f.bits == 1) f.bits = 2;
  // With alpha one index is set aside: 2 bits give 4 indices, of which 0 to 2 are colours and 3 is
  // transparent. The flag is set in the caller's parameters, because putControl takes it from
  // there.
  f.colors = 1 << f.bits;
  if (f.alpha) --f.colors, P.GIF_FlagTranspColor = true;
  f.index.assign(static_cast<std::size_t>(w) * h, 0);
  TPxBitmap* alpha = f.alpha ? Source.GetAlphaChannel() : nullptr;
  const int c = f.colors;
  if (img->GetPixelFormat() == px1g) {
    f.table[0] = TRGB{0, 0, 0}, f.table[1] = TRGB{255, 255, 255};
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = img->GetScanLine(y);
      std::uint8_t* out = &f.index[static_cast<std::size_t>(y) * w];
      for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
      // A GIF pixel is either shown or not, so whatever is less than fully opaque becomes
      // transparent: alpha 254 goes the same way as alpha 0.
      if (alpha) {
        const std::uint8_t* a = alpha->GetScanLine(y);
        for (int x = 0; x < w; ++x)
          if (a[x] < 255) out[x] = static_cast<std::uint8_t>(c);
      }
    }
    // Only entries 0 and 1 are filled, so both lookups search two entries even when f.colors is 3.
    f.transparent = f.alpha ? c : PxFindNearestPaletteColor(f.table.data(), 2, P.GIF_TranspColor);
    f.background = PxFindNearestPaletteColor(f.table.data(), 2, P.GIF_Background);
    return true;
  }
  // The quantizer is given c rather than 1 << f.bits, so that the index set aside for transparent
  // pixels is not counted as room for a colour.
  TPxQuantizer q(img, f.table.data(), c);
  const bool pal = img->GetPixelFormat() == px8p;
  std::vector<std::uint8_t*> rows(h), arows(h, nullptr);
  // Row and palette pointers are fetched before the bands run, so the bands work on plain memory,
  // and each writes only its own rows of the index.
  for (int y = 0; y < h; ++y) rows[y] = img->GetScanLine(y), arows[y] = alpha ? alpha->GetScanLine(y) : nullptr;
  TRGB* palette = pal ? img->GetPaletteBuffer() : nullptr;
  PxRunBands(h, bands(h), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) {
      std::uint8_t* out = &f.index[static_cast<std::size_t>(y) * w];
      const std::uint8_t* a = arows[y];
      if (pal) {
        for (int x = 0; x < w; ++x) {
          const int i = rows[y][x];
          // An index below c is kept as it stands. One at or above c has no entry in the frame's
          // table and is matched by its colour: with alpha at 8 bits, palette index 255 has to
          // move, because 255 now means transparent.
          out[x] = static_cast<std::uint8_t>(i < c ? i : q.GetRGBIndex(palette[i]));
        }
      } else {
        const TRGB* px = reinterpret_cast<const TRGB*>(rows[y]);
        for (int x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(q.GetRGBIndex(px[x]));
      }
      if (a)
        for (int x = 0; x < w; ++x)
          if (a[x] < 255) out[x] = static_cast<std::uint8_t>(c);
    }
  });
  // Without alpha the index is the match for GIF_TranspColor. It is written in either case; the
  // flag in the control extension decides whether it has any effect.
  if (f.alpha)
    f.transparent = c;
  else
    f.transparent = pal ? PxFindNearestPaletteColor(f.table.data(), c, P.GIF_TranspColor) : q.GetRGBIndex(P.GIF_TranspColor);
  f.background = pal ? PxFindNearestPaletteColor(f.table.data(), c, P.GIF_Background) : q.GetRGBIndex(P.GIF_Background);
  return true;
}

void putTable(Bytes& o, const Frame& f) {
  // The table's size in the file is a power of two, so the slot set aside for transparency is
  // still written, as black: 3 bits with alpha give 7 colours and 8 entries, 24 bytes.
  for (int i = 0; i < (1 << f.bits); ++i) {
    const TRGB t = i < f.colors ? f.table[i] : TRGB{0, 0, 0};
    o.push_back(t.r), o.push_back(t.g), o.push_back(t.b);
  }
}

void putControl(Bytes& o, const Frame& f, const TPxIOParams& P) {
  // After introducer, label and the data size of 4 comes the packed byte: bit 0 is the
  // transparency flag, bits 2 to 4 the disposal. Flag set and action 2 give 1 | 8 = 9. The delay
  // that follows is in hundredths of a second.
  const std::uint8_t head[] = {0x21, 0xF9, 0x04,
                               static_cast<std::uint8_t>((P.GIF_FlagTranspColor ? 1 : 0) | (P.GIF_Action & 7) << 2)};
  o.insert(o.end(), head, head + 4);
  put16(o, static_cast<unsigned>(std::clamp(P.GIF_DelayTime, 0, 65535)));
  o.push_back(static_cast<std::uint8_t>(f.transparent));
  o.push_back(0);
}

// Descriptor, optional local table and the coded data of a frame.
bool putImage(Bytes& o, const Frame& f, const TPxIOParams& P, bool LocalTable) {
  // The encoder is looked up before a byte is added, so false leaves o as it was.
  const auto enc = encoderOf(P);
  if (!enc) return false;
  o.push_back(0x2C);
  put16(o, static_cast<unsigned>(std::clamp(P.GIF_XPos, 0, 65535)));
  put16(o, static_cast<unsigned>(std::clamp(P.GIF_YPos, 0, 65535)));
  put16(o, static_cast<unsigned>(f.width));
  put16(o, static_cast<unsigned>(f.height));
  std::uint8_t packed = P.GIF_Interlaced ? 0x40 : 0;
  // Bit 7 announces a local table and the low bits hold its size: 8 bits give 0x87. Without one
  // the frame relies on the global table, which the caller must have written from the same Frame.
  if (LocalTable) packed |= static_cast<std::uint8_t>(0x80 | (f.bits - 1));
  o.push_back(packed);
  if (LocalTable) putTable(o, f);
  enc(o, f.height, f.width, P.GIF_Interlaced, f.index, f.bits);
  return true;
}

// ---- insertion ----
int insertCore(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& P, TProgressRec& Progress, std::string& err) {
  // Builds the whole new file in out and writes it only when it is complete, so a failure or an
  // abort during the walk leaves the file's bytes as they were. The result is the number of frames
  // walked, plus the new one if it went in.
  bool localAbort = false;
  TProgressRec pr = Progress;
  // The copy gets a local flag when the caller gave none, so fail and the stream write have one to
  // raise.
  if (!pr.Aborting) pr.Aborting = &localAbort;
  auto fail = [&](const std::string& why) {
    // The first reason is kept, so a more exact text from buildFrame is not replaced by a later
    // one.
    if (err.empty()) err = why;
    *pr.Aborting = true;
  };
  report(pr, 0);
  if (pr.Aborted()) return 0;
  const auto start = Stream.GetPosition();
  int target = P.GIF_ImageIndex();
  Bytes out;
  int frames = 0;
  bool inserted = false;
  {
    // The source lives in this block only, so its read-ahead is gone before the same stream is
    // positioned and written below.
    Src s(Stream);
    Header h;
    if (!readHeader(s, h)) return 0;
    copyHeader(s, h, out, h.width(), h.height());
    Frame f;
    if (!buildFrame(Bitmap, P, true, f, err)) {
      fail(err);
      return 0;
    }
    report(pr, 30);
    if (pr.Aborted()) return 0;
    // Control extension, descriptor, local table and data are coded before the walk, which then
    // only has to find the place to splice them in. The local table keeps the new frame
    // independent of the file's global colours.
    Bytes frame;
    putControl(frame, f, P);
    if (!putImage(frame, f, P, true)) {
      fail("no GIF LZW encoder is installed");
      return 0;
    }
    auto insert = [&] {
      out.insert(out.end(), frame.begin(), frame.end());
      inserted = true;
      ++frames;
    };
    for (;;) {
      int b = s.byte();
      // Data that ends without a trailer is handled as if the trailer stood there, so the
      // rewritten file gets one.
      if (b < 0) b = 0x3B;
      if (b == 0x21) {
        const int label = s.byte();
        if (label < 0) b = 0x3B;
        else {
          // This serves target 0: the new frame goes in ahead of the first image's control
          // extension, since behind it the extension would apply to the new frame instead.
          if (label == 0xF9 && !inserted && frames == target) insert();
          out.push_back(0x21), out.push_back(static_cast<std::uint8_t>(label));
          blocks(s, &out);
          continue;
        }
      }
      if (b == 0x2C) {
        out.push_back(0x2C);
        // Kept as an offset, not a pointer, because the append may move the buffer. Of the nine
        // bytes the last, at + 8, holds the table flags.
        const auto at = out.size();
        if (!s.append(out, 9)) return fail("the GIF data is cut short"), frames;
        const std::uint8_t packed = out[at + 8];
        if ((packed & 0x80) && !s.append(out, (2 << (packed & 7)) * 3)) return fail("the GIF data is cut short"), frames;
        const int cs = s.byte();
        if (cs < 0) return fail("the GIF data is cut short"), frames;
        out.push_back(static_cast<std::uint8_t>(cs));
        if (!blocks(s, &out)) return fail("the GIF data is cut short"), frames;
        ++frames;
        // A target of 1 or more is met here, right after the image that brings the count up to it:
        // target 2 goes in behind the second image, ahead of the extensions of the third.
        if (!inserted && frames == target) {
          report(pr, 70);
          if (pr.Aborted()) return frames;
          insert();
        }
        continue;
      }
      if (b == 0x3B) {
        // Reached with a match only when the target is 0 and the file holds no image.
        if (!inserted && frames == target) insert();
        out.push_back(0x3B);
        break;
      }
      // any other byte is dropped
    }
  }
  if (!inserted) {
    fail(target == 0 ? "frame 0 has no graphic control extension to insert before"
                     : "frame index " + std::to_string(target) + " is beyond the " + std::to_string(frames) + " frames");
    return frames;
  }
  Stream.SetPosition(start);
  PxSafeStreamWrite(Stream, pr.Aborting, out.data(), static_cast<std::int64_t>(out.size()));
  if (pr.Aborted()) {
    fail("the GIF file cannot be rewritten");
    return frames;
  }
  // Stray bytes and whatever follows the trailer are not copied, so the result can be shorter than
  // the old data; setting the size cuts off the rest.
  Stream.SetSize(start + static_cast<std::int64_t>(out.size()));
  report(pr, 100);
  return frames;
}

// Count (Out null) or copy without frame Index. Complete: the walk reached the trailer or the
// end of the data between blocks, whose position goes to EndAt when given.
int walkFrames(TStream& Stream, int Index, Bytes* Out, bool& Complete, std::int64_t* EndAt = nullptr) {
  // Stays false on each early return below, so a caller can tell a cut frame from a proper end and
  // leave the file alone. An Index of -1 matches no frame and gives the plain count.
  Complete = false;
  Src s(Stream);
  Header h;
  if (!readHeader(s, h)) return 0;
  if (Out) copyHeader(s, h, *Out, h.width(), h.height());
  else if (h.hasTable()) s.skip(h.tableEntries() * 3);
  // k numbers the images as the file has them, kept counts the whole ones other than Index:
  // leaving out frame 1 of 3 ends with k = 3 and kept = 2.
  int k = 0, kept = 0;
  for (;;) {
    const int b = s.byte();
    if (b < 0 || b == 0x3B) {
      if (Out) Out->push_back(0x3B);
      // The position is stepped back over the trailer byte just read, so an appended frame
      // overwrites it. Without a trailer the end of the data takes its place.
      if (EndAt) *EndAt = b < 0 ? s.pos() : s.pos() - 1;
      Complete = true;
      return kept;
    }
    if (b == 0x2C) {
      // A null o sends the left-out frame through the same steps with its bytes skipped instead of
      // copied.
      Bytes* o = k != Index ? Out : nullptr;
      std::uint8_t d[9];
      if (s.read(d, 9) != 9) return kept;
      if (o) o->push_back(0x2C), o->insert(o->end(), d, d + 9);
      if (d[8] & 0x80) {
        const int n = (2 << (d[8] & 7)) * 3;
        if (!(o ? s.append(*o, n) : s.skip(n))) return kept;
      }
      const int cs = s.byte();
      if (cs < 0) return kept;
      if (o) o->push_back(static_cast<std::uint8_t>(cs));
      if (!blocks(s, o)) {
        if (k != Index) return kept;  // a truncated kept frame ends the walk
      } else if (k != Index) {
        ++kept;
      }
      ++k;
    } else if (b == 0x21) {
      const int label = s.byte();
      // The next read finds the end as well, and the walk then closes through the trailer branch.
      if (label < 0) continue;
      // k already names the image still to come, so a control extension met now belongs to it and
      // goes with it. Other extensions stay, even next to the left-out frame.
      Bytes* o = (label == 0xF9 && k == Index) ? nullptr : Out;
      if (o) o->push_back(0x21), o->push_back(static_cast<std::uint8_t>(label));
      blocks(s, o);
    }
  }
}

// Where the frames of the GIF at a stream position end: its trailer and the frames before it.
struct FramesEnd {
  // A position in the stream, not an offset from the start of the GIF.
  std::int64_t Trailer = 0;
  int Frames = 0;
};

// Kept per file, so that the next frame appended to the same GIF needs no walk.
TPxFileMemo<std::int64_t, FramesEnd>& endMemory() {
  static TPxFileMemo<std::int64_t, FramesEnd> m;
  return m;
}

bool findEnd(TStream& Stream, std::int64_t Start, FramesEnd& End) {
  // A hit leaves the stream's position alone while a walk moves it, so callers set the position
  // themselves afterwards. False means that the walk met a cut frame or no GIF header, and End
  // must then not be used for appending.
  if (auto e = endMemory().Find(Stream, Start)) return End = *e, true;
  Stream.SetPosition(Start);
  bool complete = false;
  End.Frames = walkFrames(Stream, -1, nullptr, complete, &End.Trailer);
  return complete;
}

// Appends a frame at the trailer: nothing before it is read or written again.
bool appendFrame(TStream& Stream, FramesEnd& End, TPxBitmap& Bitmap, TPxIOParams& P, TProgressRec& Progress,
                 std::string& err) {
  Frame f;
  if (!buildFrame(Bitmap, P, true, f, err)) return false;
  Bytes frame;
  putControl(frame, f, P);
  if (!putImage(frame, f, P, true)) return err = "no GIF LZW encoder is installed", false;
  // The new data carries its own trailer, as the write starts on top of the old one.
  frame.push_back(0x3B);
  Stream.SetPosition(End.Trailer);
  PxSafeStreamWrite(Stream, Progress.Aborting, frame.data(), static_cast<std::int64_t>(frame.size()));
  if (Progress.Aborted()) return err = "the GIF frame cannot be written", false;
  Stream.SetSize(End.Trailer + static_cast<std::int64_t>(frame.size()));
  // The trailer is the last byte written: an old trailer at 1000 and 201 new bytes put it at 1200.
  // End changes only once the write has succeeded.
  End.Trailer += static_cast<std::int64_t>(frame.size()) - 1;
  ++End.Frames;
  return true;
}

// The header's version forced to 89a and its logical screen grown to at least Width x Height,
// in place: the 13 header bytes have fixed places, so nothing else moves.
bool patchHeader(TStream& Stream, std::int64_t start, const Header& h, int Width, int Height) {
  std::uint8_t head[7];
  std::memcpy(head, "89a", 3);
  // The screen can grow but not shrink: 300 asked for a file of 640 keeps 640. The clamp keeps the
  // result within the two bytes of the field.
  const int w = std::clamp(std::max(Width, h.width()), 0, 65535), hgt = std::clamp(std::max(Height, h.height()), 0, 65535);
  head[3] = static_cast<std::uint8_t>(w), head[4] = static_cast<std::uint8_t>(w >> 8);
  head[5] = static_cast<std::uint8_t>(hgt), head[6] = static_cast<std::uint8_t>(hgt >> 8);
  bool aborting = false;
  // Seven bytes from offset 3: the version, then width and height with the low byte first.
  Stream.SetPosition(start + 3);
  PxSafeStreamWrite(Stream, &aborting, head, 7);
  return !aborting;
}

// The screen update after an insertion. The loop extension stays as the file has it (or
// without one): looping is the caller's choice, made once with GIFUpdateHeaderAndLoop.
bool updateScreen(TStream& Stream, int Width, int Height) {
  // The stream must stand at the GIF's first byte. The source is closed again before patchHeader
  // writes to the same stream.
  const auto start = Stream.GetPosition();
  Header h;
  {
    Src s(Stream);
    if (!readHeader(s, h)) return false;
  }
  return patchHeader(Stream, start, h, Width, Height);
}

// The header and loop update done in place: possible when the one NETSCAPE2.0 loop extension
// before the first image comes right after the global colour table in its usual form, which is
// how the rewrite leaves it. False, with nothing written, otherwise.
bool updateHeaderInPlace(TStream& Stream, int LoopCount, int Width, int Height) {
  const auto start = Stream.GetPosition();
  std::int64_t loopAt = -1;
  Header h;
  {
    Src s(Stream);
    if (!readHeader(s, h)) return false;
    if (h.hasTable() && !s.skip(h.tableEntries() * 3)) return false;
    // Walks the extensions ahead of the first image. first holds only for the one directly behind
    // the colour table, so a loop extension found later, or a second one, ends in false and leaves
    // the work to the rewrite.
    for (bool first = true;; first = false) {
      const auto at = s.pos();
      if (s.byte() != 0x21) break;
      const int label = s.byte();
      // The 15 bytes are the size 11, the 11 letters, the sub-block's size 3, its id 1 and the low
      // byte of the count. The two bytes read after them are the high byte and the terminator.
      std::uint8_t app[15] = {};
      if (label == 0xFF && s.read(app, 15) == 15 && app[0] == 11 && std::memcmp(app + 1, "NETSCAPE2.0", 11) == 0) {
        if (!first || app[12] != 3 || app[13] != 1 || s.byte() < 0 || s.byte() != 0) return false;
        // Two bytes of introducer and label and 14 more come before the count, hence 16.
        loopAt = at + 16;
        continue;
      }
      // Not a loop extension: goes back to the byte behind the label, so that blocks starts on the
      // first count byte and not in the middle of the data.
      s.skip(at + 2 - s.pos());
      if (label < 0 || !blocks(s, nullptr)) return false;
    }
  }
  // The writes start here, after the whole run of extensions has been checked.
  if (loopAt < 0 || !patchHeader(Stream, start, h, Width, Height)) return false;
  const int loop = std::clamp(LoopCount, 0, 65535);
  const std::uint8_t count[2] = {static_cast<std::uint8_t>(loop), static_cast<std::uint8_t>(loop >> 8)};
  bool aborting = false;
  Stream.SetPosition(loopAt);
  PxSafeStreamWrite(Stream, &aborting, count, 2);
  return !aborting;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

std::uint64_t GIFMostPixels(std::uint64_t DataBits, int MinCodeSize) {
  // The k-th code after a clear names a string of at most k pixels (each new table entry is an
  // older one plus a pixel), and codes widen as the table grows: counted at the narrowest width
  // they can have, the bound is never below what a decoder can produce.
  const int cs = std::clamp(MinCodeSize, 1, 11);
  // Twelve bits at code size 2: two 3-bit codes give 1 + 2 pixels, the table reaches 8 and codes
  // widen to 4 bits, a third code gives 3 more, and the 2 bits left hold no code, so the answer is
  // 6.
  std::uint64_t pixels = 0, len = 1, bits = DataBits;
  int width = cs + 1, table = (1 << cs) + 2;
  while (table < 4096 && bits >= std::uint64_t(width)) {
    bits -= width, pixels += len++;
    if (++table == (1 << width) && width < 12) ++width;
  }
  // Once the table is full at 4096 entries strings grow no longer, so each further code counts at
  // the greatest length. If the bits ran out first, this term is zero.
  return pixels + bits / std::uint64_t(width) * len;
}

// One loop serves every read: other frames are stepped over, the wanted one is decoded, and the
// walk goes on to count the rest and gather comments unless the cursor already knows them. A
// wanted index beyond the last frame leaves the bitmap unfilled and still sets the count.
void GIFReadImageStream(TPxReadContext& ctx, GIFCursor* Cursor) {
  auto& P = ctx.Params;
  ctx.PageCount = 0;
  report(ctx.Progress, 0);
  if (ctx.Aborted()) return;
  Src s(ctx.Stream);
  // All zero stands for a frame without a control extension: no transparency, no delay, no
  // disposal.
  std::uint8_t gce[4] = {0, 0, 0, 0};  // packed, delay (2), transparent index
  const int wanted = P.GIF_ImageIndex();
  Header h;
  if (!readHeader(s, h)) return ctx.Fail("not a GIF file");
  P.GIF_Version.assign(reinterpret_cast<const char*>(h.raw), 6);
  P.GIF_WinWidth = h.width(), P.GIF_WinHeight = h.height();
  P.GIF_Ratio = h.raw[12];
  const auto& gs = GlobalSettingsInstance();
  P.SetDpiX(gs.DefaultDPIX), P.SetDpiY(gs.DefaultDPIY);
  P.SamplesPerPixel = 1;
  Table global{};
  const int globalEntries = h.hasTable() ? h.tableEntries() : 0;
  if (globalEntries && !readTable(s, globalEntries, global)) return ctx.Fail("the colour table is cut short");
  // An index outside the table names no colour and is ignored.
  P.GIF_Background = h.raw[11] < globalEntries ? global[h.raw[11]] : TRGB{0, 0, 0};
  if (s.atEnd()) return ctx.Fail("the file holds no image");

  int frame = 0;
  // A negative Pos marks a cursor that no read has filled yet.
  const bool fromStart = !Cursor || Cursor->Pos < 0;
  // The frame count and the comments are known once a read has walked the whole file: a read
  // that goes on from the cursor stops after its frame.
  const bool known = Cursor && Cursor->Count >= 0 && !fromStart;
  // The cursor helps only forwards. Standing at frame 5 it reaches frame 7 over two images; for
  // frame 2 the walk starts again behind the global table, where the source already is.
  if (Cursor && !fromStart && Cursor->Frame <= wanted) {
    s.seek(Cursor->Pos);
    frame = Cursor->Frame;
  }
  while (!ctx.Aborted()) {
    if (known && frame > wanted) break;
    int b = s.byte();
    if (b < 0 || b == 0x3B) break;
    if (b == 0x21) {
      const int label = s.byte();
      if (label < 0) break;
      if (label == 0xF9 && frame == wanted) {
        // The size byte is normally 4. With a larger one the surplus is skipped, and blocks then
        // takes the terminator.
        const int size = s.byte();
        std::uint8_t g[4] = {0, 0, 0, 0};
        s.read(g, 4);
        std::memcpy(gce, g, 4);
        if (size > 4) s.skip(size - 4);
        blocks(s, nullptr);
      } else if (label == 0xFE) {
        for (;;) {
          // Each sub-block becomes one entry of GIF_Comments, cut at its first zero byte; the
          // writer likewise gives each entry a sub-block of its own. At most 255 bytes come, so
          // text has room for them.
          const int n = s.byte();
          if (n <= 0) break;
          char text[256];
          const auto got = s.read(text, n);
          const std::string t(text, strnlen(text, static_cast<std::size_t>(got)));
          if (!t.empty()) P.GIF_Comments.push_back(t);
          if (got < n) break;
        }
      } else {
        blocks(s, nullptr);
      }
      continue;
    }
    if (b != 0x2C) continue;  // stray bytes between blocks

    std::uint8_t d[9];
    if (s.read(d, 9) != 9) {
      // Damage in a frame other than the wanted one only ends the walk, and the count then covers
      // the frames before it.
      if (frame == wanted) ctx.Fail("the frame descriptor is cut short");
      break;
    }
    Table local{};
    const bool hasLocal = d[8] & 0x80;
    const int localEntries = hasLocal ? 2 << (d[8] & 7) : 0;
    if (hasLocal && !readTable(s, localEntries, local)) {
      if (frame == wanted) ctx.Fail("the colour table is cut short");
      break;
    }
    if (frame != wanted) {
      // This is the LZW code size, which comes before the sub-blocks; blocks would take it for a
      // count.
      s.byte();
      blocks(s, nullptr);
      ++frame;
      continue;
    }

    report(ctx.Progress, 30);
    if (ctx.Aborted()) break;
    const Table& table = hasLocal ? local : global;
    const int entries = hasLocal ? localEntries : globalEntries;
    // Colour table bits + 1, kept to the 1..8 a GIF can hold before they size anything.
    const int bits = std::clamp((hasLocal ? d[8] & 7 : h.raw[10] & 7) + 1, 1, 8);
    bool transparent = gce[0] & 1;
    const int tIndex = gce[3];
    if (transparent && tIndex >= entries) transparent = false;  // names no colour: ignored
    // Within bounds for any byte value, as the table has 256 places; those the file does not fill
    // are black.
    P.GIF_TranspColor = table[tIndex];
    P.GIF_XPos = rd16(d), P.GIF_YPos = rd16(d + 2);
    const int w = rd16(d + 4), hgt = rd16(d + 6);
    P.Width = P.OriginalWidth = w;
    P.Height = P.OriginalHeight = hgt;
    P.GIF_DelayTime = rd16(gce + 1);
    P.GIF_FlagTranspColor = transparent;
    const int disposal = (gce[0] >> 2) & 7;
    // Disposal values 4 to 7 are read as ioGIF_None.
    P.GIF_Action = disposal <= 3 ? static_cast<TPxGIFAction>(disposal) : ioGIF_None;
    const bool interlaced = d[8] & 0x40;
    P.GIF_Interlaced = interlaced;
    P.SetColorMap(table.data(), 1 << bits);
    P.BitsPerSample = bits;

    // The parameters are filled by now, which is all such a read wants. The walk goes on for the
    // count, and the cursor's position stays where it was.
    if (ctx.Preview || !ctx.Bitmap) {
      s.byte();
      blocks(s, nullptr);
      ++frame;
      continue;
    }
    std::string why;
    if (!PxCheckImageSize(w, hgt, 8, &why)) return ctx.Fail(why);
    Bytes data;
    const int cs = s.byte();
    if (cs < 0) return ctx.Fail("the image data is missing");
    // data begins with the code size and goes on with the sub-blocks, count bytes included. The
    // size check leaves out the first byte and counts the others as coded bits, which can only
    // raise the bound.
    data.push_back(static_cast<std::uint8_t>(cs));
    const bool whole = blocks(s, &data);
    // A frame larger than its data could ever fill is not allocated.
    if (static_cast<std::uint64_t>(w) * hgt > GIFMostPixels(static_cast<std::uint64_t>(data.size() - 1) * 8, cs))
      return ctx.Fail("the frame is larger than its image data can describe");
    Bytes index;
    try {
      index.assign(static_cast<std::size_t>(w) * hgt, 0);
    } catch (const std::bad_alloc&) {
      return ctx.Fail("not enough memory for the frame's pixels");
    }
    const auto dec = decoderOf(P);
    if (!dec) return ctx.Fail("no GIF LZW decoder is installed");
    std::size_t pos = 0;
    if (!dec(data, pos, hgt, w, interlaced, index)) return ctx.Fail("the image data cannot be decoded");
    // Cut data that still decodes gives a picture marked as incomplete, not a failure.
    if (!whole) ctx.Incomplete("the GIF image data is cut short");
    report(ctx.Progress, 70);
    if (ctx.Aborted()) break;

    // Only black at 0 and white at 1 fit a 1-bit bitmap. The reverse order, or two other colours,
    // takes the palette form when native formats are allowed and 24 bits otherwise.
    const bool bw = bits == 1 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
    const TPxPixelFormat fmt = bw ? px1g : P.IsNativePixelFormat ? px8p : px24RGB;
    if (!ctx.Bitmap->Allocate(w, hgt, fmt)) return ctx.Fail("not enough memory for the image");
    if (transparent && !ctx.IgnoreAlpha) {
      auto mask = TPxBitmap::CreateSized(w, hgt, px8g);
      bool any = false;
      for (int y = 0; y < hgt; ++y) {
        std::uint8_t* m = mask->GetScanLine(y);
        const std::uint8_t* in = &index[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
          m[x] = in[x] == tIndex ? 0 : 255;
          any |= in[x] == tIndex;
        }
      }
      if (any) ctx.Mask = std::move(mask);  // a transparent index nobody uses shows nothing
    }
    if (fmt == px8p) {
      // All 256 entries are set although only 1 << bits count as used, so an index beyond the
      // file's table still finds a defined colour, black.
      for (int i = 0; i < 256; ++i) ctx.Bitmap->SetPalette(i, table[i]);
      ctx.Bitmap->SetPaletteUsed(1 << bits);
    }
    std::vector<std::uint8_t*> rows(hgt);
    for (int y = 0; y < hgt; ++y) rows[y] = ctx.Bitmap->GetScanLine(y);
    PxRunBands(hgt, bands(hgt), [&](int first, int count, int) {
      for (int y = first; y < first + count; ++y) {
        const std::uint8_t* in = &index[static_cast<std::size_t>(y) * w];
        std::uint8_t* out = rows[y];
        if (fmt == px1g) {
          // The loop only sets bits, so the row has to start at zero.
          std::memset(out, 0, static_cast<std::size_t>((w + 7) / 8));
          for (int x = 0; x < w; ++x)
            if (in[x] & 1) out[x >> 3] |= PxBitMask[x & 7];
        } else if (fmt == px8p) {
          std::memcpy(out, in, static_cast<std::size_t>(w));
        } else {
          TRGB* px = reinterpret_cast<TRGB*>(out);
          for (int x = 0; x < w; ++x) px[x] = table[in[x]];
        }
      }
    });
    ++frame;
    // Saved behind the frame's last sub-block, so a later read starts early enough to meet the
    // next frame's control extension.
    if (Cursor) Cursor->Pos = s.pos(), Cursor->Frame = frame;
  }
  // A read that stopped early has seen only part of the frames and comments, so both come from the
  // cursor.
  if (known) {
    frame = Cursor->Count;
    P.GIF_Comments = Cursor->Comments;
  } else if (Cursor && fromStart && !ctx.Aborted()) {
    // Stored only by a walk that began at the first block and was not aborted; any other would
    // record too few frames.
    Cursor->Count = frame;
    Cursor->Comments = P.GIF_Comments;
  }
  P.SetGIF_ImageCount(frame);
  ctx.PageCount = frame;
  if (!ctx.Aborted()) report(ctx.Progress, 100);
}

bool GIFTryImageStream(TStream& Stream) {
  std::uint8_t h[3];
  return Stream.Read(h, 3) == 3 && std::memcmp(h, "GIF", 3) == 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

void GIFWriteImageStream(TPxWriteContext& ctx) {
  if (ctx.InsertMode) {
    // The logical screen grows to hold the new frame at its position.
    auto& P = ctx.Params;
    // A frame 300 wide at x 50 asks for a screen of 350. The file's own size is taken into account
    // later, in patchHeader.
    P.GIF_WinWidth = std::max(P.GIF_WinWidth, ctx.Bitmap.GetWidth() + P.GIF_XPos);
    P.GIF_WinHeight = std::max(P.GIF_WinHeight, ctx.Bitmap.GetHeight() + P.GIF_YPos);
    const auto start = ctx.Stream.GetPosition();
    std::string err;
    // A frame that goes last is appended at the trailer; one that goes before others needs the
    // file rewritten from the header on.
    FramesEnd end;
    // findEnd has to run first, as it fills end. With 3 frames in the file, index 3 appends and
    // index 1 rewrites; a file whose walk was cut short takes the rewrite too.
    const bool append = findEnd(ctx.Stream, start, end) && P.GIF_ImageIndex() == end.Frames;
    if (append) {
      if (!appendFrame(ctx.Stream, end, ctx.Bitmap, P, ctx.Progress, err)) {
        // A failed write may have changed the file already, so the remembered trailer no longer
        // counts.
        endMemory().Forget(ctx.Stream);
        return ctx.Fail(err.empty() ? "the frame cannot be inserted" : err);
      }
      ctx.Result = end.Frames;
    } else {
      // The rewrite moves the trailer, so the entry goes before the first byte changes.
      endMemory().Forget(ctx.Stream);
      ctx.Stream.SetPosition(start);
      ctx.Result = insertCore(ctx.Stream, ctx.Bitmap, P, ctx.Progress, err);
      if (ctx.Aborted()) return ctx.Fail(err.empty() ? "the frame cannot be inserted" : err);
    }
    ctx.Stream.SetPosition(start);
    if (!updateScreen(ctx.Stream, P.GIF_WinWidth, P.GIF_WinHeight)) {
      endMemory().Forget(ctx.Stream);
      return ctx.Fail("the GIF header cannot be updated");
    }
    // Stored after the last write to the file, header patch included, and only for an append,
    // where end is known to be right.
    if (append) endMemory().Put(ctx.Stream, start, std::make_shared<const FramesEnd>(end));
    return;
  }
  auto& P = ctx.Params;
  report(ctx.Progress, 0);
  if (ctx.Aborted()) return;
  Frame f;
  std::string err;
  if (!buildFrame(ctx.Bitmap, P, false, f, err)) return ctx.Fail(err);
  report(ctx.Progress, 30);
  if (ctx.Aborted()) return;
  Bytes o;
  const std::string version = P.GIF_Version.size() >= 6 && P.GIF_Version.compare(0, 3, "GIF") == 0
                                  ? P.GIF_Version.substr(0, 6)
                                  : std::string("GIF89a");
  o.insert(o.end(), version.begin(), version.end());
  put16(o, static_cast<unsigned>(f.width));
  put16(o, static_cast<unsigned>(f.height));
  // The global table flag, the colour resolution in bits 4 to 6 and the table size in bits 0 to 2:
  // 8 bits give 0x80 | 0x70 | 7 = 0xF7.
  o.push_back(static_cast<std::uint8_t>(0x80 | (f.bits - 1) << 4 | (f.bits - 1)));
  o.push_back(static_cast<std::uint8_t>(f.background));
  o.push_back(0);
  // The single frame's colours go into the global table, which is why putImage is then told to
  // write no local one.
  putTable(o, f);
  putControl(o, f, P);
  report(ctx.Progress, 70);
  if (ctx.Aborted()) return;
  if (!putImage(o, f, P, false)) return ctx.Fail("no GIF LZW encoder is installed");
  o.push_back(0x21), o.push_back(0xFE);
  for (const auto& line : P.GIF_Comments) {
    // An empty line would put a zero count, which ends the extension early. Longer lines are cut
    // at 255 bytes, the most one sub-block holds.
    if (line.empty()) continue;
    const auto n = std::min<std::size_t>(line.size(), 255);
    o.push_back(static_cast<std::uint8_t>(n));
    o.insert(o.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(n));
  }
  o.push_back(0);
  o.push_back(0x3B);
  PxSafeStreamWrite(ctx.Stream, ctx.Progress.Aborting, o.data(), static_cast<std::int64_t>(o.size()));
  if (ctx.Aborted()) return ctx.Fail("the GIF data cannot be written");
  report(ctx.Progress, 100);
}

// ---------------------------------------------------------------------------------------------
// Frame editing

int GIFInsertImageStream(TStream& Stream, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                         std::string* Error) {
  std::string err;
  // insertCore rewrites the file from the header on, so a remembered trailer position would be
  // wrong afterwards.
  endMemory().Forget(Stream);
  const int n = insertCore(Stream, Bitmap, Params, Progress, err);
  // The count alone does not tell success: an index beyond the last frame still returns the frames
  // counted, with the reason here.
  if (Error) *Error = err;
  return n;
}

int GIFInsertImageFile(const std::string& FileName, TPxBitmap& Bitmap, TPxIOParams& Params, TProgressRec& Progress,
                       std::string* Error) {
  TPxWideFileStream f(FileName, fmOpenReadWrite);
  return GIFInsertImageStream(f, Bitmap, Params, Progress, Error);
}

bool GIFUpdateHeaderAndLoopStream(TStream& Stream, int LoopCount, int Width, int Height) {
  const auto start = Stream.GetPosition();
  // A file that already has its loop extension in the usual place is patched in a few bytes.
  // Otherwise the rewrite below starts over from the same position.
  if (updateHeaderInPlace(Stream, LoopCount, Width, Height)) return true;
  Stream.SetPosition(start);
  endMemory().Forget(Stream);
  Bytes out;
  {
    Src s(Stream);
    Header h;
    if (!readHeader(s, h)) return false;
    copyHeader(s, h, out, std::clamp(std::max(Width, h.width()), 0, 65535),
               std::clamp(std::max(Height, h.height()), 0, 65535));
    // 11 is the length of the name; 3 and 1 open the sub-block with the count. With the count and
    // the terminator the extension takes 19 bytes.
    static const std::uint8_t app[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01};
    out.insert(out.end(), app, app + sizeof app);
    put16(out, static_cast<unsigned>(std::clamp(LoopCount, 0, 65535)));
    out.push_back(0);
    // Loop extensions before the first image go (writers put them before or after the first
    // graphic control extension); everything from the first image on is copied as it stands.
    for (;;) {
      const auto at = s.pos();
      if (s.byte() != 0x21) {
        // Steps back onto the byte just looked at, so the copy of the remainder begins with it.
        s.skip(at - s.pos());
        break;
      }
      const int label = s.byte();
      if (label < 0) break;
      if (label == 0xFF) {
        std::uint8_t id[12] = {};
        const int n = s.byte();
        if (n == 11 && s.read(id, 11) == 11 && std::memcmp(id, "NETSCAPE2.0", 11) == 0) {
          blocks(s, nullptr);
          continue;
        }
        // Goes back to the byte behind the label, so that the extension is copied with its first
        // count byte.
        s.skip(at + 2 - s.pos());
      }
      out.push_back(0x21), out.push_back(static_cast<std::uint8_t>(label));
      blocks(s, &out);
    }
    s.append(out, s.size() - s.pos());
  }
  bool aborting = false;
  Stream.SetPosition(start);
  PxSafeStreamWrite(Stream, &aborting, out.data(), static_cast<std::int64_t>(out.size()));
  if (aborting) return false;
  Stream.SetSize(start + static_cast<std::int64_t>(out.size()));
  return true;
}

bool GIFUpdateHeaderAndLoop(const std::string& FileName, int LoopCount, int Width, int Height) {
  TPxWideFileStream f(FileName, fmOpenReadWrite);
  return GIFUpdateHeaderAndLoopStream(f, LoopCount, Width, Height);
}

int GIFCountOrDeleteImageStream(TStream& Stream, int Index, bool Save) {
  const auto start = Stream.GetPosition();
  bool complete = false;
  // With an Index but no Save the result is the count as it would be without that frame: 2 for
  // index 1 of 3.
  if (Index < 0 || !Save) return walkFrames(Stream, Index, nullptr, complete);  // reads, copies nothing
  Bytes out;
  const int kept = walkFrames(Stream, Index, &out, complete);
  // After an incomplete walk out ends in the middle of a frame, so the file is left as it is.
  if (!complete) return kept;
  endMemory().Forget(Stream);
  bool aborting = false;
  Stream.SetPosition(start);
  PxSafeStreamWrite(Stream, &aborting, out.data(), static_cast<std::int64_t>(out.size()));
  if (!aborting) Stream.SetSize(start + static_cast<std::int64_t>(out.size()));
  return kept;
}

int GIFCountOrDeleteImage(const std::string& FileName, int Index, bool Save) {
  TPxWideFileStream f(FileName, Save ? fmOpenReadWrite : fmOpenRead);
  return GIFCountOrDeleteImageStream(f, Index, Save);
}

namespace {
int gifCount(TStream& s) { return GIFCountOrDeleteImageStream(s, -1, false); }
bool gifDelete(TStream& s, int Index) {
  const auto start = s.GetPosition();
  // Counted beforehand because the delete returns only a number: success is one frame fewer than
  // before. The count moves the position, which has to be back at the header for the delete.
  const int before = GIFCountOrDeleteImageStream(s, -1, false);
  s.SetPosition(start);
  if (Index < 0 || Index >= before) return false;
  return GIFCountOrDeleteImageStream(s, Index, true) == before - 1;
}
}  // namespace

void PxRegisterGIFCodec() {
  PxRegisterFormat({.Id = iofGIF, .FullName = "CompuServe Bitmap", .Extensions = "GIF",
                    .DialogPage = PxPreviewPage(ppGIF),
                    .Codec = {.Read = &GIFLoadImageStream, .Write = &GIFWriteImageStream, .Try = &GIFTryImageStream,
                              .Count = &gifCount, .Delete = &gifDelete},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{}});
  auto& g = GlobalSettingsInstance();
  // Until these are set, a read or write without its own LZW functions in the parameters may find
  // none and fail.
  g.DefGIF_LZWDECOMPFUNC = &GIFLZWDecompress;
  g.DefGIF_LZWCOMPFUNC = &GIFLZWCompress;
}

}  // namespace pav
