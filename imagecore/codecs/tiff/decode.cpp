// TIFF pixel decoding: strips and tiles, chunky and planar, every compression the codec knows,
// the horizontal predictor, and the conversion of sample rows into the container's formats.
//
// Each strip or tile is decoded whole into a buffer of rows x line size bytes (sized from the
// tags with 64-bit checks), then its rows are converted. Data that end early leave zero rows
// and a note; damaged compressed data fail the page.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/tiff/ccitt.h"
#include "imagecore/codecs/tiff/reader_vars.h"
#include "imagecore/container/row_work.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/container/numbers.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

constexpr std::int64_t kMaxBlockBytes = std::int64_t(1) << 31;  // one decoded strip or tile

int colorChannels(int photometric) {
  switch (photometric) {
    case 0: case 1: case 3: case 4: return 1;
    case 5: return 4;
    default: return 3;
  }
}

// Index of the alpha sample, or -1.
int alphaSample(const TTIFFVars& v) {
  const int c = colorChannels(v.PhotometricInterpretation);
  if (v.SamplesPerPixel <= c) return -1;
  if (v.ExtraSamplesCount >= 1) return v.ExtraSamplesVal[0] == 1 || v.ExtraSamplesVal[0] == 2 ? c : -1;
  // Files without ExtraSamples: grey + one sample, RGB + one sample are taken as alpha.
  if ((v.PhotometricInterpretation <= 1 && v.SamplesPerPixel == 2) ||
      (v.PhotometricInterpretation == 2 && v.SamplesPerPixel == 4))
    return c;
  return -1;
}

std::int64_t lineBytes(std::int64_t width, int samples, int bits) { return (width * samples * bits + 7) / 8; }

// Samples the row putter does not take as they stand: 32- and 64-bit, floating-point and signed
// 16-bit ones. Each block's rows are mapped to unsigned 16-bit samples first.
bool mappedSamples(const TTIFFVars& v) { return v.BitsPerSample > 16 || (v.SampleFormat == 2 && v.BitsPerSample == 16); }

// The bits of a sample as the row putter sees it.
int putBits(const TTIFFVars& v) { return v.BitsPerSample > 16 ? 16 : v.BitsPerSample; }

// One row of n samples (`stride` of them a pixel) as unsigned 16-bit values in native order at
// the row's start. Signed values are offset (the most negative is 0); floating-point ones span
// 0 to 1 and are clamped to it. The predictor is undone here: horizontal differences of the
// integers, or for floating point the differenced bytes stored as planes, most significant first.
void mapRowTo16(std::uint8_t* row, std::int64_t n, int stride, const TTIFFVars& v, int predictor,
                std::vector<std::uint8_t>& tmp) {
  const int bytes = v.BitsPerSample / 8;
  const bool fp = v.SampleFormat == 3, sgn = v.SampleFormat == 2;
  bool native = false;  // the samples' bytes already in the machine's order
  if (fp && predictor == 3) {
    const std::int64_t total = n * bytes;
    for (std::int64_t i = stride; i < total; ++i) row[i] = std::uint8_t(row[i] + row[i - stride]);
    tmp.assign(row, row + total);
    const bool little = std::endian::native == std::endian::little;
    for (std::int64_t i = 0; i < n; ++i)
      for (int b = 0; b < bytes; ++b) row[i * bytes + b] = tmp[std::size_t((little ? bytes - 1 - b : b) * n + i)];
    native = true;
  }
  const bool little = native ? std::endian::native == std::endian::little : v.intel;
  auto word = [&](std::int64_t i) {
    const std::uint8_t* p = row + i * bytes;
    std::uint64_t x = 0;
    for (int k = 0; k < bytes; ++k) x |= std::uint64_t(p[little ? k : bytes - 1 - k]) << (8 * k);
    return x;
  };
  std::uint32_t prev[32] = {};
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint64_t x = bytes == 2 ? 0 : word(i);
    std::uint16_t out;
    if (bytes == 2) {
      std::uint16_t w;
      std::memcpy(&w, row + 2 * i, 2);  // already in the machine's order
      out = std::uint16_t(w ^ 0x8000);
    } else if (fp) {
      double d;
      if (bytes == 4) {
        float f;
        const std::uint32_t w = std::uint32_t(x);
        std::memcpy(&f, &w, 4);
        d = f;
      } else {
        std::memcpy(&d, &x, 8);
      }
      d = d >= 0 ? std::min(d, 1.0) : 0.0;  // NaN compares false: 0
      out = std::uint16_t(d * 65535 + 0.5);
    } else {
      std::uint32_t w = std::uint32_t(x);
      if (predictor == 2) {
        const int c = int(i % stride);
        if (i >= stride) w += prev[c];
        prev[c] = w;
      }
      if (sgn) w ^= 0x80000000u;
      out = std::uint16_t((std::uint64_t(w) * 65535 + 2147483647u) / 4294967295u);
    }
    std::memcpy(row + 2 * i, &out, 2);
  }
}

}  // namespace

bool TIFFPageHasAlpha(const TTIFFVars& v) { return !v.IgnoreAlpha && v.BitsPerSample >= 8 && alphaSample(v) >= 0; }

