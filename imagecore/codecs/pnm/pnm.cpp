/*
 * Reads and writes the portable map formats P1 to P6 and registers them as one codec. Detection
 * and reading share a tokenizer and a header parser, both fed one byte at a time through a
 * callable. The reader checks the header, fills the parameters, stops there for a preview, and
 * otherwise allocates the bitmap and decodes row by row. Since the header parser consumes the
 * single separator byte after its last number, binary pixel data starts exactly where it stops.
 * The writer picks an output variant from the bitmap format and the parameters, converts a copy if
 * needed, and emits a header and binary rows.
 */
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/pnm/pnm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_convert.h"
#include "imagecore/io/color_conversion.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/pixel_copy.h"

namespace pav {

namespace {

// ---- header tokens ----
bool isAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Next is a callable giving the next byte or -1 at the end.
template <class Next>
std::string readToken(Next&& next) {
  // Any byte that is neither alphanumeric nor '#' counts as a separator, so an empty result can
  // only mean the end of input.
  int c = next();
  while (c >= 0 && !isAlnum(c) && c != '#') c = next();
  if (c < 0) return {};
  std::string t;
  if (c == '#') {
    for (c = next(); c >= 0 && c != '\r' && c != '\n'; c = next()) t += static_cast<char>(c);
    const auto a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    // The '#' stays in front so that callers can tell a comment from a value, and so that a blank
    // comment is still not the empty string that signals the end.
    return "#" + (a == std::string::npos ? std::string() : t.substr(a, b - a + 1));
  }
  for (; c >= 0 && isAlnum(c); c = next()) t += static_cast<char>(c);
  return t;  // the byte after the run is consumed
}

// A decimal token; -1 when it is not a number. Long numbers stop growing past 2^40 (they fail
// the size gate instead of overflowing).
std::int64_t number(const std::string& t) {
  if (t.empty()) return -1;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    // The test comes before the multiplication, so v ends below about 1.1e13 however many digits
    // follow, far inside 64 bits. The remaining characters are still checked for being digits.
    if (v < (std::int64_t(1) << 40)) v = v * 10 + (c - '0');
  }
  return v;
}

// Width and height stay at -1 until read, so a header that ends early fails the callers' size
// tests. The maxval of 1 is what P1 and P4 keep, since their headers carry none.
struct PnmHeader {
  int kind = 0;  // 1..6 for P1..P6
  std::int64_t width = -1, height = -1, maxval = 1;
};

// Reads the header; comments go to Comments when given. False for a magic other than P1..P6.
template <class Next>
bool readHeader(Next&& next, PnmHeader& h, std::vector<std::string>* Comments, int MaxTokens) {
  int step = 0;
  // Comments use up tokens as well, so MaxTokens bounds the work on input that is nothing but
  // comment lines.
  for (int n = 0; n < MaxTokens; ++n) {
    const std::string t = readToken(next);
    // Input ending after the magic still returns true with the missing fields at their defaults;
    // callers must check width and height themselves.
    if (t.empty()) return step > 0;
    if (t[0] == '#') {
      if (Comments) Comments->push_back(t.substr(1));
      continue;
    }
    // Only value tokens advance step, so comments may stand between any two values: "P5", "#
    // scan", "4", "2", "255" gives kind 5, width 4, height 2, maxval 255.
    switch (step++) {
      case 0:
        if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') return false;
        h.kind = t[1] - '0';
        break;
      case 1: h.width = number(t); break;
      case 2:
        h.height = number(t);
        // Bitmaps have no maxval. Asking for another token here would swallow pixel data.
        if (h.kind == 1 || h.kind == 4) return true;
        break;
      default: h.maxval = number(t); return true;
    }
  }
  return step > 0;
}

}  // namespace

// Reads straight from the stream without buffering, so the position ends just after the byte that
// closed the token. Bytes are widened from unsigned to int, which keeps 0xFF (255) distinct from
// the -1 for the end.
std::string PXMReadToken(TStream& Stream) {
  return readToken([&] {
    std::uint8_t b;
    return Stream.Read(&b, 1) == 1 ? int(b) : -1;
  });
}

