/*
 * Copies pixels between a bitmap and headerless bytes, held as binary rows or as text numbers.
 * Reading and writing both derive one Layout from the bitmap's pixel format and the parameters, so
 * the same settings describe the same bytes in either direction. Each row passes through a zeroed
 * buffer, where red and blue change places if needed. Planar data goes through the image once per
 * plane. The bitmap must have its size and format before either direction starts.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/raw_pixels/raw_pixels.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/numbers.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/io/io_params.h"

namespace pav {

namespace {

struct Layout {
  int sampleBytes = 1;  // 1, 2 (words) or 4 (floats)
  int samples = 1;      // per pel
  std::int64_t contentLen = 0;  // bytes of one row's pels in the image
  std::int64_t dataLen = 0;     // bytes of one row in the data, aligned
  bool planar = false;
  bool swapRB = false;          // first and third sample exchanged between data and image
};

// A row alignment of zero or less becomes 8. contentLen rounds up to whole bytes: a 1-bit row 10
// pels wide takes (10 + 7) / 8 = 2.
bool makeLayout(TPxBitmap& b, const TPxIOParams& P, Layout& L, std::string& why) {
  const auto f = b.GetPixelFormat();
  switch (f) {
    case px1g: case px8p: case px8g: case px24RGB: case pxCMYK: L.sampleBytes = 1; break;
    case px16g: case px48RGB: L.sampleBytes = 2; break;
    case px32f: L.sampleBytes = 4; break;
    default: why = "raw pixels are not handled for this pixel format"; return false;
  }
  L.samples = PxPixelFormatChannelCount[f];
  const int W = b.GetWidth();
  const int align = P.BMPRAW_RowAlign > 0 ? P.BMPRAW_RowAlign : 8;
  L.contentLen = (static_cast<std::int64_t>(W) * b.GetBitCount() + 7) / 8;
  // Single-sample formats ignore a planar request and take the interleaved path.
  L.planar = P.BMPRAW_Planes == plPlanar && (f == px24RGB || f == px48RGB || f == pxCMYK);
  // A planar data row holds one sample per pel, so its length comes from the sample size, while
  // contentLen still spans all samples of the image row.
  L.dataLen = PxBitmapRowLen(W, L.planar ? L.sampleBytes * 8 : b.GetBitCount(), align);
  // The image keeps px24RGB as blue, green, red and px48RGB as red, green, blue.
  L.swapRB = (f == px24RGB && P.BMPRAW_ChannelOrder == coRGB) || (f == px48RGB && P.BMPRAW_ChannelOrder == coBGR);
  return true;
}

// Needs three samples a pel, which holds because swapRB is set only for px24RGB and px48RGB. With
// 2-byte samples, bytes 0 and 1 of each 6-byte pel change places with bytes 4 and 5.
void swapRow(std::uint8_t* row, int W, int sampleBytes) {
  const int pel = 3 * sampleBytes;
  for (int x = 0; x < W; ++x)
    for (int k = 0; k < sampleBytes; ++k) std::swap(row[x * pel + k], row[x * pel + 2 * sampleBytes + k]);
}

// Byte source for text numbers.
class TextIn {
 public:
  explicit TextIn(TStream& s) : fS(s) {}
  // Gives the next byte, or -1 when the stream yields nothing. Both positions are then 0, so a
  // further call tries the stream again instead of reading stale buffer bytes.
  int get() {
    if (fPos == fLen) {
      fLen = static_cast<int>(fS.Read(fBuf, sizeof fBuf));
      fPos = 0;
      if (fLen <= 0) return fLen = 0, -1;
    }
    return fBuf[fPos++];
  }
  bool eof = false;

 private:
  TStream& fS;
  std::uint8_t fBuf[4096];
  int fPos = 0, fLen = 0;
};

// Only upper-case A to F count as hexadecimal digits; other letters act as separators.
bool isDigit(int c, bool hex) { return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'); }

// The next number: bytes up to the first digit are dropped, the digits read up to the first other
// byte, which is consumed. Values keep their low bits. False at the end of the data.
bool readInt(TextIn& in, bool hex, std::uint64_t& v) {
  int c;
  while ((c = in.get()) >= 0 && !isDigit(c, hex)) {
  }
  if (c < 0) return false;
  v = 0;
  int digits = 0;
  // Digits after the 34th are consumed but not added, so an overlong number still counts as one
  // sample.
  for (; c >= 0 && isDigit(c, hex); c = in.get())
    if (++digits <= 34) v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return true;
}

// Floats as the writer prints them: sign, digits, ".", exponent.
bool readFloat(TextIn& in, float& v) {
  int c;
  auto starts = [](int ch) { return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.'; };
  while ((c = in.get()) >= 0 && !starts(c)) {
  }
  if (c < 0) return false;
  std::string t;
  for (; c >= 0 && (starts(c) || c == 'e' || c == 'E') && t.size() < 64; c = in.get()) t += static_cast<char>(c);
  v = std::strtof(t.c_str(), nullptr);
  return true;
}

// Keeps the low bits that fit: 300 stored in a one-byte sample becomes 44. Words are stored in the
// machine's byte order.
void putSample(std::uint8_t* p, int sampleBytes, std::uint64_t v) {
  if (sampleBytes == 1)
    *p = static_cast<std::uint8_t>(v);
  else {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
}

}  // namespace

void BMPRAWReadImageStream(TPxReadContext& ctx) {
  // A preview leaves the bitmap untouched and reports no failure.
  if (ctx.Preview) return;
  TPxBitmap* b = ctx.Bitmap;
  if (!b || b->IsEmpty()) return ctx.Fail("raw pixels need the image's size and pixel format set first");
  const TPxIOParams& P = ctx.Params;
  Layout L;
  std::string why;
  if (!makeLayout(*b, P, L, why)) return ctx.Fail(why);
  const int W = b->GetWidth(), H = b->GetHeight();
  TStream& s = ctx.Stream;
  if (P.BMPRAW_HeaderSize > 0) s.Seek(P.BMPRAW_HeaderSize, soCurrent);
  const bool text = P.BMPRAW_DataFormat != dfBinary;
  const bool hex = P.BMPRAW_DataFormat == dfTextHex;
  if (text && hex && L.sampleBytes == 4) throw std::runtime_error("Format unsupported");
  TextIn in(s);
  // Either length can be the larger: alignment padding lengthens dataLen, while in planar mode
  // contentLen covers every plane.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(L.dataLen, L.contentLen)));
  bool shortData = false;
  int lastPer = -1;
  auto progress = [&](int per) {
    if (per != lastPer && ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per);
    lastPer = per;
  };
  // One data row (a whole row, or one plane's row) into buf; false when the data ended.
  auto readRow = [&](std::int64_t units, int sampleBytes) {
    if (!text) {
      const std::int64_t want = L.dataLen;
      std::int64_t got = 0;
      // One Read may return fewer bytes than asked, so it repeats until the row is full or nothing
      // more comes. The row includes its padding, so a last row without it counts as short.
      while (got < want) {
        const auto r = s.Read(buf.data() + got, want - got);
        if (r <= 0) break;
        got += r;
      }
      if (got < want) std::memset(buf.data() + got, 0, static_cast<std::size_t>(want - got));
      return got == want;
    }
    for (std::int64_t i = 0; i < units; ++i) {
      if (sampleBytes == 4) {
        float f;
        // The samples already stored stay in the buffer; the rest keep the zeros the caller put
        // there.
        if (!readFloat(in, f)) return false;
        std::memcpy(&buf[4 * i], &f, 4);
      } else {
        std::uint64_t v;
        if (!readInt(in, hex, v)) return false;
        putSample(&buf[i * sampleBytes], sampleBytes, v);
      }
    }
    return true;
  };
  // Text units: samples, or the bytes of a packed 1-bit row.
  const std::int64_t rowUnits = b->GetPixelFormat() == px1g ? L.contentLen : std::int64_t(W) * L.samples;
  if (!L.planar) {
    for (int y = 0; y < H && !shortData; ++y) {
      if (ctx.Aborted()) return;
      std::memset(buf.data(), 0, buf.size());
      shortData = !readRow(rowUnits, L.sampleBytes);
      if (L.swapRB) swapRow(buf.data(), W, L.sampleBytes);
      // Copies only the pel bytes, leaving the alignment padding behind.
      std::memcpy(b->GetScanLine(y), buf.data(), static_cast<std::size_t>(L.contentLen));
      // The loop ends after a short row, so the rows below must be cleared here.
      if (shortData)
        for (int j = y + 1; j < H; ++j) std::memset(b->GetScanLine(j), 0, static_cast<std::size_t>(L.contentLen));
      // Rounds to the nearest percent: three rows report 33, 67 and 100.
      progress(static_cast<int>((y + 1) * 100.0 / H + 0.5));
    }
  } else {
    const int planes = L.samples;
    const int pelBytes = planes * L.sampleBytes;
    for (int c = 0; c < planes; ++c) {
      progress(c * 100 / planes);
      // The data's plane c goes to image sample c, or to its mirror when red and blue swap.
      const int dest = (L.swapRB && c != 1 && planes == 3) ? 2 - c : c;
      for (int y = 0; y < H; ++y) {
        if (ctx.Aborted()) return;
        std::memset(buf.data(), 0, buf.size());
        // After the data ends nothing more is read, but the loops go on with a zeroed buffer, so
        // the missing samples of every later row and plane become 0 instead of keeping old bitmap
        // contents.
        if (!shortData) shortData = !readRow(W, L.sampleBytes);
        auto* row = b->GetScanLine(y);
        for (int x = 0; x < W; ++x)
          std::memcpy(row + x * pelBytes + dest * L.sampleBytes, &buf[x * L.sampleBytes], L.sampleBytes);
      }
    }
    progress(100);
  }
  // The rows that did arrive are kept. An aborted load returns earlier and never gets here.
  if (shortData) ctx.Incomplete("the raw data ends before the last row");
}

// Mirrors the reader's layout but does not use BMPRAW_HeaderSize: output begins directly with the
// first row.
void BMPRAWWriteImageStream(TPxWriteContext& ctx) {
  TPxBitmap& b = ctx.Bitmap;
  const TPxIOParams& P = ctx.Params;
  Layout L;
  std::string why;
  if (!makeLayout(b, P, L, why)) return ctx.Fail(why);
  const int W = b.GetWidth(), H = b.GetHeight();
  const bool text = P.BMPRAW_DataFormat != dfBinary;
  const bool hex = P.BMPRAW_DataFormat == dfTextHex;
  TPxBufferedWriteStream out(ctx.Stream, 8192);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(L.dataLen, L.contentLen)));
  std::string line;
  // Counts the numbers per text row: a 1-bit row 10 pels wide gives 2, one per packed byte, and a
  // px24RGB row of that width gives 30.
  const std::int64_t rowUnits = b.GetPixelFormat() == px1g ? L.contentLen : std::int64_t(W) * L.samples;
  auto writeRow = [&](std::int64_t units) {
    if (!text) {
      out.WriteBuffer(buf.data(), L.dataLen);
      return;
    }
    line.clear();
    for (std::int64_t i = 0; i < units; ++i) {
      if (L.sampleBytes == 4) {
        float f;
        std::memcpy(&f, &buf[4 * i], 4);
        line += PxFloatToStrDotA(f);  // floats are always decimal
      } else {
        std::uint32_t v = buf[i * L.sampleBytes];
        // Joins the word low byte first: bytes 0x34, 0x12 give 0x1234, printed as 4660 in decimal.
        if (L.sampleBytes == 2) v |= buf[i * 2 + 1] << 8;
        line += hex ? PxIntToHexA(v, 4) : std::to_string(v);
      }
      // The line break is the separator the reader consumes after each number; text rows carry no
      // padding.
      line += '\n';
    }
    out.WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
  };
  if (!L.planar) {
    for (int y = 0; y < H; ++y) {
      if (ctx.Aborted()) return;
      std::memset(buf.data(), 0, buf.size());
      // Working on a copy keeps the swap from altering the bitmap, and the zeros set before it
      // become the padding bytes.
      std::memcpy(buf.data(), b.GetScanLine(y), static_cast<std::size_t>(L.contentLen));
      if (L.swapRB) swapRow(buf.data(), W, L.sampleBytes);
      writeRow(rowUnits);
    }
  } else {
    const int planes = L.samples;
    const int pelBytes = planes * L.sampleBytes;
    for (int c = 0; c < planes; ++c) {
      // Taking 2 - c twice gives c again, so this picks the same sample the reader fills from
      // plane c.
      const int from = (L.swapRB && c != 1 && planes == 3) ? 2 - c : c;
      for (int y = 0; y < H; ++y) {
        if (ctx.Aborted()) return;
        std::memset(buf.data(), 0, buf.size());
        const auto* row = b.GetScanLine(y);
        for (int x = 0; x < W; ++x)
          std::memcpy(&buf[x * L.sampleBytes], row + x * pelBytes + from * L.sampleBytes, L.sampleBytes);
        writeRow(W);
      }
    }
  }
  // The last rows may still sit in the 8192-byte buffer, so they are pushed out once all rows are
  // written.
  out.Flush();
}

// Sets Read and Write but no probe, since headerless bytes carry nothing to recognise them by.
void PxRegisterBMPRAWCodec() {
  PxRegisterFormat({.Id = iofBMPRAW, .FullName = "Raw Bitmap",
                    .Codec = {.Read = &BMPRAWReadImageStream, .Write = &BMPRAWWriteImageStream},
                    .Load = TPxLoadFraming{.FileBuffer = 8192, .StreamBuffer = 8192, .DefaultDPI = false,
                                           .AdjustAspect = false, .EmptyNameIgnored = true},
                    .Save = TPxSaveFraming{}});
}

}  // namespace pav
