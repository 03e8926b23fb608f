/*
 * Builds an animated PNG in memory from bitmaps of equal size. All checks on the frames come
 * first, so a refusal leaves the output empty. Then come the signature, the header and the
 * animation chunk, followed by a control chunk and compressed pixels for each frame. The first
 * frame's pixels go into IDAT and the later ones into fdAT, and one sequence counter runs through
 * the control and fdAT chunks. The pixel bytes are produced on demand by a callback that the
 * segmented compressor calls for ranges of the image.
 */
#include "imagecore/codecs/png/apng_write.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "imagecore/codecs/png/png_deflate.h"
#include "imagecore/container/thread_pool.h"

namespace pav {

namespace {

bool fail(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

// Most significant byte first, as PNG stores its integers: 0x01020304 becomes 01 02 03 04.
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
  o.push_back(static_cast<std::uint8_t>(v >> 8));
  o.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& o, const char* type, const std::uint8_t* data, std::size_t size) {
  put32(o, static_cast<std::uint32_t>(size));
  // Kept as an offset, since the inserts may move the buffer. The checksum covers type and data
  // but not the length, hence size + 4. The data must not lie inside o itself.
  const std::size_t at = o.size();
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data, data + size);
  put32(o, static_cast<std::uint32_t>(crc32(0, o.data() + at, static_cast<uInt>(size + 4))));
}
void chunk(std::vector<std::uint8_t>& o, const char* type, const std::vector<std::uint8_t>& data) {
  chunk(o, type, data.data(), data.size());
}

// Image data are split into chunks of this size; each fdAT chunk carries a sequence number.
constexpr std::size_t kFdatPart = 1u << 20;

}  // namespace

bool PxAPNGEncode(const std::vector<TPxBitmap*>& Frames, const TPxAPNGOptions& Options, std::vector<std::uint8_t>& Out,
                  std::string* Reason) {
  Out.clear();
  if (Frames.empty()) return fail(Reason, "no frames for the animated PNG");
  TPxBitmap& first = *Frames[0];
  const int w = first.GetWidth(), h = first.GetHeight();
  if (w <= 0 || h <= 0) return fail(Reason, "an empty frame");
  bool alpha = false;
  for (TPxBitmap* f : Frames) {
    if (f->GetWidth() != w || f->GetHeight() != h) return fail(Reason, "the frames of an animated PNG differ in size");
    if (f->GetPixelFormat() != px24RGB) return fail(Reason, "an animated PNG frame is not 24-bit colour");
    alpha = alpha || f->GetHasAlphaChannel();
  }
  const std::size_t bpp = alpha ? 4 : 3;
  const std::size_t row = std::size_t(w) * bpp + 1;  // filter byte first
  // Dividing keeps the test free of overflow. For 20000 RGB pixels a row is 60001 bytes; at 40000
  // rows the limit is 53687, so the image is refused.
  if (row > (std::size_t(1) << 31) / std::size_t(h)) return fail(Reason, "the frames are too large for a PNG");

  const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Out.assign(sig, sig + 8);
  std::vector<std::uint8_t> d;
  put32(d, static_cast<std::uint32_t>(w));
  put32(d, static_cast<std::uint32_t>(h));
  d.push_back(8);
  // Colour type 6 is RGB with alpha, 2 is plain RGB. The three zeros after it are the compression,
  // filter and interlace methods.
  d.push_back(alpha ? 6 : 2);
  d.insert(d.end(), {0, 0, 0});
  chunk(Out, "IHDR", d);
  d.clear();
  put32(d, static_cast<std::uint32_t>(Frames.size()));
  put32(d, static_cast<std::uint32_t>(std::max(0, Options.Plays)));
  chunk(Out, "acTL", d);

  const int threads = std::max(1, PxGetCoresCount());
  const int level = std::clamp(Options.Compression, 0, 9);
  // Counts fcTL and fdAT chunks together, in file order and without gaps; IDAT takes no number.
  // The first frame uses 0 for its fcTL, the second 1 for its fcTL and 2 for its first fdAT.
  std::uint32_t seq = 0;
  for (std::size_t k = 0; k < Frames.size(); ++k) {
    TPxBitmap& f = *Frames[k];
    TPxBitmap* a = f.GetHasAlphaChannel() ? f.GetAlphaChannel() : nullptr;
    d.clear();
    put32(d, seq++);
    put32(d, static_cast<std::uint32_t>(w));
    put32(d, static_cast<std::uint32_t>(h));
    put32(d, 0);
    put32(d, 0);
    put16(d, static_cast<std::uint32_t>(std::clamp(Options.DelayNum, 0, 65535)));
    // At least 1, because APNG reads a denominator of 0 as 100.
    put16(d, static_cast<std::uint32_t>(std::clamp(Options.DelayDen, 1, 65535)));
    d.push_back(0);  // no disposal: every frame covers the canvas
    d.push_back(0);  // the frame replaces the canvas
    chunk(Out, "fcTL", d);
    // Rows with filter 0, RGB(A) in file order.
    const std::vector<std::uint8_t> z = PxDeflateSegments(
        row * std::size_t(h),
        [&](std::size_t begin, std::size_t end, std::uint8_t* o) {
          // A range may begin and end inside a row, so it is walked row by row. With 4 RGB pixels
          // a row is 13 bytes, so p = 30 is row 2, byte 4, the red of pixel 1. Nothing is kept
          // between calls, so ranges can be asked for in any order.
          for (std::size_t p = begin; p < end;) {
            const std::size_t y = p / row, x0 = p % row;
            const std::size_t n = std::min(end - p, row - x0);
            const TRGB* px = reinterpret_cast<const TRGB*>(f.GetScanLine(static_cast<int>(y)));
            const std::uint8_t* ar = a ? a->GetScanLine(static_cast<int>(y)) : nullptr;
            for (std::size_t i = 0; i < n; ++i) {
              const std::size_t c = x0 + i;
              if (c == 0) {
                o[p - begin + i] = 0;
                continue;
              }
              const std::size_t x = (c - 1) / bpp, s = (c - 1) % bpp;
              std::uint8_t v;
              if (s == 0) v = px[x].r;
              else if (s == 1) v = px[x].g;
              else if (s == 2) v = px[x].b;
              else v = ar ? ar[x] : 255;
              o[p - begin + i] = v;
            }
            p += n;
          }
        },
        level, threads);
    // Data of 2.5 MiB give parts of 1, 1 and 0.5 MiB. The test for at == 0 writes one chunk even
    // when there are no data.
    for (std::size_t at = 0; at < z.size() || at == 0; at += kFdatPart) {
      const std::size_t n = std::min(kFdatPart, z.size() - at);
      if (k == 0) {
        chunk(Out, "IDAT", z.data() + at, n);
      } else {
        d.clear();
        put32(d, seq++);
        d.insert(d.end(), z.data() + at, z.data() + at + n);
        chunk(Out, "fdAT", d);
      }
      if (z.empty()) break;
    }
  }
  chunk(Out, "IEND", nullptr, 0);
  return true;
}

}  // namespace pav