TPxPixelFormat TIFFPagePixelFormat(const TTIFFVars& v, bool Native) {
  const int ph = v.PhotometricInterpretation, b = putBits(v);
  if (v.Compression == 7 || v.Compression == 6) {
    if (Native && ph <= 1) return px8g;
    if (Native && ph == 5) return pxCMYK;
    return px24RGB;
  }
  if (b == 1 && v.SamplesPerPixel == 1 && ph != 3) return px1g;
  if (!Native) return px24RGB;
  if (ph == 3 && b <= 8) return px8p;
  if (ph <= 1 && b <= 8) return px8g;
  if (ph <= 1) return px16g;
  if (ph == 5 && (b == 8 || b == 16)) return pxCMYK;
  if (ph == 2 && b == 16 && v.SamplesPerPixel >= 3) return px48RGB;
  return px24RGB;
}

bool TIFFCheckLayout(const TTIFFVars& v, std::string& why) {
  const int ph = v.PhotometricInterpretation, b = v.BitsPerSample, s = v.SamplesPerPixel;
  const int f = v.SampleFormat;
  if ((b < 1 || b > 16) && b != 32 && b != 64)
    return why = "TIFF with " + std::to_string(b) + " bits per sample is not supported", false;
  if (f == 3 ? b != 32 && b != 64 : f == 1 || f == 2 ? b == 64 : true)
    return why = "TIFF with " + std::to_string(b) + "-bit " +
                 (f == 3 ? "floating-point" : f == 2 ? "signed" : f == 1 ? "unsigned" : "undefined") +
                 " samples is not supported",
           false;
  if (f == 2 && b != 8 && b != 16 && b != 32)
    return why = "TIFF with " + std::to_string(b) + "-bit signed samples is not supported", false;
  if (mappedSamples(v) && ((v.Compression >= 2 && v.Compression <= 4) || v.Compression == 6 || v.Compression == 7))
    return why = "TIFF with " + std::to_string(b) + "-bit samples in compression " + std::to_string(v.Compression) +
                 " is not supported",
           false;
  if (v.Predictor == 3 && f != 3) return why = "the floating-point predictor needs floating-point samples", false;
  if (f == 3 && v.Predictor == 2) return why = "the integer predictor does not apply to floating-point samples", false;
  if (s < 1 || s > 32) return why = "TIFF with " + std::to_string(s) + " samples per pixel is not supported", false;
  if (v.PlanarConfiguration == 2 && s > 10) return why = "planar TIFF with more than 10 samples is not supported", false;
  switch (v.Compression) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 32773: case 32946: break;
    default: return why = "TIFF compression " + std::to_string(v.Compression) + " is not supported", false;
  }
  if (v.Compression >= 2 && v.Compression <= 4 && (b != 1 || s != 1))
    return why = "CCITT compression needs 1-bit pages", false;
  if (v.Compression == 6 || v.Compression == 7) return true;  // the JPEG library decides
  if (ph == 2 && s == 1 && b == 16) return true;  // 5-5-5 colour in one word
  if (s < colorChannels(ph)) return why = "TIFF page has fewer samples than its colour model needs", false;
  switch (ph) {
    case 0: case 1: case 3: break;
    case 2: case 5:
      if (b != 8 && b != 16 && !mappedSamples(v)) return why = "RGB and CMYK TIFF pages need 8 bits or more", false;
      break;
    case 8: if (b != 8) return why = "CIELab TIFF pages need 8 bits", false; break;
    case 6:
      if (b != 8 || v.YCbCrSubSampling[0] != 1 || v.YCbCrSubSampling[1] != 1)
        return why = "subsampled YCbCr TIFF pages are not supported", false;
      break;
    default: return why = "TIFF photometric interpretation " + std::to_string(ph) + " is not supported", false;
  }
  if (ph == 3 && (b > 8 || v.ColorMap.empty())) return why = "TIFF palette page without a usable colour map", false;
  return true;
}

namespace {

// Converts rows of decoded samples (one pointer per plane) into the bitmap and mask.
class RowPutter {
 public:
  RowPutter(const TTIFFVars& v, TPxBitmap& bmp, TPxBitmap* mask) : v_(v), bmp_(bmp), mask_(mask) {
    fmt_ = bmp.GetPixelFormat();
    spp_ = v.SamplesPerPixel;
    bits_ = putBits(v);
    max_ = (1u << bits_) - 1;
    lut8_.resize(std::size_t(max_) + 1);
    for (std::uint32_t i = 0; i <= max_; ++i) lut8_[i] = std::uint8_t((i * 255 + max_ / 2) / max_);
    alpha_ = mask ? alphaSample(v) : -1;
    associated_ = alpha_ >= 0 && v.ExtraSamplesCount >= 1 && v.ExtraSamplesVal[0] == 1;
    invert_ = v.PhotometricInterpretation == 0;
  }

  // True when rows go through a colour transform, whose state is not for several threads.
  bool UsesProfiles() const {
    const int ph = v_.PhotometricInterpretation;
    if (fmt_ != px24RGB) return false;
    return ph == 5 || ph == 6 || ph == 8 || (ph == 2 && spp_ > 1 && v_.ColorManaged && !associated_);
  }