// Judges by the header alone and puts the stream position back whatever the result. The position
// is saved before the cached reader exists, because that reader may take more bytes than the
// header needs.
bool PXMTryImageStream(TStream& Stream) {
  const auto at = Stream.GetPosition();
  TPxCachedReader in(Stream);
  PnmHeader h;
  const bool ok = readHeader([&] { return in.Next(); }, h, nullptr, 501) && h.kind > 0 && h.width > 0 && h.height > 0;
  Stream.SetPosition(at);
  return ok;
}

void PXMReadImageStream(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  const auto& gs = GlobalSettingsInstance();
  TPxCachedReader in(ctx.Stream);
  auto next = [&] { return in.Next(); };
  P.PXM_Comments.clear();
  PnmHeader h;
  if (!readHeader(next, h, &P.PXM_Comments, 1 << 20) || h.kind == 0) return ctx.Fail("not a portable map (no P1..P6 magic)");
  if (h.width < 1 || h.height < 1) return ctx.Fail("the portable map has no valid width and height");
  const std::int64_t M = h.maxval;
  if (h.kind != 1 && h.kind != 4 && (M < 1 || M > 65535))
    return ctx.Fail("unsupported maximum sample value " + std::to_string(M));
  std::string why;
  // This check must precede the narrowing to int below. The depth of 24 is provisional; the size
  // is checked again once the real pixel format is known.
  if (!PxCheckImageSize(h.width, h.height, 24, &why)) return ctx.Fail(why);
  const int W = static_cast<int>(h.width), H = static_cast<int>(h.height);
  P.FreeColorMap();
  P.Width = P.OriginalWidth = W;
  P.Height = P.OriginalHeight = H;
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.SetImageCount(1);
  const bool wide = M > 255, bits1 = h.kind == 1 || h.kind == 4, colour = h.kind == 3 || h.kind == 6;
  // Only the binary kinds report 16 bits. Plain P2 and P3 samples above 255 are scaled down to 8
  // while reading, so they are reported as 8.
  P.BitsPerSample = bits1 ? 1 : wide && (h.kind == 5 || h.kind == 6) ? 16 : 8;
  P.SamplesPerPixel = colour ? 3 : 1;
  if (ctx.Preview || !ctx.Bitmap) return;

  TPxPixelFormat fmt = bits1 ? px1g : px24RGB;
  if (P.IsNativePixelFormat && wide && h.kind == 5) fmt = px16g;
  if (P.IsNativePixelFormat && wide && h.kind == 6) fmt = px48RGB;
  if (!PxCheckImageSize(W, H, PxPixelFormatBitCount[fmt], &why)) return ctx.Fail(why);
  // The fewest bytes that can hold all samples (plain samples need a digit and a separator, plain
  // bits a digit): a shorter file is cut, and must not make us allocate a picture it cannot fill.
  const int spp = colour ? 3 : 1, bps = wide ? 2 : 1;
  // Computed in 64 bits, as the product of three ints could overflow. For a 2 x 1 P3 image there
  // are 6 samples, so at least 11 bytes: six digits and five separators. P4 rows are padded to
  // whole bytes, so a width of 10 takes 2 bytes per row.
  const std::int64_t samples = std::int64_t(W) * H * spp;
  const std::int64_t least = h.kind == 1 ? samples
                             : h.kind == 4 ? (std::int64_t(W) + 7) / 8 * H
                             : h.kind <= 3 ? 2 * samples - 1
                                           : samples * bps;
  // Bytes already held in the reader's buffer have left the stream but are not yet decoded, so
  // they are added back.
  if (ctx.Stream.GetSize() - ctx.Stream.GetPosition() + in.Buffered() < least)
    return ctx.Fail("the portable map's pixel data is truncated");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(W, H, fmt)) return ctx.Fail("not enough memory for the image");
  // Clamps to M before scaling, so an oversized sample becomes full white instead of wrapping in
  // the 8-bit cast. With M = 15, a sample of 7 gives 7 * 255 / 15 = 119.
  auto scale8 = [M](std::int64_t v) { return std::uint8_t(std::min<std::int64_t>(v, M) * 255 / M); };
  // A token that is not a number counts as 0 and decoding goes on; only the end of input marks the
  // data as short.
  auto plainValue = [&] {
    const std::string t = readToken(next);
    if (t.empty()) in.Short = true;
    const std::int64_t v = number(t);
    return v < 0 ? 0 : v;
  };
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(W) * spp * bps);
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H; ++y) {
    std::uint8_t* row = bmp.GetScanLine(y);
    auto* px = reinterpret_cast<TRGB*>(row);
    // Once the data has run out, the remaining rows are cleared to black, so the bitmap is defined
    // down to its last row.
    if (in.Short) {
      std::memset(row, 0, static_cast<std::size_t>(bmp.GetRowLen()));
      continue;
    }
    switch (h.kind) {
      case 1: {
        // The row starts all black, and only a '0' sets a bit, because a set bit is white in the
        // bitmap while '1' is black in the file. If input ends within the row, its remainder stays
        // black.
        std::memset(row, 0, static_cast<std::size_t>(bmp.GetRowLen()));
        for (int x = 0; x < W;) {
          // Read by byte and not by token, since plain bits may be written without separators, as
          // in "0110". Other characters are skipped without advancing x.
          const int c = in.Next();
          if (c < 0) {
            in.Short = true;
            break;
          }
          if (c == '0') row[x >> 3] |= PxBitMask[x & 7], ++x;
          else if (c == '1') ++x;
        }
        break;
      }
      case 2:
        for (int x = 0; x < W; ++x) {
          const std::uint8_t v = scale8(plainValue());
          px[x] = TRGB{v, v, v};
        }
        break;
      case 3:
        for (int x = 0; x < W; ++x) {
          // The declarators are evaluated left to right, so the samples are taken in file order;
          // the pixel itself is stored blue first.
          const std::uint8_t r = scale8(plainValue()), g = scale8(plainValue()), b = scale8(plainValue());
          px[x] = TRGB{b, g, r};
        }
        break;
      case 4:
        in.Get(row, (W + 7) / 8);
        for (int i = 0; i < (W + 7) / 8; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
        break;
      default: {
        in.Get(raw.data(), std::int64_t(raw.size()));
        // Two-byte samples are stored high byte first, so 0x12 0x34 becomes 0x1234 on any host.
        auto sample = [&](std::size_t i) -> std::int64_t { return wide ? raw[2 * i] << 8 | raw[2 * i + 1] : raw[i]; };
        const std::size_t n = std::size_t(W) * spp;
        // Native 16-bit rows keep the file's red, green, blue order, unlike the 24-bit ones, and
        // are stretched so that M maps to 65535.
        if (fmt == px16g || fmt == px48RGB) {
          auto* d = reinterpret_cast<std::uint16_t*>(row);
          for (std::size_t i = 0; i < n; ++i)
            d[i] = std::uint16_t(M == 65535 ? sample(i) : std::min(sample(i), M) * 65535 / M);
        } else if (colour) {
          for (int x = 0; x < W; ++x) {
            std::uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
              const auto v = sample(std::size_t(3) * x + k);
              // For M = 65535 the high byte is taken directly, which can differ by one from
              // scale8: 256 gives 1 here, but 0 there. The largest sample gives 255 either way.
              c[k] = M == 65535 ? std::uint8_t(v >> 8) : M == 255 ? std::uint8_t(v) : scale8(v);
            }
            px[x] = TRGB{c[2], c[1], c[0]};
          }
        } else {
          for (int x = 0; x < W; ++x) {
            const auto v = sample(x);
            const std::uint8_t g = M == 255 ? std::uint8_t(v) : scale8(v);
            px[x] = TRGB{g, g, g};
          }
        }
        break;
      }
    }
    if (!rep.Step(y + 1)) return;
  }
  if (in.Short) ctx.Incomplete("the portable map's pixel data ends early");
}

