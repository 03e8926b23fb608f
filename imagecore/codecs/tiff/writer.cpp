// TIFF writer: one little-endian page, new or inserted into an existing chain, in strips.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>

#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/tiff/ccitt.h"
#include "imagecore/codecs/tiff/lzw.h"
#include "imagecore/codecs/png/png_deflate.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/container/numbers.h"
#include "imagecore/io/annotations.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::vector<std::uint8_t> data;  // little-endian values
};

class EntryList {
 public:
  void Short(std::uint16_t tag, std::vector<std::uint16_t> v) {
    Entry e{tag, 3, std::uint32_t(v.size()), {}};
    for (auto x : v) e.data.push_back(std::uint8_t(x)), e.data.push_back(std::uint8_t(x >> 8));
    add(std::move(e));
  }
  void Long(std::uint16_t tag, std::vector<std::uint32_t> v) {
    Entry e{tag, 4, std::uint32_t(v.size()), {}};
    for (auto x : v)
      for (int k = 0; k < 4; ++k) e.data.push_back(std::uint8_t(x >> (8 * k)));
    add(std::move(e));
  }
  void Rational(std::uint16_t tag, double v) {
    std::int32_t n = 0, d = 1;
    PxFloatToRational(n, d, v, 5e-9);
    Entry e{tag, 5, 1, {}};
    for (std::uint32_t x : {std::uint32_t(n), std::uint32_t(d)})
      for (int k = 0; k < 4; ++k) e.data.push_back(std::uint8_t(x >> (8 * k)));
    add(std::move(e));
  }
  void Ascii(std::uint16_t tag, const std::string& s) {
    if (s.empty()) return;
    Entry e{tag, 2, std::uint32_t(s.size() <= 4 ? s.size() : s.size() + 1), {s.begin(), s.end()}};
    if (s.size() > 4) e.data.push_back(0);
    add(std::move(e));
  }
  void Bytes(std::uint16_t tag, std::uint16_t type, const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    add(Entry{tag, type, std::uint32_t(n), {p, p + n}});
  }
  void Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> data) {
    add(Entry{tag, type, count, std::move(data)});
  }
  std::vector<Entry>& Items() {
    std::sort(items_.begin(), items_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return items_;
  }

 private:
  void add(Entry e) {
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const Entry& x) { return x.tag == e.tag; }), items_.end());
    items_.push_back(std::move(e));
  }
  std::vector<Entry> items_;
};

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = std::uint8_t(v >> (8 * k));
}

void packBits(const std::uint8_t* s, std::size_t n, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  std::vector<std::uint8_t> lit;
  auto flush = [&] {
    if (lit.empty()) return;
    out.push_back(std::uint8_t(lit.size() - 1));
    out.insert(out.end(), lit.begin(), lit.end());
    lit.clear();
  };
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && s[i + run] == s[i]) ++run;
    if (run >= 3) {
      flush();
      out.push_back(std::uint8_t(1 - int(run)));
      out.push_back(s[i]);
      i += run;
    } else {
      lit.push_back(s[i++]);
      if (lit.size() == 128) flush();
    }
  }
  flush();
}

bool deflateAll(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int level) {
  uLongf n = compressBound(uLong(in.size()));
  out.resize(n);
  if (compress2(out.data(), &n, in.data(), uLong(in.size()), level) != Z_OK) return false;
  out.resize(n);
  return true;
}