  // Zeroes n pixels of one row at (x0, y): the part of a block that has no data.
  void Clear(int x0, int y, int n) {
    std::uint8_t* dst = bmp_.GetScanLine(y);
    const int bits = PxPixelFormatBitCount[fmt_];
    if (bits % 8 == 0) {
      std::memset(dst + std::int64_t(x0) * (bits / 8), 0, std::size_t(n) * (bits / 8));
      return;
    }
    for (int x = x0; x < x0 + n; ++x) dst[x >> 3] &= std::uint8_t(~PxBitMask[x & 7]);
  }

  // Puts n pixels of one row at (x0, y).
  void Put(const std::uint8_t* const* planes, bool planar, int x0, int y, int n) {
    std::uint8_t* dst = bmp_.GetScanLine(y);
    if (fmt_ == px1g) return put1(planes[0], dst, x0, n);
    if (bits_ == 8 && !planar && put8(planes[0], dst, x0, y, n)) return;
    unpack(planes, planar, n);
    const std::uint16_t* s = samples_.data();
    std::uint8_t* m = mask_ && alpha_ >= 0 ? mask_->GetScanLine(y) + x0 : nullptr;
    if (m)
      for (int i = 0; i < n; ++i) m[i] = to8(s[i * spp_ + alpha_]);
    const int ph = v_.PhotometricInterpretation;
    switch (fmt_) {
      case px8p:
        for (int i = 0; i < n; ++i) dst[x0 + i] = std::uint8_t(std::min<int>(s[i * spp_], int(v_.ColorMap.size()) - 1));
        return;
      case px8g:
        for (int i = 0; i < n; ++i) dst[x0 + i] = greyAt(s + i * spp_);
        return;
      case px16g: {
        auto* d = reinterpret_cast<std::uint16_t*>(dst) + x0;
        for (int i = 0; i < n; ++i) {
          std::uint32_t g = s[i * spp_], a = alpha_ >= 0 ? s[i * spp_ + alpha_] : max_;
          if (bits_ != 16) g = (g * 65535 + max_ / 2) / max_, a = (a * 65535 + max_ / 2) / max_;
          g = invert_ ? 65535 - g : g;
          d[i] = associated_ ? unmul16(std::uint16_t(g), std::uint16_t(a)) : std::uint16_t(g);
        }
        return;
      }
      case px48RGB: {
        auto* d = reinterpret_cast<TRGB48*>(dst) + x0;
        for (int i = 0; i < n; ++i) {
          const std::uint16_t* p = s + i * spp_;
          d[i] = associated_ ? TRGB48{unmul16(p[0], p[alpha_]), unmul16(p[1], p[alpha_]), unmul16(p[2], p[alpha_])}
                             : TRGB48{p[0], p[1], p[2]};
        }
        return;
      }
      case pxCMYK: {
        auto* d = reinterpret_cast<TCMYK*>(dst) + x0;
        for (int i = 0; i < n; ++i) {
          const std::uint16_t* p = s + i * spp_;
          d[i] = TCMYK{std::uint8_t(255 - to8(p[0])), std::uint8_t(255 - to8(p[1])), std::uint8_t(255 - to8(p[2])),
                       std::uint8_t(255 - to8(p[3]))};
        }
        return;
      }
      default: break;
    }
    // px24RGB
    auto* d = reinterpret_cast<TRGB*>(dst) + x0;
    switch (ph) {
      case 0: case 1:
        for (int i = 0; i < n; ++i) {
          const std::uint8_t g = greyAt(s + i * spp_);
          d[i] = TRGB{g, g, g};
        }
        break;
      case 3:
        for (int i = 0; i < n; ++i) d[i] = v_.ColorMap[std::min<std::size_t>(s[i * spp_], v_.ColorMap.size() - 1)];
        break;
      case 2:
        if (spp_ == 1) {
          // 5-5-5 colour: red in bits 10..14, green 5..9, blue 0..4.
          for (int i = 0; i < n; ++i) {
            const std::uint16_t w = s[i];
            d[i] = TRGB{PxExpand5(w), PxExpand5(w >> 5), PxExpand5(w >> 10)};
          }
          break;
        }
        if (v_.ColorManaged && !associated_) {
          colour8(s, n, 3);
          PxConvertColorRow(tmp8_.data(), pxcmsRGB, d, pxcmsBGR, n, &v_.Profiles);
          break;
        }
        for (int i = 0; i < n; ++i) {
          const std::uint16_t* p = s + i * spp_;
          TRGB c{to8(p[2]), to8(p[1]), to8(p[0])};
          if (associated_) {
            const std::uint8_t a = to8(p[alpha_]);
            c = TRGB{unmul8(c.b, a), unmul8(c.g, a), unmul8(c.r, a)};
          }
          d[i] = c;
        }
        break;
      case 5:
        colour8(s, n, 4);
        for (auto& c : tmp8_) c = std::uint8_t(255 - c);
        if (v_.ColorManaged) PxConvertColorRow(tmp8_.data(), pxcmsCMYK, d, pxcmsBGR, n, &v_.Profiles);
        else CMYKToRGBRow(tmp8_.data(), reinterpret_cast<std::uint8_t*>(d), n, nullptr);
        break;
      case 8:
        colour8(s, n, 3);
        PxConvertColorRow(tmp8_.data(), pxcmsCIELab, d, pxcmsBGR, n, &v_.Profiles);
        break;
      case 6:
        colour8(s, n, 3);
        PxConvertColorRow(tmp8_.data(), pxcmsYCBCR, d, pxcmsBGR, n, &v_.Profiles);
        break;
      default: break;
    }
  }

