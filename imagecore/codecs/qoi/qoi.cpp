/*
 * Reads and writes QOI images, both between byte arrays and TQoiImageRec and between the hub's
 * streams and bitmaps. Both reading paths check the header with qoi_read_header, pass the size
 * gate in decodable and then feed rows to TQoiDecoder. Both writing paths construct TQoiEncoder,
 * which emits the header, then call EncodeRow for the rows and Finish once. Decoder and encoder
 * carry the previous pixel, the pending run and a table of seen pixels from one row to the next,
 * so rows must go through one object from top to bottom.
 */
#include "imagecore/codecs/qoi/qoi.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

// Run chunks occupy 0xC0 to 0xFD, so these two values stay free only while a run is at most 62
// pixels long.
constexpr std::uint8_t kOpRGB = 0xFE, kOpRGBA = 0xFF;
constexpr std::uint8_t kEndMarker[kQoiEndSize] = {0, 0, 0, 0, 0, 0, 0, 1};
// A RUN chunk, one byte, stands for at most 62 pixels: no data can describe more.
constexpr std::int64_t kPixelsPerChunkByte = 62;

// Slot of a pixel in the 64-entry table. Encoder and decoder must compute it identically, or index
// chunks would fetch other colours. Opaque black gives 255 * 11 = 2805, and 2805 & 63 = 53.
inline unsigned hashOf(TARGB p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) & 63u; }

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow
// a signed int.
std::uint32_t getBE32(const std::uint8_t* b) {
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// Size gate and data gate of a checked header: false with a reason before anything is allocated.
bool decodable(const TQoiHeader& h, std::int64_t Size, std::string* Reason) {
  if (!PxCheckImageSize(h.width, h.height, 32, Reason)) return false;
  const std::int64_t pixels = std::int64_t(h.width) * h.height;
  const std::int64_t chunkBytes = Size - std::int64_t(kQoiHeaderSize);
  // The end marker is counted among the chunk bytes, which makes the limit slightly generous: 8
  // bytes after the header allow up to 8 * 62 = 496 pixels.
  if (pixels > chunkBytes * kPixelsPerChunkByte) {
    if (Reason)
      *Reason = "the QOI header asks for " + std::to_string(pixels) + " pixels, more than its " +
                std::to_string(chunkBytes) + " bytes of data can describe";
    return false;
  }
  return true;
}

}  // namespace

// Size is the length of the whole file, while only the header bytes are read from Data.
// QOIReadImageStream relies on this and passes a buffer that holds just the header.
bool qoi_read_header(const std::uint8_t* Data, std::int64_t Size, TQoiHeader& Header, std::string* Reason) {
  auto refuse = [&](const char* why) {
    if (Reason) *Reason = why;
    return false;
  };
  // Reset before the first check, so a null, short or foreign input leaves no values of an earlier
  // call behind.
  Header = {};
  if (!Data || Size < std::int64_t(kQoiHeaderSize + kQoiEndSize)) return refuse("the QOI file is too short");
  if (std::memcmp(Data, "qoif", 4) != 0) return refuse("not a QOI file");
  Header.width = getBE32(Data + 4);
  Header.height = getBE32(Data + 8);
  Header.channels = Data[12];
  Header.colorspace = Data[13];
  if (Header.width == 0 || Header.height == 0) return refuse("the QOI image has no pixels");
  if (Header.channels != 3 && Header.channels != 4) return refuse("the QOI channel count is not 3 or 4");
  if (Header.colorspace > 1) return refuse("the QOI colour space is not 0 or 1");
  return true;
}