// ---------------------------------------------------------------------------------------------
// Writing

void PXMWriteImageStream(TPxWriteContext& ctx) {
  TStream& s = ctx.Stream;
  TPxIOParams& P = ctx.Params;
  // Every write gets this flag and the check after the loop reads it, so a local one stands in
  // when the caller supplies none.
  bool* ab = ctx.Progress.Aborting;
  bool localAbort = false;
  if (!ab) ab = &localAbort;
  TPxBitmap* src = &ctx.Bitmap;
  std::unique_ptr<TPxBitmap> copy;
  const int W = src->GetWidth(), H = src->GetHeight();
  const auto fmt = src->GetPixelFormat();
  enum { kP4, kP5, kP6, kP6x16, kP6words } v;
  // Order matters: a 1-bit bitmap is written as P4 whatever the parameters say, and a request for
  // 1-bit or 8-bit grey wins over a 48-bit bitmap's own depth.
  if (fmt == px1g || (P.BitsPerSample == 1 && P.SamplesPerPixel == 1)) v = kP4;
  else if (P.BitsPerSample == 8 && P.SamplesPerPixel == 1) v = kP5;
  else if (fmt == px48RGB) v = kP6words;
  else if (P.BitsPerSample == 16 && P.SamplesPerPixel == 3) v = kP6x16;
  else v = kP6;
  // Conversion goes to a copy, leaving the caller's bitmap unchanged. The copy must live until the
  // last row is written, as src points into it. After this step, P5 and both byte-based P6
  // variants can rely on 24-bit rows.
  if (v == kP4 && fmt != px1g) {
    copy = PxCodecTo1Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to make the image black and white");
    src = copy.get();
  } else if (v != kP4 && v != kP6words && fmt != px24RGB) {
    copy = PxCopyAs24Bit(*src);
    if (!copy) return ctx.Fail("not enough memory to convert the image");
    src = copy.get();
  }
  std::string head = v == kP4 ? "P4 " : v == kP5 ? "P5 " : "P6 ";
  for (const auto& c : P.PXM_Comments) {
    // A comment ends at a line break, so one inside the text would end it early and corrupt the header.
    std::string line = c;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    head += "\n# " + line + "\n";
  }
  // Without comments a header reads "P6 640 480 255" plus a line break. That one line break is the
  // separator that the reader consumes with the last number, so nothing more may follow it before
  // the pixels.
  head += std::to_string(W) + " " + std::to_string(H);
  head += v == kP4 ? "" : v == kP5 || v == kP6 ? " 255" : " 65535";
  head += "\n";
  PxSafeStreamWrite(s, ab, head.data(), std::int64_t(head.size()));
  const std::size_t len = v == kP4 ? std::size_t(W + 7) / 8 : v == kP5 ? W : v == kP6 ? std::size_t(W) * 3 : std::size_t(W) * 6;
  std::vector<std::uint8_t> out(len);
  const TPxColorProfiles profiles;  // plain grey weights, no colour management
  TPxCodecProgress rep(ctx.Progress, H);
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = src->GetScanLine(y);
    switch (v) {
      case kP4:
        for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(~row[i]);
        break;
      case kP5: PxConvertColorRow(row, pxcmsBGR, out.data(), pxcmsGray8, W, &profiles); break;
      case kP6:
        for (int x = 0; x < W; ++x) out[3 * x] = row[3 * x + 2], out[3 * x + 1] = row[3 * x + 1], out[3 * x + 2] = row[3 * x];
        break;
      case kP6x16:
        for (int x = 0; x < W; ++x)
          for (int k = 0; k < 3; ++k) {
            const std::uint8_t b = row[3 * x + 2 - k];
            out[6 * x + 2 * k] = out[6 * x + 2 * k + 1] = b;  // v x 257, big-endian
          }
        break;
      case kP6words: {
        const auto* w = reinterpret_cast<const std::uint16_t*>(row);  // red, green, blue words
        // Shifting, instead of copying memory, puts the high byte first regardless of the host's
        // byte order.
        for (std::size_t i = 0; i < std::size_t(W) * 3; ++i)
          out[2 * i] = std::uint8_t(w[i] >> 8), out[2 * i + 1] = std::uint8_t(w[i]);
        break;
      }
    }
    PxSafeStreamWrite(s, ab, out.data(), std::int64_t(len));
    if (!rep.Step(y + 1)) break;
  }
  if (*ab && ctx.Error.empty()) ctx.Fail("the portable map could not be written completely");
}

// One entry covers all kinds: the reader tells them apart by the magic, the writer by bitmap
// format and parameters, so the file extension does not select the variant.
void PxRegisterPXMCodec() {
  PxRegisterFormat({.Id = iofPXM, .FullName = "Portable Pixmap, GrayMap, BitMap", .Extensions = "PXM;PPM;PGM;PBM",
                    .Codec = {.Read = &PXMReadImageStream, .Write = &PXMWriteImageStream, .Try = &PXMTryImageStream},
                    .Load = TPxLoadFraming{}, .Save = TPxSaveFraming{.To24Bit = true, .Keep48File = true}});
}

}  // namespace pav