 private:
  std::uint8_t to8(std::uint16_t x) const { return lut8_[std::min<std::uint32_t>(x, max_)]; }
  std::uint8_t grey8(std::uint16_t x) const { return invert_ ? std::uint8_t(255 - to8(x)) : to8(x); }
  // The grey level of one pixel's samples, straight again where the alpha is associated.
  std::uint8_t greyAt(const std::uint16_t* p) const {
    const std::uint8_t g = grey8(p[0]);
    return associated_ ? unmul8(g, to8(p[alpha_])) : g;
  }
  static std::uint8_t unmul8(std::uint8_t c, std::uint8_t a) {
    return a == 0 ? 0 : std::uint8_t(std::min(255, (c * 255 + a / 2) / a));
  }
  static std::uint16_t unmul16(std::uint16_t c, std::uint16_t a) {
    return a == 0 ? 0 : std::uint16_t(std::min<std::uint32_t>(65535, (std::uint32_t(c) * 65535 + a / 2) / a));
  }
  // The first k samples of each pixel as 8-bit bytes in tmp8_.
  void colour8(const std::uint16_t* s, int n, int k) {
    tmp8_.resize(std::size_t(n) * k);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < k; ++c) tmp8_[std::size_t(i) * k + c] = to8(s[i * spp_ + c]);
  }
  void unpack(const std::uint8_t* const* planes, bool planar, int n) {
    samples_.resize(std::size_t(n) * spp_);
    const int rows = planar ? spp_ : 1;
    const int per = planar ? 1 : spp_;
    for (int p = 0; p < rows; ++p) {
      const std::uint8_t* src = planes[p];
      const std::size_t count = std::size_t(n) * per;
      std::uint16_t* out = samples_.data() + p;
      const std::size_t stride = planar ? spp_ : 1;
      if (bits_ == 8) {
        for (std::size_t i = 0; i < count; ++i) out[i * stride] = src[i];
      } else if (bits_ == 16) {
        for (std::size_t i = 0; i < count; ++i) {
          std::uint16_t w;
          std::memcpy(&w, src + 2 * i, 2);
          out[i * stride] = w;
        }
      } else {
        std::uint64_t bit = 0;
        for (std::size_t i = 0; i < count; ++i, bit += bits_) {
          std::uint32_t val = 0;
          for (int k = 0; k < bits_; ++k) {
            const std::uint64_t b = bit + k;
            val = val << 1 | ((src[b >> 3] >> (7 - (b & 7))) & 1);
          }
          out[i * stride] = std::uint16_t(val);
        }
      }
    }
  }
  // Chunky 8-bit grey and straight RGB(A) rows without a colour transform: the samples are the
  // container's values, so they are only reordered. False for every other layout.
  bool put8(const std::uint8_t* s, std::uint8_t* dst, int x0, int y, int n) {
    const int ph = v_.PhotometricInterpretation;
    const bool grey = fmt_ == px8g && ph <= 1 && !associated_;
    const bool rgb = fmt_ == px24RGB && ph == 2 && spp_ >= 3 && !associated_ && !v_.ColorManaged;
    if (!grey && !rgb) return false;
    if (std::uint8_t* m = mask_ && alpha_ >= 0 ? mask_->GetScanLine(y) + x0 : nullptr)
      for (int i = 0; i < n; ++i) m[i] = s[i * spp_ + alpha_];
    if (grey) {
      std::uint8_t* d = dst + x0;
      const std::uint8_t flip = invert_ ? 0xFF : 0;
      for (int i = 0; i < n; ++i) d[i] = s[i * spp_] ^ flip;
      return true;
    }
    auto* d = reinterpret_cast<TRGB*>(dst) + x0;
    if (spp_ == 3) {
      PxCopySwapRB(reinterpret_cast<std::uint8_t*>(d), s, n);
    } else {
      for (int i = 0; i < n; ++i, s += spp_) d[i] = TRGB{s[2], s[1], s[0]};
    }
    return true;
  }
  void put1(const std::uint8_t* src, std::uint8_t* dst, int x0, int n) {
    const std::uint8_t flip = invert_ ? 0xFF : 0;
    if ((x0 & 7) == 0) {
      const int full = n / 8;
      std::uint8_t* d = dst + x0 / 8;
      for (int i = 0; i < full; ++i) d[i] = src[i] ^ flip;
      for (int i = full * 8; i < n; ++i) {
        const bool on = ((src[i >> 3] ^ flip) >> (7 - (i & 7))) & 1;
        if (on) d[i >> 3] |= PxBitMask[i & 7];
        else d[i >> 3] &= std::uint8_t(~PxBitMask[i & 7]);
      }
      return;
    }
    for (int i = 0; i < n; ++i) {
      const int x = x0 + i;
      const bool on = ((src[i >> 3] ^ flip) >> (7 - (i & 7))) & 1;
      if (on) dst[x >> 3] |= PxBitMask[x & 7];
      else dst[x >> 3] &= std::uint8_t(~PxBitMask[x & 7]);
    }
  }