// Decodes one row and continues exactly where the previous call stopped, even inside a run.
// Returns false when the chunks end early; the row is still filled completely.
bool TQoiDecoder::DecodeRow(TARGB* Row, int Width) {
  const std::uint8_t* p = p_;
  const std::uint8_t* const end = end_;
  TARGB px = px_;
  int run = run_;
  int x = 0;
  bool ok = true;
  for (; x < Width; ++x) {
    // A pending run is used up before the next byte is read, so the last pixels can still come out
    // when p has already reached end.
    if (run > 0) {
      --run;
      Row[x] = px;
      continue;
    }
    if (p >= end) {
      ok = false;
      break;
    }
    const std::uint8_t b = *p++;
    if (b < 0x40) {
      px = table_[b];
    } else if (b < 0x80) {
      // Differences are stored with a bias of 2 and the cast wraps them to a byte: red 0 with bits
      // 01 gives 0 + 1 - 2 = -1, stored as 255.
      px.r = std::uint8_t(px.r + ((b >> 4) & 3) - 2);
      px.g = std::uint8_t(px.g + ((b >> 2) & 3) - 2);
      px.b = std::uint8_t(px.b + (b & 3) - 2);
    } else if (b < 0xC0) {
      if (p >= end) {
        ok = false;
        break;
      }
      const std::uint8_t c = *p++;
      // Green's difference is the base for the other two. Bytes 0xAA 0xA5 give dg = 42 - 32 = 10,
      // red 10 + 10 - 8 = 12 and blue 10 + 5 - 8 = 7.
      const int dg = (b & 0x3F) - 32;
      px.r = std::uint8_t(px.r + dg + (c >> 4) - 8);
      px.g = std::uint8_t(px.g + dg);
      px.b = std::uint8_t(px.b + dg + (c & 0x0F) - 8);
    } else if (b < kOpRGB) {
      // The chunk stores the length minus one and this pass emits the first pixel, so the value is
      // what remains: 0xC4 gives 4 more pixels, 5 in total.
      run = b & 0x3F;
    } else if (b == kOpRGB) {
      if (end - p < 3) {
        ok = false;
        break;
      }
      px.r = p[0], px.g = p[1], px.b = p[2];
      p += 3;
    } else {
      if (end - p < 4) {
        ok = false;
        break;
      }
      px.r = p[0], px.g = p[1], px.b = p[2], px.a = p[3];
      p += 4;
      if (px.a < 255) transparent_ = true;
    }
    table_[hashOf(px)] = px;
    Row[x] = px;
  }
  // Truncated data repeats the last complete pixel to the end of the row. Moving p to the end
  // drops a partial chunk, so the following rows fail too and get the same colour.
  if (!ok) {
    std::fill(Row + x, Row + Width, px);
    p = end;
  }
  p_ = p, px_ = px, run_ = run;
  return ok;
}

// Keeps a reference to Out and appends to it, so the vector must outlive the encoder.
TQoiEncoder::TQoiEncoder(std::vector<std::uint8_t>& Out, const TQoiHeader& Header) : out_(Out) {
  out_.insert(out_.end(), {'q', 'o', 'i', 'f'});
  putBE32(out_, Header.width);
  putBE32(out_, Header.height);
  out_.push_back(Header.channels);
  out_.push_back(Header.colorspace);
}