// The page count or 1 (see TIFFWriteImageStream); 0 when refused or failed.
int writeImageStream(TPxWriteContext& ctx, TPxBitmap* Bitmap) {
  TStream& Stream = ctx.Stream;
  const bool Insert = ctx.InsertMode;
  TPxIOParams& P = ctx.Params;
  TProgressRec& Progress = ctx.Progress;
  auto fail = [&](const std::string& why) {
    ctx.Fail(why);
    return 0;
  };
  if (Bitmap && Bitmap->IsEmpty()) return fail("there is no image to write");
  const std::int64_t start = Stream.GetPosition();
  int result = 1;
  std::int64_t linkPos = -1;
  std::uint32_t nextIFD = 0;
  std::shared_ptr<const TTIFFChain> chain;  // the pages there before, with Insert
  std::uint32_t firstIFD = 0;
  std::size_t insertAt = 0;
  if (Insert) {
    std::uint8_t h[8];
    if (Stream.Read(h, 8) != 8 || h[0] != 'I' || h[1] != 'I') return fail("pages can be inserted only into little-endian TIFF files");
    // The link before page TIFF_ImageIndex (past the last page when there is none): the header's
    // for the first page, else the next-directory field of the page before.
    firstIFD = h[4] | h[5] << 8 | h[6] << 16 | std::uint32_t(h[7]) << 24;
    chain = TIFFReadChain(Stream, start, true, firstIFD);
    insertAt = std::min<std::size_t>(std::size_t(std::max(P.TIFF_ImageIndex(), 0)), chain->size());
    std::uint32_t link = 4;
    if (insertAt > 0 && !TIFFNextLinkAt(Stream, start, true, (*chain)[insertAt - 1], link))
      return fail("the TIFF directory chain is damaged");
    linkPos = start + link;
    nextIFD = insertAt < chain->size() ? (*chain)[insertAt] : 0;
    result = int(chain->size()) + 1;
    Stream.Seek(0, soEnd);
  } else {
    const std::uint8_t zero[8] = {};
    PxSafeStreamWrite(Stream, Progress.Aborting, zero, 8);
  }
  auto pos = [&] { return std::uint32_t(Stream.GetPosition() - start); };
  auto write = [&](const void* p, std::size_t n) { PxSafeStreamWrite(Stream, Progress.Aborting, p, std::int64_t(n)); };
  auto align = [&] {
    if (pos() & 1) {
      const std::uint8_t z = 0;
      write(&z, 1);
    }
  };

  // Out-of-line values, then the directory, then the link to it.
  auto finish = [&](EntryList& tagList, int result) -> int {
    auto& items = tagList.Items();
    std::vector<std::uint8_t> ifd(2 + 12 * items.size() + 4);
    ifd[0] = std::uint8_t(items.size()), ifd[1] = std::uint8_t(items.size() >> 8);
    std::vector<std::uint32_t> valuePos(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].data.size() > 4) {
        align();
        valuePos[i] = pos();
        write(items[i].data.data(), items[i].data.size());
      }
    }
    align();
    const std::uint32_t ifdPos = pos();
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::uint8_t* e = ifd.data() + 2 + 12 * i;
      e[0] = std::uint8_t(items[i].tag), e[1] = std::uint8_t(items[i].tag >> 8);
      e[2] = std::uint8_t(items[i].type), e[3] = 0;
      put32(e + 4, items[i].count);
      if (items[i].data.size() > 4) put32(e + 8, valuePos[i]);
      else std::memcpy(e + 8, items[i].data.data(), items[i].data.size());
    }
    put32(ifd.data() + 2 + 12 * items.size(), nextIFD);
    write(ifd.data(), ifd.size());
    const std::int64_t endPos = Stream.GetPosition();
    if (Insert) {
      std::uint8_t b4[4];
      put32(b4, ifdPos);
      Stream.SetPosition(linkPos);
      write(b4, 4);
    } else {
      std::uint8_t h[8] = {'I', 'I', 42, 0};
      put32(h + 4, ifdPos);
      Stream.SetPosition(start);
      write(h, 8);
    }
    Stream.SetPosition(endPos);
    if (Progress.Aborted()) return fail("the TIFF data could not be written");
    // The file's chain as it now stands, so that the next page appended needs no walk.
    TTIFFChain now = chain ? *chain : TTIFFChain{};
    now.insert(now.begin() + std::ptrdiff_t(insertAt), ifdPos);
    TIFFRememberChain(Stream, start, true, insertAt == 0 ? ifdPos : firstIFD, std::move(now));
    return result;
  };

  EntryList tags;
  // The page's description, resolution and EXIF tags; the EXIF and GPS directories go to the
  // stream now.
  if (P.EXIF_HasEXIFData) {
    try {
      for (auto& t : EXIFWriteTIFFDirectories(P, Stream, start)) tags.Raw(t.Tag, t.Type, t.Count, std::move(t.Bytes));
    } catch (const EWriteError&) {
      return fail("the TIFF data could not be written");
    }
    Stream.Seek(0, soEnd);
  } else {
    tags.Ascii(270, P.TIFF_ImageDescription);
    const auto& gs = GlobalSettingsInstance();
    tags.Rational(282, P.DpiX() > 0 ? P.DpiX() : gs.DefaultDPIX);
    tags.Rational(283, P.DpiY() > 0 ? P.DpiY() : gs.DefaultDPIY);
    tags.Short(296, {2});
  }
  if (!Bitmap) return finish(tags, result);

  // The layout asked for: one sample of 1 bit makes a bilevel page, one sample of 2..8 bits a
  // grey or palette page of that depth (through the quantizer); the work bitmap then holds the
  // bits or the sample values.
  std::unique_ptr<TPxBitmap> work;
  int sampleBits = 8;  // bits of a px8g / px8p sample in the file
  if (P.SamplesPerPixel == 1 && P.BitsPerSample == 1 && Bitmap->GetPixelFormat() != px1g &&
      P.TIFF_PhotometInterpret != ioTIFF_RGBPALETTE) {
    const bool fax = P.TIFF_Compression == ioTIFF_CCITT1D || P.TIFF_Compression == ioTIFF_G3FAX1D ||
                     P.TIFF_Compression == ioTIFF_G3FAX2D || P.TIFF_Compression == ioTIFF_G4FAX;
    // Fax codes hold black and white only; otherwise a page of two colours that are not black
    // and white (a colour source of 1 bit) becomes a 1-bit palette page that keeps them.
    TRGB c1{0, 0, 0}, c2{255, 255, 255};
    work = fax ? PxCodecTo1Bit(*Bitmap) : PxCodecTo1Bit(*Bitmap, &c1, &c2, true);
    if (!work) return fail("not enough memory for the image");
    if (!(c1 == TRGB{0, 0, 0} && c2 == TRGB{255, 255, 255})) {
      work = PxCodecTwoColourPage(*work, c1, c2);
      if (!work) return fail("not enough memory for the image");
      sampleBits = 1;
    }
  } else if (P.SamplesPerPixel == 1 && P.BitsPerSample >= 2 && P.BitsPerSample <= 8 &&
             Bitmap->GetPixelFormat() == px24RGB) {
    sampleBits = P.BitsPerSample;
    work = PxCodecToPalette(*Bitmap, sampleBits, true);
    if (!work) return fail("not enough memory for the image");
  }
  if (work && work->IsEmpty()) return fail("not enough memory for the image");
  // Transparency lives in RGBA pages only: a one-sample page with a mask (an icon's AND mask)
  // becomes one, unless a fax code asks for bare bits.
  {
    TPxBitmap& page = work ? *work : *Bitmap;
    const bool faxCode = P.TIFF_Compression == ioTIFF_CCITT1D || P.TIFF_Compression == ioTIFF_G3FAX1D ||
                         P.TIFF_Compression == ioTIFF_G3FAX2D || P.TIFF_Compression == ioTIFF_G4FAX;
    const bool jpegCode = P.TIFF_Compression == ioTIFF_JPEG || P.TIFF_Compression == ioTIFF_OLDJPEG;
    if (Bitmap->GetHasAlphaChannel() && !Bitmap->GetAlphaChannel()->GetFull() && !faxCode && !jpegCode &&
        (page.GetPixelFormat() == px1g || page.GetPixelFormat() == px8g || page.GetPixelFormat() == px8p)) {
      auto rgba = TPxBitmap::CreateCopy(Bitmap);
      if (!rgba || rgba->IsEmpty()) return fail("not enough memory for the image");
      rgba->ChangePixelFormat(px24RGB);
      if (!rgba->GetHasAlphaChannel()) rgba->SetAlphaChannel(TPxBitmap::CreateCopy(Bitmap->GetAlphaChannel()));
      work = std::move(rgba);
      sampleBits = 8;
    }
  }

  // Layout of the page.
  TPxBitmap& b = work ? *work : *Bitmap;
  const TPxPixelFormat fmt = b.GetPixelFormat();
  const int W = b.GetWidth(), H = b.GetHeight();
  int spp = 3, bits = 8, photometric = 2;
  // JPEG holds 8-bit grey, colour and CMYK; other layouts are stored uncompressed.
  const bool jpeg = (P.TIFF_Compression == ioTIFF_JPEG || P.TIFF_Compression == ioTIFF_OLDJPEG) && (fmt == px24RGB || fmt == px8g || fmt == pxCMYK) && sampleBits == 8;
  const bool ycc = jpeg && fmt == px24RGB && P.TIFF_JPEGColorSpace != ioJPEG_RGB;
  // JPEG has no alpha: the alpha channel is left out there.
  const bool alpha = b.GetHasAlphaChannel() && !b.GetAlphaChannel()->GetFull() && fmt == px24RGB && !jpeg;
  switch (fmt) {
    case px1g: spp = 1, bits = 1, photometric = 1; break;
    case px8g: spp = 1, bits = sampleBits, photometric = 1; break;
    case px16g: spp = 1, bits = 16, photometric = 1; break;
    case px8p: spp = 1, bits = sampleBits, photometric = 3; break;
    case pxCMYK: spp = 4, photometric = 5; break;
    case px48RGB: bits = 16; break;
    case px24RGB: spp = alpha ? 4 : 3; break;
    default: return fail("this pixel format cannot be written as TIFF");
  }
  int comp = 1;
  switch (P.TIFF_Compression) {
    case ioTIFF_CCITT1D: comp = 2; break;
    case ioTIFF_G3FAX1D: case ioTIFF_G3FAX2D: comp = 3; break;
    case ioTIFF_G4FAX: comp = 4; break;
    case ioTIFF_LZW: comp = 5; break;
    case ioTIFF_JPEG: comp = jpeg ? 7 : 1; break;
    case ioTIFF_OLDJPEG: comp = jpeg ? 6 : 1; break;
    case ioTIFF_PACKBITS: comp = 32773; break;
    case ioTIFF_ZIP: case ioTIFF_DEFLATE: comp = 32946; break;
    default: comp = 1; break;
  }
  if (comp >= 2 && comp <= 4 && fmt != px1g) comp = 1;
  const bool g3_2d = P.TIFF_Compression == ioTIFF_G3FAX2D;
  const int fill = P.TIFF_FillOrder == 2 ? 2 : 1;  // of the fax codes
  if (comp >= 2 && comp <= 4) photometric = 0;  // fax pages are stored min-is-white
  if (ycc) photometric = 6;
  const bool predictor = comp == 5 && bits == 8 && (spp == 3) && !alpha;
  const std::int64_t line = (std::int64_t(W) * spp * bits + 7) / 8;
  int rps = H;
  if (comp != 32946 && comp != 7 && comp != 6) {
    int count = P.TIFF_StripCount > 0 ? P.TIFF_StripCount : int(std::max<std::int64_t>(std::int64_t(H) * line / 524288, 1));
    count = std::clamp(count, 1, H);
    rps = H / count;  // the remainder makes one more, shorter strip
  }
  const int level = P.TIFF_ZIPCompression == 0 ? Z_BEST_SPEED : P.TIFF_ZIPCompression == 2 ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION;

  std::vector<std::uint32_t> offsets, counts;
  const TPxBitmap* am = alpha ? b.GetAlphaChannel() : nullptr;
  std::uint32_t oldJpegAt = 0, oldJpegSize = 0;
  if (comp == 7 || comp == 6) {
    // One strip holding a complete JPEG stream. TIFF CMYK counts ink, the bitmap the inverse.
    TPxJpegWriteOptions o;
    o.ColorSpace = fmt == px8g ? pxjGRAYLEV : fmt == pxCMYK ? pxjCMYK : ycc ? pxjYCbCr : pxjRGB;
    o.Quality = std::clamp(P.TIFF_JPEGQuality, 1, 100);
    o.Subsampling = pxjSubHigh;  // 2 x 2, as YCbCrSubSampling says
    o.DirectCMYK = true;
    TPxBitmap* src = &b;
    std::unique_ptr<TPxBitmap> ink;
    if (fmt == pxCMYK) {
      ink = TPxBitmap::CreateSized(W, H, pxCMYK);
      for (int y = 0; y < H; ++y) {
        const std::uint8_t* s = b.GetScanLine(y);
        std::uint8_t* d = ink->GetScanLine(y);
        for (std::int64_t i = 0; i < line; ++i) d[i] = std::uint8_t(255 - s[i]);
      }
      src = ink.get();
    }
    TMemoryStream ms;
    try {
      PxJpegEncode(ms, *src, o, nullptr, Progress);
    } catch (const EPxJpegException& e) {
      return fail(std::string("JPEG compression failed: ") + e.what());
    }
    const auto& jd = ms.Data();
    std::size_t scan = 0;  // old style: the strip is the scan, the whole stream the interchange block
    if (comp == 6) {
      while (scan + 1 < jd.size() && !(jd[scan] == 0xFF && jd[scan + 1] == 0xDA)) ++scan;
      if (scan + 1 >= jd.size()) return fail("JPEG compression gave no scan");
      oldJpegAt = pos(), oldJpegSize = std::uint32_t(jd.size());
    }
    offsets.push_back(pos() + std::uint32_t(scan));
    counts.push_back(std::uint32_t(jd.size() - scan));
    write(jd.data(), jd.size());
  }
  // Strips are coded side by side, a batch per round, and written in order: each strip's coder
  // starts afresh, so the bytes are those of a one-thread run. A single Deflate strip of a large
  // page is compressed in parallel segments of one zlib stream.
  auto encode_strip = [&](int y0, std::vector<std::uint8_t>& out) -> bool {
    const int rows = std::min(rps, H - y0);
    std::vector<std::uint8_t> scratch, raw, coded;
    // LZW codes go straight into the slot's buffer, which keeps its memory from one batch to
    // the next like a stored strip's.
    std::vector<std::uint8_t>& lzw_out = comp == 5 ? out : coded;
    if (comp == 5) out.clear();
    CCITTEncodeState cs;
    TIFFLZWEncodeId lzw;
    // Stored and Deflate strips take the file rows in place; the row coders take one at a time.
    // A stored strip is built in its slot's buffer, which keeps its size from one batch to the
    // next: no fresh memory to fault in and no zero fill for every strip.
    const bool whole = comp == 1 || comp == 32946;
    std::vector<std::uint8_t>& whole_rows = comp == 1 ? out : raw;
    (whole ? whole_rows : scratch).resize(std::size_t(line) * std::size_t(whole ? rows : 1));
    for (int y = y0; y < y0 + rows; ++y) {
      const std::uint8_t* s = b.GetScanLine(y);
      const std::span<std::uint8_t> row(whole ? whole_rows.data() + std::size_t(y - y0) * std::size_t(line) : scratch.data(),
                                        std::size_t(line));
      switch (fmt) {
        case px1g:
          for (std::int64_t i = 0; i < line; ++i) row[i] = comp >= 2 && comp <= 4 ? std::uint8_t(~s[i]) : s[i];
          break;
        case px8g: case px8p:
          if (bits == 8) {
            std::memcpy(row.data(), s, std::size_t(line));
          } else {
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < W; ++x) {
              const std::int64_t at = std::int64_t(x) * bits;  // packed, first pixel in the high bits
              const unsigned v = s[x] & ((1u << bits) - 1);
              for (int k = 0; k < bits; ++k)
                if (v >> (bits - 1 - k) & 1) row[std::size_t((at + k) >> 3)] |= std::uint8_t(0x80 >> ((at + k) & 7));
            }
          }
          break;
        case px16g: case px48RGB: std::memcpy(row.data(), s, std::size_t(line)); break;
        case pxCMYK:
          for (std::int64_t i = 0; i < line; ++i) row[i] = std::uint8_t(255 - s[i]);
          break;
        default: {
          if (predictor) {
            // File order and the differences to the pixel before in one pass (no alpha here).
            PxCopySwapRBDifferences(row.data(), s, W);
            break;
          }
          const std::uint8_t* a = am ? const_cast<TPxBitmap*>(am)->GetScanLine(y) : nullptr;
          if (!a) {
            PxCopySwapRB(row.data(), s, W);
            break;
          }
          for (int x = 0; x < W; ++x) {
            std::uint8_t* d = row.data() + std::int64_t(x) * spp;
            d[0] = s[3 * x + 2], d[1] = s[3 * x + 1], d[2] = s[3 * x];
            if (a) d[3] = a[x];
          }
        }
      }
      switch (comp) {
        case 2: CCITTEncodeRowMH(row.data(), W, coded, fill); break;
        case 3:
          if (g3_2d) CCITTEncodeRowG3Fax2D(row.data(), W, coded, fill, cs);
          else CCITTEncodeRowG3Fax1D(row.data(), W, coded, fill, cs);
          break;
        case 4: CCITTEncodeRowG4Fax(row.data(), W, coded, fill, cs); break;
        case 5: TIFFLZWCompress(row, lzw_out, lzw); break;
        case 32773: packBits(row.data(), row.size(), coded); break;
        default: break;
      }
    }
    if (comp == 3) (g3_2d ? CCITTEncodeRowG3Fax2D(nullptr, W, coded, fill, cs) : CCITTEncodeRowG3Fax1D(nullptr, W, coded, fill, cs));
    if (comp == 4) CCITTEncodeRowG4Fax(nullptr, W, coded, fill, cs);
    if (comp == 5) TIFFLZWCompressEnd(lzw_out, lzw);
    if (comp == 32946) {
      if (raw.size() >= (std::size_t(1) << 20) && (PxGetCoresCount() > 1 || PxCoresToLend() > 0)) {
        coded = PxDeflateSegments(
            raw.size(), [&](std::size_t from, std::size_t to, std::uint8_t* o) { std::memcpy(o, raw.data() + from, to - from); },
            level, PxGetCoresCount());
      } else if (!deflateAll(raw, coded, level)) {
        return false;
      }
    }
    if (comp != 1 && comp != 5) out = std::move(coded);
    return true;
  };
  if (comp != 7 && comp != 6) {
    const int strips = (H + rps - 1) / rps;
    // Strips are cut the same for any thread count: threads whose cores the job's other files
    // leave join at no cost.
    const int cores = PxGetCoresCount(), lent = PxCoresToLend();
    const int batch = std::max(1, (cores + lent) * 2);
    std::vector<std::vector<std::uint8_t>> outs(static_cast<std::size_t>(batch));
    std::vector<char> ok(static_cast<std::size_t>(batch), 1);
    // Coded strips go to the stream in order while the later ones are still being coded: the
    // core that finds the next strip to write ready writes it (and those after it that are
    // ready), the others go on coding. Whatever is left when the batch ends is written here.
    std::vector<std::atomic<char>> coded(static_cast<std::size_t>(batch));
    std::atomic<int> written{0};
    std::mutex writing;
    std::exception_ptr writeError;
    auto put = [&](int k) {
      const auto& data = outs[std::size_t(k)];
      offsets.push_back(pos());
      counts.push_back(std::uint32_t(data.size()));
      write(data.data(), data.size());
      if (comp != 1 && comp != 5) std::vector<std::uint8_t>().swap(outs[std::size_t(k)]);
    };
    for (int first = 0; first < strips && !Progress.Aborted(); first += batch) {
      const int n = std::min(batch, strips - first);
      for (int k = 0; k < n; ++k) coded[std::size_t(k)].store(0);
      written.store(0);
      auto ready = [&](int k) { return k < n && coded[std::size_t(k)].load() && ok[std::size_t(k)]; };
      try {
        PxRunItems(n, cores, [&](int k, int) {
          ok[std::size_t(k)] = encode_strip((first + k) * rps, outs[std::size_t(k)]);
          coded[std::size_t(k)].store(1);
          while (ready(written.load())) {
            std::unique_lock<std::mutex> hold(writing, std::try_to_lock);
            if (!hold.owns_lock()) return;  // the holder sees this strip when it looks again
            try {
              for (int w = written.load(); !writeError && ready(w) && !Progress.Aborted(); w = written.load()) {
                put(w);
                written.store(w + 1);
              }
            } catch (...) {
              writeError = std::current_exception();  // raised where the writes of the batch end
            }
            if (writeError || Progress.Aborted()) return;
          }
        }, lent);
      } catch (const std::exception& e) {
        return fail(std::string("the strips could not be coded: ") + e.what());
      }
      if (writeError) std::rethrow_exception(writeError);
      for (int k = written.load(); k < n && !Progress.Aborted(); ++k) {
        if (!ok[std::size_t(k)]) return fail("Deflate compression failed");
        put(k);
      }
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, int(std::int64_t(first + n) * 100 / strips));
    }
  }
  if (Progress.Aborted()) return fail("the TIFF data could not be written");

  tags.Long(256, {std::uint32_t(W)});
  tags.Long(257, {std::uint32_t(H)});
  tags.Short(258, std::vector<std::uint16_t>(spp, std::uint16_t(bits)));
  tags.Short(259, {std::uint16_t(comp)});
  tags.Short(262, {std::uint16_t(photometric)});
  tags.Long(273, offsets);
  tags.Short(277, {std::uint16_t(spp)});
  tags.Long(278, {std::uint32_t(rps)});
  tags.Long(279, counts);
  tags.Short(284, {1});
  tags.Ascii(269, P.TIFF_DocumentName);
  tags.Ascii(285, P.TIFF_PageName);
  if (P.TIFF_XPos != 0) tags.Rational(286, P.TIFF_XPos);
  if (P.TIFF_YPos != 0) tags.Rational(287, P.TIFF_YPos);
  if (P.TIFF_NewSubfileType) tags.Long(254, {std::uint32_t(P.TIFF_NewSubfileType)});
  if (P.TIFF_PageNumber >= 0 || P.TIFF_PageCount >= 0)
    tags.Short(297, {std::uint16_t(std::max(P.TIFF_PageNumber, 0)), std::uint16_t(std::max(P.TIFF_PageCount, 0))});
  if (alpha) tags.Short(338, {2});  // unassociated: the container holds straight colours
  if (predictor) tags.Short(317, {2});
  if (ycc) tags.Short(530, {2, 2});
  if (comp == 6) {
    tags.Short(512, {1});  // baseline process
    tags.Long(513, {oldJpegAt});
    tags.Long(514, {oldJpegSize});
  }
  if (comp >= 2 && comp <= 4) {
    tags.Short(266, {std::uint16_t(fill)});
    tags.Short(327, {0});  // CleanFaxData: the encoder writes every row
  }
  if (comp == 3 || comp == 4) {
    tags.Long(292, {comp == 3 && g3_2d ? 1u : 0u});
    tags.Long(293, {0});
  }
  if (fmt == px8p) {
    const int n = 1 << bits;
    std::vector<std::uint16_t> map(3 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
      const TRGB c = i < b.GetPaletteLength() ? b.GetPalette(i) : TRGB{0, 0, 0};
      map[i] = std::uint16_t(c.r * 257), map[n + i] = std::uint16_t(c.g * 257), map[2 * n + i] = std::uint16_t(c.b * 257);
    }
    tags.Short(320, map);
  }
  {
    auto iptc = P.IPTC_Info.SaveToStandardBuffer(false);
    if (!iptc.empty()) {
      // Stored as LONGs by custom: the block is padded to whole 4-byte values.
      const auto n = std::uint32_t((iptc.size() + 3) / 4);
      iptc.resize(std::size_t(n) * 4, 0);
      tags.Raw(33723, 4, n, std::move(iptc));
    }
  }
  if (P.HasImagingAnnot()) {
    const auto annot = P.ImagingAnnot().SaveToStandardBuffer();
    tags.Bytes(32932, 1, annot.data(), annot.size());
  }
  if (!P.XMP_Info.empty()) tags.Bytes(700, 1, reinterpret_cast<const std::uint8_t*>(P.XMP_Info.data()), P.XMP_Info.size());
  if (P.InputICCProfile->IsValid() && !P.InputICCProfile->IsApplied() && P.InputICCProfile->RawLength() > 0)
    tags.Bytes(34675, 7, P.InputICCProfile->Raw(), std::size_t(P.InputICCProfile->RawLength()));

  return finish(tags, result);
}

}  // namespace

void TIFFWriteImageStream(TPxWriteContext& ctx, bool TagsOnly) {
  ctx.Result = writeImageStream(ctx, TagsOnly ? nullptr : &ctx.Bitmap);
}

}  // namespace pav