  const TTIFFVars& v_;
  TPxBitmap& bmp_;
  TPxBitmap* mask_;
  TPxPixelFormat fmt_;
  int spp_, bits_;
  std::uint32_t max_;
  std::vector<std::uint8_t> lut8_;
  int alpha_;
  bool associated_, invert_;
  std::vector<std::uint16_t> samples_;
  std::vector<std::uint8_t> tmp8_;
};

enum class BlockStatus { kOk, kShort, kBad };

void packBitsDecode(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& out, std::size_t& got) {
  std::size_t i = 0, o = 0;
  while (i < src.size() && o < out.size()) {
    const int c = static_cast<std::int8_t>(src[i++]);
    if (c >= 0) {
      const std::size_t k = std::min<std::size_t>({std::size_t(c) + 1, src.size() - i, out.size() - o});
      std::memcpy(out.data() + o, src.data() + i, k);
      i += std::size_t(c) + 1, o += k;
    } else if (c != -128) {
      if (i >= src.size()) break;
      const std::size_t k = std::min<std::size_t>(std::size_t(1 - c), out.size() - o);
      std::memset(out.data() + o, src[i++], k);
      o += k;
    }
  }
  got = o;
}

BlockStatus inflateBlock(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& out, std::size_t& got) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return BlockStatus::kBad;
  std::size_t in = 0;
  got = 0;
  int rc = Z_OK;
  // zlib counts in 32-bit units: feed and drain in pieces.
  while (rc == Z_OK && got < out.size()) {
    if (z.avail_in == 0 && in < src.size()) {
      const std::size_t k = std::min<std::size_t>(src.size() - in, 1u << 30);
      z.next_in = const_cast<Bytef*>(src.data() + in);
      z.avail_in = uInt(k);
      in += k;
    }
    const std::size_t k = std::min<std::size_t>(out.size() - got, 1u << 30);
    z.next_out = out.data() + got;
    z.avail_out = uInt(k);
    rc = inflate(&z, Z_NO_FLUSH);
    got += k - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in >= src.size()) break;  // input ended
  }
  inflateEnd(&z);
  if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) return got ? BlockStatus::kShort : BlockStatus::kBad;
  return got < out.size() ? BlockStatus::kShort : BlockStatus::kOk;
}

void undoPredictor(std::uint8_t* row, int width, int samples, int bits) {
  if (bits == 8) {
    for (std::int64_t i = samples; i < std::int64_t(width) * samples; ++i) row[i] = std::uint8_t(row[i] + row[i - samples]);
  } else if (bits == 16) {
    for (std::int64_t i = samples; i < std::int64_t(width) * samples; ++i) {
      std::uint16_t a, b;
      std::memcpy(&a, row + 2 * i, 2);
      std::memcpy(&b, row + 2 * (i - samples), 2);
      a = std::uint16_t(a + b);
      std::memcpy(row + 2 * i, &a, 2);
    }
  }
}

// What decoding one block found, told by the page decoder in block order.
struct BlockNotes {
  std::string note, error;
  bool failed = false;
  void tell(const std::string& why) {
    if (note.empty()) note = why;
  }
  void fail(const std::string& why) {
    if (!failed) error = why, failed = true;
  }
};

// Decoded blocks held at once: the batch stays well inside memory for any block size.
constexpr std::int64_t kMaxBatchBytes = std::int64_t(256) << 20;

class PageDecoder {
 public:
  PageDecoder(TPxReadContext& ctx, TTIFFEnv& env, const TTIFFVars& v, TPxBitmap* mask, bool jpegRaw = false)
      : env_(env), v_(v), bmp_(*ctx.Bitmap), mask_(mask), put_(v, *ctx.Bitmap, mask), pr_(ctx.Progress), ctx_(ctx),
        jpegRaw_(jpegRaw) {}

  // Data that ended early or was damaged is told once the page stands, unless the page failed.
  ~PageDecoder() {
    if (!note_.empty() && !ctx_.Aborted()) ctx_.Incomplete(note_);
  }