// Appends the chunks of one row. A run that reaches the row's end is not written here but stays in
// run_ for the next row or Finish.
void TQoiEncoder::EncodeRow(const TARGB* Row, int Width) {
  // Room for the worst case of the row (an RGBA chunk a pixel and a pending run), trimmed after.
  const std::size_t start = out_.size();
  out_.resize(start + std::size_t(Width) * 5 + 1);
  std::uint8_t* o = out_.data() + start;
  TARGB prev = prev_;
  int run = run_;
  for (int x = 0; x < Width; ++x) {
    const TARGB px = Row[x];
    if (px == prev) {
      // The run is cut at 62, the longest a chunk can hold; its byte 0xFD lies just below kOpRGB.
      if (++run == 62) {
        *o++ = 0xC0 | 61;
        run = 0;
      }
      continue;
    }
    // The run belongs to the previous colour, so it has to go out before any chunk for the new
    // pixel.
    if (run > 0) {
      *o++ = std::uint8_t(0xC0 | (run - 1));
      run = 0;
    }
    const unsigned h = hashOf(px);
    // Tries the cheapest coding first: one byte for an index or small difference, two for a
    // green-based one, four for RGB and five for RGBA.
    if (table_[h] == px) {
      *o++ = std::uint8_t(h);
    } else {
      table_[h] = px;
      if (px.a == prev.a) {
        // Plain differences of the byte values, not wrapped: 255 -> 0 falls through to RGB.
        const int dr = int(px.r) - prev.r, dg = int(px.g) - prev.g, db = int(px.b) - prev.b;
        const int drg = dr - dg, dbg = db - dg;
        // Example: dr = 1, dg = 0, db = -2 gives 0x40 | 3 << 4 | 2 << 2 | 0 = 0x78, which
        // DecodeRow turns back into the same steps.
        if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
          *o++ = std::uint8_t(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2));
        } else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
          *o++ = std::uint8_t(0x80 | (dg + 32));
          *o++ = std::uint8_t((drg + 8) << 4 | (dbg + 8));
        } else {
          *o++ = kOpRGB, *o++ = px.r, *o++ = px.g, *o++ = px.b;
        }
      } else {
        *o++ = kOpRGBA, *o++ = px.r, *o++ = px.g, *o++ = px.b, *o++ = px.a;
      }
    }
    prev = px;
  }
  out_.resize(std::size_t(o - out_.data()));
  prev_ = prev, run_ = run;
}

// Must be called once after the last row: without it a trailing run would be lost and the end
// marker missing.
void TQoiEncoder::Finish() {
  if (run_ > 0) out_.push_back(std::uint8_t(0xC0 | (run_ - 1)));
  run_ = 0;
  out_.insert(out_.end(), std::begin(kEndMarker), std::end(kEndMarker));
}

bool qoi_bytes_to_image(const std::uint8_t* Data, std::size_t Size, TQoiImageRec& Image, std::string* Reason) {
  Image = {};
  TQoiHeader h;
  if (!qoi_read_header(Data, std::int64_t(Size), h, Reason) || !decodable(h, std::int64_t(Size), Reason)) return false;
  // Decoded into a local record that is moved to Image at the end, so a failure leaves Image reset
  // rather than half filled.
  TQoiImageRec out;
  out.Width = int(h.width), out.Height = int(h.height);
  try {
    out.Pixels.resize(std::size_t(out.Width) * std::size_t(out.Height));
  } catch (const std::bad_alloc&) {
    if (Reason) *Reason = "not enough memory for the image";
    return false;
  }
  TQoiDecoder dec(Data + kQoiHeaderSize, Size - kQoiHeaderSize);
  for (int y = 0; y < out.Height; ++y) dec.DecodeRow(out.Pixels.data() + std::size_t(y) * out.Width, out.Width);
  out.HasTransparency = dec.Transparent();
  Image = std::move(out);
  return true;
}

// HasTransparency only selects the channel count in the header; the pixels' alpha is encoded as it
// stands.
std::vector<std::uint8_t> qoi_image_to_bytes(const TQoiImageRec& Image) {
  std::vector<std::uint8_t> out;
  const TQoiHeader h{std::uint32_t(Image.Width), std::uint32_t(Image.Height), std::uint8_t(Image.HasTransparency ? 4 : 3), 0};
  TQoiEncoder enc(out, h);
  for (int y = 0; y < Image.Height; ++y) enc.EncodeRow(Image.Pixels.data() + std::size_t(y) * Image.Width, Image.Width);
  enc.Finish();
  return out;
}

// Changes flag and pixels together, so that the 3-channel header from qoi_image_to_bytes matches
// pixels without varying alpha.
void qoi_make_opaque(TQoiImageRec& Image) {
  Image.HasTransparency = false;
  for (auto& p : Image.Pixels) p.a = 255;
}

namespace {
// Alpha values seen: some strictly between, a 0, a 255.
struct TAlphaSeen {
  bool between = false, zero = false, full = false;
  void add(std::uint8_t a) {
    if (a == 0) zero = true;
    else if (a == 255) full = true;
    else between = true;
  }
  // A uniform 0 or uniform 255 yields false; 0 and 255 mixed, or a single value such as 128,
  // yields true.
  bool transparency() const { return between || (zero && full); }
};
}  // namespace

