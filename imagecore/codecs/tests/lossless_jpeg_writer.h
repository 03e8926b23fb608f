/*
 * Builds a complete lossless JPEG stream in memory: start marker, frame header, Huffman table,
 * optional restart interval, then one or more scans and the end marker. Each scan predicts a
 * sample from its neighbours, codes the difference as a category plus extra bits, and packs these
 * into bytes through a bit accumulator shared by the private methods. The accumulator must be
 * flushed before any marker, because markers start on a byte boundary.
 */
#pragma once
// Test-only JPEG lossless encoder, for what dcmcjpeg cannot make: precisions other than 8 and 16,
// restart intervals and one scan per component. Its output is checked against dcmtk's decoder
// in the DICOM tests. One fixed Huffman table serves every component.
#include <cstdint>
#include <vector>

namespace pav::testing {

// PointTransform must stay below Precision, since the first prediction shifts by Precision -
// PointTransform - 1.
struct TLosslessOptions {
  int Precision = 8;
  int Predictor = 1;
  int PointTransform = 0;
  int Restart = 0;          // MCUs per restart interval, 0 = none
  bool ScanPerComponent = false;
};

class TLosslessJpegWriter {
 public:
  // Samples: Width x Height pixels of Components values each, rows top first.
  static std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& Samples, int Width, int Height,
                                          int Components, const TLosslessOptions& o) {
    TLosslessJpegWriter w;
    auto& b = w.fOut;
    b = {0xFF, 0xD8};
    w.segment(0xC3, [&](std::vector<std::uint8_t>& s) {
      s = {std::uint8_t(o.Precision), std::uint8_t(Height >> 8), std::uint8_t(Height), std::uint8_t(Width >> 8),
           std::uint8_t(Width), std::uint8_t(Components)};
      for (int c = 0; c < Components; ++c) s.insert(s.end(), {std::uint8_t(c + 1), 0x11, 0});
    });
    w.segment(0xC4, [&](std::vector<std::uint8_t>& s) {
      s.push_back(0x00);
      s.insert(s.end(), std::begin(kCounts), std::end(kCounts));
      // The values run 0 to 16 in order, so the n-th code stands for category n; code() depends on
      // this.
      for (int v = 0; v <= 16; ++v) s.push_back(std::uint8_t(v));
    });
    if (o.Restart) w.segment(0xDD, [&](std::vector<std::uint8_t>& s) { s = {std::uint8_t(o.Restart >> 8), std::uint8_t(o.Restart)}; });
    std::vector<std::vector<int>> scans;
    if (o.ScanPerComponent)
      for (int c = 0; c < Components; ++c) scans.push_back({c});
    else
      scans.push_back({0, 1, 2, 3}), scans.back().resize(std::size_t(Components));
    for (const auto& sc : scans) {
      w.segment(0xDA, [&](std::vector<std::uint8_t>& s) {
        s.push_back(std::uint8_t(sc.size()));
        for (int c : sc) s.insert(s.end(), {std::uint8_t(c + 1), 0x00});
        s.insert(s.end(), {std::uint8_t(o.Predictor), 0, std::uint8_t(o.PointTransform)});
      });
      w.scan(Samples, Width, Height, Components, sc, o);
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
  }

 private:
  // Categories 0-5: 3 bits, 6-7: 4, 8: 5, 9: 6, 10: 7, 11: 8, 12: 10, 13: 12, 14: 14, 15: 15, 16: 16
  // (the long codes take the decoder's path past its look-up table).
  static constexpr std::uint8_t kCounts[16] = {0, 0, 6, 2, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1};
  std::vector<std::uint8_t> fOut;
  std::uint32_t fAcc = 0;
  int fNbits = 0;

  template <class F>
  void segment(int marker, F body) {
    std::vector<std::uint8_t> s;
    body(s);
    // The length field counts itself but not the marker, hence the 2 added to the body size.
    fOut.insert(fOut.end(), {0xFF, std::uint8_t(marker), std::uint8_t((s.size() + 2) >> 8), std::uint8_t(s.size() + 2)});
    fOut.insert(fOut.end(), s.begin(), s.end());
  }
  void bits(std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      fAcc = fAcc << 1 | (v >> i & 1);
      if (++fNbits == 8) {
        fOut.push_back(std::uint8_t(fAcc));
        // A zero is stuffed after a coded 0xFF so that a decoder does not take it for a marker.
        if (fAcc == 0xFF) fOut.push_back(0);
        fAcc = 0, fNbits = 0;
      }
    }
  }
  // Pads the last byte with ones; on a byte boundary nothing is written.
  void flush() {
    while (fNbits) bits(1, 1);
  }
  // Derives the code by counting: codes of one length are consecutive, and the counter doubles at
  // each longer length. Category 6 comes after the six 3-bit codes, so the counter is 6 * 2 = 12
  // and the code is 1100.
  void code(int category) {
    int c = 0, k = 0;
    for (int len = 1; len <= 16; ++len, c <<= 1)
      for (int i = 0; i < kCounts[len - 1]; ++i, ++k, ++c)
        if (k == category) return bits(std::uint32_t(c), len);
  }
  void diff(int d) {  // d: difference modulo 2^16, as a signed value
    // Category 16 stands for this single value and has no extra bits.
    if (d == -32768) return code(16);
    int s = 0;
    for (int a = d < 0 ? -d : d; a; a >>= 1) ++s;
    code(s);
    // Negative values are shifted up so that their top bit is 0: 5 is sent as 101, and -5 as -5 +
    // 8 - 1 = 2, or 010.
    if (s) bits(std::uint32_t(d < 0 ? d + (1 << s) - 1 : d), s);
  }
  void scan(const std::vector<std::uint16_t>& px, int W, int H, int Nf, const std::vector<int>& comps,
            const TLosslessOptions& o) {
    const int Pt = o.PointTransform;
    auto at = [&](int x, int y, int c) { return int(px[(std::size_t(y) * W + x) * Nf + c] >> Pt); };
    int toGo = o.Restart, rst = 0;
    int lineStart = 0;  // first row of the current restart interval
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        bool firstSample = x == 0 && y == 0;
        if (o.Restart && toGo == 0) {  // intervals are whole rows
          flush();
          fOut.insert(fOut.end(), {0xFF, std::uint8_t(0xD0 + rst)});
          // Restart numbers cycle through 0 to 7. Prediction starts anew here, so no row of an
          // earlier interval is used.
          rst = (rst + 1) & 7, toGo = o.Restart, firstSample = true, lineStart = y;
        }
        const bool firstLine = y == lineStart;
        for (int c : comps) {
          int p;
          if (firstSample) {
            // Half the range after the point transform: 2048 for 12 bits and no shift.
            p = 1 << (o.Precision - Pt - 1);
          } else if (firstLine) {
            p = at(x - 1, y, c);
          } else if (x == 0) {
            p = at(x, y - 1, c);
          } else {
            const int a = at(x - 1, y, c), b = at(x, y - 1, c), cc = at(x - 1, y - 1, c);
            switch (o.Predictor) {
              case 1: p = a; break;
              case 2: p = b; break;
              case 3: p = cc; break;
              case 4: p = a + b - cc; break;
              case 5: p = a + ((b - cc) >> 1); break;
              case 6: p = b + ((a - cc) >> 1); break;
              default: p = (a + b) >> 1; break;
            }
          }
          // Differences wrap at 16 bits: 0 predicted as 65535 gives 1, not -65535.
          int d = (at(x, y, c) - p) & 0xFFFF;
          if (d >= 32768) d -= 65536;
          diff(d);
        }
        // Counts pixels, not samples, whatever the number of components in the scan.
        if (o.Restart) --toGo;
      }
    flush();
  }
};

}  // namespace pav::testing