  void Run() {
    const bool planar = v_.PlanarConfiguration == 2 && v_.SamplesPerPixel > 1;
    const int planes = planar ? v_.SamplesPerPixel : 1;
    const int perPlane = planar ? 1 : v_.SamplesPerPixel;
    const bool tiled = v_.TileWidth > 0 || v_.TileLength > 0;
    const auto& offsets = tiled && !v_.TileOffsets.empty() ? v_.TileOffsets : v_.StripOffsets;
    const auto& counts = tiled && !v_.TileOffsets.empty() ? v_.TileByteCounts : v_.StripByteCounts;
    if (offsets.empty()) return fail(tiled ? "TIFF page without tile offsets" : "TIFF page without strip offsets");
    const int W = v_.ImageWidth, H = v_.ImageHeight;
    int bw = W, bh = std::max(1, v_.RowsPerStrip), across = 1, down = (H + bh - 1) / bh;
    if (tiled) {
      bw = v_.TileWidth, bh = v_.TileLength;
      if (bw < 1 || bh < 1 || bw > 65536 || bh > 65536) return fail("TIFF tile size is not valid");
      across = int((std::int64_t(W) + bw - 1) / bw), down = int((std::int64_t(H) + bh - 1) / bh);
    }
    const std::int64_t line = lineBytes(bw, perPlane, v_.BitsPerSample);
    if (line * bh > kMaxBlockBytes) return fail("TIFF strip or tile is too large");
    const std::int64_t blocks = std::int64_t(across) * down;
    // Blocks past the offsets the page lists cannot be read in any plane: the loop ends with
    // the file's list, not with the size the page claims.
    const std::int64_t listed = std::min<std::int64_t>(blocks, std::int64_t(offsets.size()));
    if (listed < blocks) note("the TIFF page has fewer strips or tiles than its size needs");
    pr_.per1 = 100.0 / H;
    int lastPer = -1, rowsDone = 0;
    // Blocks go in batches: read from the stream in order, decoded side by side on the cores,
    // then their rows put in order. Each block's notes are kept and told in block order, so the
    // result is the one of a one-thread run.
    const int cores = PxGetCoresCount();
    const std::int64_t batch = std::max<std::int64_t>(1, std::min<std::int64_t>(cores * 2, kMaxBatchBytes / std::max<std::int64_t>(1, line * bh * planes)));
    struct Block {
      std::vector<std::vector<std::uint8_t>> src, buf;
      std::vector<char> read, have;
      BlockNotes notes;
    };
    std::vector<Block> work(static_cast<std::size_t>(batch));
    for (auto& w : work) w.src.resize(planes), w.buf.resize(planes), w.read.resize(planes), w.have.resize(planes);
    std::vector<const std::uint8_t*> rowPtr(planes);
    // Blocks cover disjoint parts of the page, so the cores put their own blocks when the rows
    // stay in place and no colour transform is involved (bilevel tiles must start on a byte).
    const bool placeInBands = cores > 1 && PxRowsShareable({&bmp_, mask_}) && !put_.UsesProfiles() &&
                              (bmp_.GetPixelFormat() != px1g || !tiled || bw % 8 == 0);
    std::vector<RowPutter> putters;
    if (placeInBands)
      for (int i = 0; i < cores; ++i) putters.push_back(put_);
    // A stream that reads at a position from any thread lets each core read its own blocks,
    // into buffers of its own that it keeps from block to block: no read of the whole page on
    // one thread first, and a few blocks' worth of fresh memory instead of a batch's.
    streamSize_ = env_.Stream->GetSize();
    const bool readInBands = placeInBands && env_.Stream->ReadAt(0, nullptr, 0) == 0;
    struct SlotBuffers {
      std::vector<std::vector<std::uint8_t>> src, buf;
    };
    std::vector<SlotBuffers> slots(readInBands ? std::size_t(cores) : 0);
    for (auto& sb : slots) sb.src.resize(planes), sb.buf.resize(planes);
    for (std::int64_t first = 0; first < listed && !pr_.Aborted(); first += batch) {
      const std::int64_t n = std::min(batch, listed - first);
      const bool inBands = readInBands && n > 1;
      auto read = [&](std::int64_t k, std::vector<std::vector<std::uint8_t>>& src) {
        Block& w = work[std::size_t(k)];
        w.notes = {};
        for (int p = 0; p < planes; ++p)
          w.read[p] = readBlock(first + k + std::int64_t(p) * blocks, offsets, counts, line * (tiled ? bh : std::min(bh, H - int((first + k) / across) * bh)), src[p], w.notes, inBands);
      };
      if (!inBands)
        for (std::int64_t k = 0; k < n; ++k) read(k, work[std::size_t(k)].src);
      // Puts a decoded block into the page, or clears its place when it has no data.
      auto place = [&](std::int64_t k, RowPutter& put, std::vector<const std::uint8_t*>& rowPtr,
                       const std::vector<std::vector<std::uint8_t>>& buf) {
        Block& w = work[std::size_t(k)];
        if (w.notes.failed) return;
        const std::int64_t b = first + k;
        const int bx = int(b % across) * bw, by = int(b / across) * bh;
        const int rows = std::min(bh, H - by), cols = std::min(bw, W - bx);
        bool have = true;
        for (int p = 0; p < planes && have; ++p) have = w.read[p] && w.have[p];
        for (int r = 0; r < rows; ++r) {
          if (!have) {
            put.Clear(bx, by + r, cols);
            continue;
          }
          for (int p = 0; p < planes; ++p) rowPtr[p] = buf[p].data() + std::int64_t(r) * line;
          put.Put(rowPtr.data(), planar, bx, by + r, cols);
        }
      };
      auto decode = [&](std::int64_t k, std::vector<std::vector<std::uint8_t>>& src,
                        std::vector<std::vector<std::uint8_t>>& buf) {
        Block& w = work[std::size_t(k)];
        const int by = int((first + k) / across) * bh;
        const int decodeRows = tiled ? bh : std::min(bh, H - by);
        bool have = true;
        for (int p = 0; p < planes; ++p) {
          // A block missing in one plane leaves the whole block (as the planes are read in turn).
          if (!have || !w.read[p]) {
            buf[p].assign(static_cast<std::size_t>(line * decodeRows), 0);
            have = false;
            w.have[p] = 0;
            continue;
          }
          w.have[p] = decodeBlock(src[p], bw, decodeRows, perPlane, line, buf[p], w.notes);
          have = w.have[p] && !w.notes.failed;
        }
      };
      if (inBands) {
        PxRunItems(int(n), cores, [&](int k, int slot) {
          std::vector<const std::uint8_t*> ptrs(planes);
          SlotBuffers& sb = slots[std::size_t(slot)];
          read(k, sb.src);
          decode(k, sb.src, sb.buf);
          place(k, putters[std::size_t(slot)], ptrs, sb.buf);
        });
      } else if (n > 1 && cores > 1) {
        PxRunItems(int(n), cores, [&](int k, int slot) {
          std::vector<const std::uint8_t*> ptrs(planes);
          Block& w = work[std::size_t(k)];
          decode(k, w.src, w.buf);
          if (placeInBands) place(k, putters[std::size_t(slot)], ptrs, w.buf);
        });
      } else {
        for (std::int64_t k = 0; k < n; ++k) decode(k, work[std::size_t(k)].src, work[std::size_t(k)].buf);
      }
      for (std::int64_t k = 0; k < n && !pr_.Aborted(); ++k) {
        Block& w = work[std::size_t(k)];
        const std::int64_t b = first + k;
        const int bx = int(b % across) * bw, by = int(b / across) * bh;
        const int rows = std::min(bh, H - by);
        if (!w.notes.note.empty()) note(w.notes.note);
        if (w.notes.failed) return fail(w.notes.error);
        if (!placeInBands || n == 1 || cores == 1) place(k, put_, rowPtr, w.buf);
        if (!tiled || bx + bw >= W) {
          rowsDone = by + rows;
          const int per = int(rowsDone * pr_.per1);
          if (per != lastPer && pr_.fOnProgress) pr_.fOnProgress(pr_.Sender, per), lastPer = per;
        }
      }
    }
  }