bool qoi_has_alpha(const TQoiImageRec& Image) {
  if (Image.Pixels.empty()) return true;
  TAlphaSeen seen;
  for (const auto& p : Image.Pixels) {
    seen.add(p.a);
    if (seen.transparency()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Hub slots

void QOIReadImageStream(TPxReadContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  const std::int64_t size = s.GetSize() - s.GetPosition();
  std::uint8_t head[kQoiHeaderSize];
  if (size < std::int64_t(kQoiHeaderSize) || PxReadUpTo(s, head, kQoiHeaderSize) != std::int64_t(kQoiHeaderSize))
    return ctx.Fail("the QOI file is too short");
  TQoiHeader h;
  std::string why;
  if (!qoi_read_header(head, size, h, &why)) return ctx.Fail(why);
  const auto& gs = GlobalSettingsInstance();
  // Header sizes are unsigned 32-bit; clamping keeps them from turning negative as int. Oversized
  // images are refused later, by decodable.
  P.Width = P.OriginalWidth = int(std::min<std::uint32_t>(h.width, 0x7FFFFFFF));
  P.Height = P.OriginalHeight = int(std::min<std::uint32_t>(h.height, 0x7FFFFFFF));
  P.BitsPerSample = 8;
  P.SamplesPerPixel = h.channels;
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.SetImageCount(1);
  P.FreeColorMap();
  ctx.PageCount = 1;
  // Parameters alone are delivered before the size gate, so a preview works without allocating
  // pixels.
  if (ctx.Preview || !ctx.Bitmap) return;
  if (!decodable(h, size, &why)) return ctx.Fail(why);
  const int W = int(h.width), H = int(h.height);
  // No more chunk bytes than the largest coding of the image can use (an RGBA chunk a pixel).
  const std::int64_t useful = std::min<std::int64_t>(size - std::int64_t(kQoiHeaderSize), std::int64_t(W) * H * 5 + 8);
  std::vector<std::uint8_t> chunks;
  try {
    chunks.resize(std::size_t(useful));
  } catch (const std::bad_alloc&) {
    return ctx.Fail("not enough memory for the QOI data");
  }
  if (PxReadUpTo(s, chunks.data(), useful) != useful) return ctx.Fail("the QOI file could not be read");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, px24RGB)) return ctx.Fail("not enough memory for the image");
  std::unique_ptr<TPxBitmap> mask;
  if (!ctx.IgnoreAlpha) {
    mask = TPxBitmap::CreateSized(W, H, px8g);
    if (!mask || mask->IsEmpty()) return ctx.Fail("not enough memory for the alpha channel");
  }
  std::vector<TARGB> row(static_cast<std::size_t>(W));
  TQoiDecoder dec(chunks.data(), chunks.size());
  TPxCodecProgress rep(ctx.Progress, H);
  bool complete = true;
  for (int y = 0; y < H; ++y) {
    complete &= dec.DecodeRow(row.data(), W);
    std::uint8_t* d = bmp.GetScanLine(y);
    // The scan line holds blue, green, red in this order; QOIWriteImageStream reads it back the
    // same way.
    for (int x = 0; x < W; ++x, d += 3) d[0] = row[x].b, d[1] = row[x].g, d[2] = row[x].r;
    if (mask) {
      std::uint8_t* a = mask->GetScanLine(y);
      for (int x = 0; x < W; ++x) a[x] = row[x].a;
    }
    if (!rep.Step(y + 1)) return;
  }
  // Replaces the header's channel count by what the decoder saw: a 4-channel file in which it
  // noted no alpha below 255 reports 3 and delivers no mask.
  P.SamplesPerPixel = dec.Transparent() ? 4 : 3;
  if (dec.Transparent()) ctx.Mask = std::move(mask);
  if (!complete) ctx.Incomplete("the QOI data ends before the last pixel");
}

void QOIWriteImageStream(TPxWriteContext& ctx) {
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  // A local flag stands in when the caller gives none, so the loop and the stream write can use ab
  // without null checks.
  if (!ab) ab = &localAbort;
  TPxBitmap* src = &ctx.Bitmap;
  std::unique_ptr<TPxBitmap> copy;
  // Other formats are converted in a copy, which leaves the caller's bitmap untouched.
  if (src->GetPixelFormat() != px24RGB) {
    copy = std::make_unique<TPxBitmap>();
    copy->CopyAndConvertFormat(src);
    copy->SetPixelFormat(px24RGB);
    if (copy->IsEmpty() || copy->GetPixelFormat() != px24RGB) return ctx.Fail("not enough memory to convert the image");
    src = copy.get();
  }
  const int W = src->GetWidth(), H = src->GetHeight();
  if (W < 1 || H < 1) return ctx.Fail("the image is empty");
  // An explicit mask takes precedence over the bitmap's own alpha. One of another size or format
  // than px8g is ignored and the image is written opaque.
  TPxBitmap* alpha = ctx.Mask ? const_cast<TPxBitmap*>(ctx.Mask) : ctx.Bitmap.GetAlphaChannel();
  if (alpha && (alpha->GetWidth() != W || alpha->GetHeight() != H || alpha->GetPixelFormat() != px8g)) alpha = nullptr;
  // Only real transparency makes a 4-channel file: all 0 or all 255 counts as opaque.
  bool transparent = false;
  if (alpha) {
    TAlphaSeen seen;
    for (int y = 0; y < H && !seen.transparency(); ++y) {
      const std::uint8_t* a = alpha->GetScanLine(y);
      for (int x = 0; x < W; ++x) seen.add(a[x]);
    }
    transparent = seen.transparency();
  }
  std::vector<std::uint8_t> out;
  TQoiEncoder enc(out, TQoiHeader{std::uint32_t(W), std::uint32_t(H), std::uint8_t(transparent ? 4 : 3), 0});
  std::vector<TARGB> row(static_cast<std::size_t>(W));
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H && !*ab; ++y) {
    const std::uint8_t* d = src->GetScanLine(y);
    for (int x = 0; x < W; ++x, d += 3) row[x] = TARGB{d[0], d[1], d[2], 255};
    if (transparent) {
      const std::uint8_t* a = alpha->GetScanLine(y);
      for (int x = 0; x < W; ++x) row[x].a = a[x];
    }
    enc.EncodeRow(row.data(), W);
    // Finish comes before the flush below, so the last run and the end marker are part of the
    // final piece. Clearing out between rows is harmless, because EncodeRow starts at the vector's
    // current size.
    if (y + 1 == H) enc.Finish();
    // Out in pieces: the encoded image is never held whole.
    if (out.size() >= (1u << 20) || y + 1 == H) {
      PxSafeStreamWrite(ctx.Stream, ab, out.data(), std::int64_t(out.size()));
      out.clear();
    }
    if (!rep.Step(y + 1)) break;
  }
  if (*ab && ctx.Error.empty()) ctx.Fail("the QOI image could not be written completely");
}

// Checks the four magic bytes only and leaves the stream behind them; a shorter stream yields
// false.
bool QOITryImageStream(TStream& Stream) {
  char m[4];
  return PxReadUpTo(Stream, m, 4) == 4 && std::memcmp(m, "qoif", 4) == 0;
}

void PxRegisterQOIFormat() {
  PxRegisterFormat({.Id = iofQOI, .FullName = "QOI image file", .Extensions = "QOI",
                    .Codec = {.Read = &QOIReadImageStream, .Write = &QOIWriteImageStream, .Try = &QOITryImageStream},
                    .Probe = {.Rank = 450, .MinSize = std::int64_t(kQoiHeaderSize + kQoiEndSize) - 1},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true, .PassMask = true}});
}

}  // namespace pav