 private:
  void fail(const std::string& why) { ctx_.Fail(why); }
  void note(const std::string& why) {
    if (note_.empty()) note_ = why;
  }

  // Reads the bytes of block idx (decoding to `need` bytes) from the stream, at its position
  // when `atPosition` (any thread may call then). False when the block is missing.
  bool readBlock(std::int64_t idx, const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& counts,
                 std::int64_t need, std::vector<std::uint8_t>& src, BlockNotes& n, bool atPosition) {
    TStream& s = *env_.Stream;
    const std::int64_t size = streamSize_;
    if (idx >= std::int64_t(offsets.size())) {
      n.tell("the TIFF page has fewer strips or tiles than its size needs");
      return false;
    }
    const std::int64_t at = env_.StreamBase + offsets[idx];
    std::int64_t count = idx < std::int64_t(counts.size()) ? counts[idx] : 0;
    if (count == 0) count = v_.Compression == 1 ? need : size - at;
    if (at >= size || at < 0) {
      n.tell("a TIFF strip or tile lies outside the file");
      return false;
    }
    if (count > size - at) {
      n.tell("a TIFF strip or tile is cut short by the end of the file");
      count = size - at;
    }
    src.resize(static_cast<std::size_t>(count));
    if (atPosition ? s.ReadAt(at, src.data(), count) != count : !TIFFReadAt(s, at, src.data(), count)) {
      n.tell("a TIFF strip or tile could not be read");
      return false;
    }
    return true;
  }

  // Decodes one block's bytes into out (rows x line bytes); runs on any thread and reports only
  // through `n`. False when the data are damaged beyond use.
  bool decodeBlock(std::vector<std::uint8_t>& src, int width, int rows, int samples, std::int64_t line,
                   std::vector<std::uint8_t>& out, BlockNotes& n) {
    const std::int64_t need = line * rows;
    const int comp = v_.Compression;
    if (comp == 1) {
      // Stored samples are the block itself: the buffers trade places instead of a copy.
      out.swap(src);
      if (out.size() < std::size_t(need)) n.tell("a TIFF strip or tile holds less data than its size needs");
      out.resize(static_cast<std::size_t>(need), 0);
      if (v_.FillOrder == 2)
        for (auto& c : out) PxReverseByteBits(c);
      return finishBlock(out, width, rows, samples, line, comp);
    }
    out.assign(static_cast<std::size_t>(need), 0);
    const bool reverse = v_.FillOrder == 2 && comp != 2 && comp != 3 && comp != 4 && comp != 5 && comp != 7;
    if (reverse)
      for (auto& c : src) PxReverseByteBits(c);
    std::size_t got = 0;
    BlockStatus st = BlockStatus::kOk;
    switch (comp) {
      case 2: case 3: case 4: {
        const CCITTScheme scheme = comp == 2 ? CCITTScheme::kMH
                                   : comp == 4 ? CCITTScheme::kG4
                                   : (v_.T4Options & 1) ? CCITTScheme::kG3_2D
                                                        : CCITTScheme::kG3_1D;
        if (!CCITTDecodeImage(src, scheme, v_.FillOrder, width, rows, out, std::size_t(line)))
          n.tell("the TIFF fax data are damaged");
        // The fax decoders give 1 for white runs; in the file's sense white runs are 0 bits
        // whatever the photometric says (a black-is-zero fax page shows them black).
        for (auto& c : out) c = std::uint8_t(~c);
        got = out.size();
        break;
      }
      case 5: {
        const std::int64_t r = TIFFLZWDecodeStrip(src, v_.FillOrder, out);
        if (r < 0) {
          n.fail("the TIFF LZW data are damaged");
          return false;
        }
        got = std::size_t(r);
        break;
      }
      case 8: case 32946: st = inflateBlock(src, out, got);
        if (st == BlockStatus::kBad) {
          n.fail("the TIFF Deflate data are damaged");
          return false;
        }
        break;
      case 32773: packBitsDecode(src, out, got); break;
      case 7: return decodeJpeg(src, width, rows, out, line, n);
      default: n.fail("TIFF compression is not supported"); return false;
    }
    if (got < out.size()) n.tell("a TIFF strip or tile holds less data than its size needs");
    return finishBlock(out, width, rows, samples, line, comp);
  }

  // Byte order and predictor of decoded samples.
  bool finishBlock(std::vector<std::uint8_t>& out, int width, int rows, int samples, std::int64_t line, int comp) {
    if (v_.BitsPerSample == 16 && !v_.intel) PxSwapWordArray(out.data(), std::int64_t(out.size() / 2));
    if (v_.Predictor == 2 && (comp == 5 || comp == 8 || comp == 32946))
      for (int r = 0; r < rows; ++r) undoPredictor(out.data() + std::int64_t(r) * line, width, samples, v_.BitsPerSample);
    if (mappedSamples(v_)) {
      // Without a predictor's coding (stored or PackBits data) its tag means nothing.
      const int predictor = comp == 5 || comp == 8 || comp == 32946 ? v_.Predictor : 1;
      std::vector<std::uint8_t> tmp;
      for (int r = 0; r < rows; ++r)
        mapRowTo16(out.data() + std::int64_t(r) * line, std::int64_t(width) * samples, samples, v_, predictor, tmp);
    }
    return true;
  }

  // A JPEG strip or tile: decoded by the JPEG glue, then stored as 8-bit samples in the order
  // the row converter expects (r, g, b / grey / CMYK inks).
  bool decodeJpeg(const std::vector<std::uint8_t>& src, int width, int rows, std::vector<std::uint8_t>& out,
                  std::int64_t line, BlockNotes& n) {
    TPxMemStream ms(src.data(), std::int64_t(src.size()));
    TPxMemStream tables(v_.JPEGTables.data(), std::int64_t(v_.JPEGTables.size()));
    TPxJpegReadOptions o;
    o.NativePixelFormat = true;
    o.InvertCMYK = false;
    o.RawColors = jpegRaw_;
    if (!v_.JPEGTables.empty()) o.TableStream = &tables;
    o.MaxPixels = std::int64_t(width) * rows + 1;
    TPxBitmap tmp;
    TPxJpegReadResult r;
    TPxPartRead part(ms, &tmp, ctx_.Params);
    PxJpegDecode(part.Ctx, o, r, nullptr);
    if (part.Failed() || tmp.IsEmpty()) {
      n.fail(part.Ctx.Error.empty() ? "a TIFF JPEG strip could not be decoded" : "TIFF JPEG strip: " + part.Ctx.Error);
      return false;
    }
    const int spp = v_.SamplesPerPixel;
    const int h = std::min(rows, tmp.GetHeight()), w = std::min(width, tmp.GetWidth());
    if (h < rows || w < width) n.tell("a TIFF JPEG strip is smaller than the page needs");
    const auto fmt = tmp.GetPixelFormat();
    const bool stored = o.RawColors && r.ColorSpace == pxjYCbCr;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* t = tmp.GetScanLine(y);
      std::uint8_t* o8 = out.data() + std::int64_t(y) * line;
      for (int x = 0; x < w; ++x) {
        std::uint8_t* d = o8 + std::int64_t(x) * spp;
        if (fmt == px8g) {
          d[0] = t[x];
        } else if (fmt == pxCMYK) {
          for (int c = 0; c < 4 && c < spp; ++c) d[c] = t[4 * x + c];
        } else if (spp >= 3) {
          // RawColors leaves the samples as stored (r, g, b) only when the stream is marked YCbCr;
          // a stream the library knows as RGB (an Adobe marker, say) comes as b, g, r either way.
          if (stored) d[0] = t[3 * x], d[1] = t[3 * x + 1], d[2] = t[3 * x + 2];
          else d[0] = t[3 * x + 2], d[1] = t[3 * x + 1], d[2] = t[3 * x];
        } else {
          d[0] = t[3 * x + 1];
        }
      }
    }
    return true;
  }

  TTIFFEnv& env_;
  const TTIFFVars& v_;
  TPxBitmap& bmp_;
  TPxBitmap* mask_;
  RowPutter put_;
  TProgressRec& pr_;
  TPxReadContext& ctx_;
  std::string note_;
  std::int64_t streamSize_ = 0;
  bool jpegRaw_;  // JPEG data of RGB pages: the samples are not YCbCr
};

}  // namespace

void TIFFDecodePage(TPxReadContext& ctx, TTIFFEnv& Env, const TTIFFVars& Vars, TPxBitmap* Mask) {
  if (Vars.Compression == 7) {
    // The JPEG strips hold YCbCr converted by the library: the converter sees RGB samples.
    TTIFFVars v = Vars;
    const bool raw = v.PhotometricInterpretation == 2;
    if (v.PhotometricInterpretation == 6) v.PhotometricInterpretation = 2;
    v.BitsPerSample = 8;
    v.Predictor = 1;
    PageDecoder(ctx, Env, v, Mask, raw).Run();
    return;
  }
  PageDecoder(ctx, Env, Vars, Mask).Run();
}

}  // namespace pav
