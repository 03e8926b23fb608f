/*
 * Encodes generated images with the test writer, decodes them through one shared helper and
 * compares the samples exactly. The same kind of stream is then damaged: header bytes are edited
 * at offsets found by marker search, whole segments are replaced, and data are cut short or
 * changed at random. The decoder must then refuse with an error text or, where the damage may
 * leave a readable stream, return an image. The edits rely on the order in which the writer lays
 * out its header fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagecore/codecs/jpeg/jpeg_lossless.h"
#include "imagecore/codecs/tests/lossless_jpeg_writer.h"

namespace pav {
namespace jpeg_lossless_test {

using testing::TLosslessJpegWriter;
using testing::TLosslessOptions;

// A ramp with noise and the extreme values in the corners, so that large differences (and the
// category 16 at 16 bits) occur.
std::vector<std::uint16_t> pattern(int W, int H, int C, int P) {
  std::vector<std::uint16_t> v(std::size_t(W) * H * C);
  // All ones, so the mask below wraps the ramp into range. For P = 8 the ramp factor is 255 / 64 +
  // 1 = 4, and one step in x adds 97 * 4 = 388, which wraps to 132 before the noise.
  const std::uint32_t max = (1u << P) - 1;
  std::uint32_t seed = 12345;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) {
        // The fixed seed gives the same image on each run. The noise comes from bit 16 upwards
        // because the low bits of such a generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        std::uint32_t s = (std::uint32_t(x * 97 + y * 31 + c * 50) * (max / 64 + 1) + (seed >> 16) % 7) & max;
        // Sample (0, 0) becomes 0. At 16 bits without a point transform the writer predicts 32768
        // there, so the very first difference is -32768, the one value that needs category 16.
        if ((x + y) % 11 == 0) s = (x & 1) ? max : 0;
        v[(std::size_t(y) * W + x) * C + c] = std::uint16_t(s);
      }
  return v;
}

// Samples stays empty when the header is refused. After a failed decode it may hold a partly
// written image, so it means something only when Ok is true.
struct TDecoded {
  bool Ok = false;
  std::string Error;
  TPxLosslessJpegInfo Info;
  std::vector<std::uint16_t> Samples;  // widened to 16 bits
};

TDecoded decode(const std::vector<std::uint8_t>& jpg) {
  TDecoded r;
  TPxLosslessJpegInfo head;
  // The header is read first because the caller owns the pixel memory and must size it. The decode
  // below parses the same bytes again, so both passes have to agree on the dimensions.
  if (!PxLosslessJpegReadInfo(jpg.data(), jpg.size(), head, r.Error)) return r;
  const int bps = head.Precision <= 8 ? 1 : 2;
  const std::size_t rowBytes = std::size_t(head.Width) * head.Components * bps;
  // The filler makes a row the decoder skipped show up as wrong samples instead of plausible
  // black.
  std::vector<std::uint8_t> img(rowBytes * head.Height, 0xCD);
  TPxLosslessJpegTarget t;
  t.Row = [&](int y) { return img.data() + rowBytes * std::size_t(y); };
  r.Ok = PxLosslessJpegDecode(jpg.data(), jpg.size(), t, r.Info, r.Error);
  r.Samples.resize(img.size() / bps);
  for (std::size_t i = 0; i < r.Samples.size(); ++i) {
    std::uint16_t w = img[i];
    // Two-byte samples are stored in the machine's byte order, so they are copied as a whole; the
    // byte taken above is right only for one-byte samples.
    if (bps == 2) std::memcpy(&w, &img[2 * i], 2);
    r.Samples[i] = w;
  }
  return r;
}

std::vector<std::uint16_t> dropLowBits(std::vector<std::uint16_t> v, int pt) {
  // The low pt bits are lost in coding and come back as zero: with pt = 1, 0x2B is expected as
  // 0x2A.
  for (auto& s : v) s = std::uint16_t(s >> pt << pt);
  return v;
}

TEST(JpegLossless, EveryPredictorPrecisionPointTransformAndLayout) {
  const int W = 23, H = 9;
  for (int P : {2, 5, 8, 12, 16})
    for (int C : {1, 3})
      for (int sv = 1; sv <= 7; ++sv)
        for (int pt : {0, 1}) {
          TLosslessOptions o;
          o.Precision = P, o.Predictor = sv, o.PointTransform = pt;
          o.ScanPerComponent = C == 3 && sv == 4;  // also one scan per component
          SCOPED_TRACE("P" + std::to_string(P) + " C" + std::to_string(C) + " sv" + std::to_string(sv) + " pt" + std::to_string(pt));
          const auto px = pattern(W, H, C, P);
          const auto r = decode(TLosslessJpegWriter::Encode(px, W, H, C, o));
          ASSERT_TRUE(r.Ok) << r.Error;
          EXPECT_EQ(r.Info.Predictor, sv);
          EXPECT_EQ(r.Info.PointTransform, pt);
          EXPECT_EQ(r.Info.Scans, o.ScanPerComponent ? 3 : 1);
          EXPECT_EQ(r.Samples, dropLowBits(px, pt));
        }
}

TEST(JpegLossless, RestartIntervals) {
  const int W = 16, H = 7;
  // With rows of 16 pixels, 16 and 48 are one and three whole rows; 5 and 1 end inside a row.
  for (int restart : {16, 48, 5, 1})
    for (int C : {1, 3}) {
      SCOPED_TRACE("restart " + std::to_string(restart) + " C" + std::to_string(C));
      TLosslessOptions o;
      o.Precision = 12, o.Predictor = 7, o.Restart = restart;
      const auto px = pattern(W, H, C, 12);
      const auto jpg = TLosslessJpegWriter::Encode(px, W, H, C, o);
      const auto r = decode(jpg);
      if (restart % W) {  // intervals must be whole rows: refused, not guessed
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("restart"), std::string::npos) << r.Error;
        continue;
      }
      ASSERT_TRUE(r.Ok) << r.Error;
      EXPECT_EQ(r.Info.RestartInterval, restart);
      EXPECT_EQ(r.Samples, px);
      // A restart marker out of order, or one missing, is an error, not a shifted image.
      for (int edit : {0, 1}) {
        auto bad = jpg;
        // Coded 0xFF bytes are followed by a stuffed zero, so the first FF D0 pair is the first
        // restart marker. Only that one is changed.
        for (std::size_t i = 2; i + 1 < bad.size(); ++i)
          if (bad[i] == 0xFF && bad[i + 1] == 0xD0) {
            if (edit == 0)
              bad[i + 1] = 0xD3;
            else
              bad.erase(bad.begin() + std::ptrdiff_t(i), bad.begin() + std::ptrdiff_t(i + 2));
            break;
          }
        EXPECT_FALSE(decode(bad).Ok) << edit;
      }
    }
}

// Offset of the first byte after marker m's length field.
std::size_t segmentAt(const std::vector<std::uint8_t>& j, int m) {
  // Compares raw bytes without walking the segments, so the first match wins. The result lies past
  // FF, the marker code and two length bytes; 0 means not found.
  for (std::size_t i = 2; i + 3 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == m) return i + 4;
  return 0;
}

// Replaces the body of the first segment of marker m.
void replaceSegment(std::vector<std::uint8_t>& j, int m, const std::vector<std::uint8_t>& body) {
  const std::size_t at = segmentAt(j, m);
  // The stored length counts its own two bytes, so the body is len - 2 long. The marker must be
  // present, as the bytes before its body are read here.
  const std::size_t len = std::size_t(j[at - 2] << 8 | j[at - 1]);
  j.erase(j.begin() + std::ptrdiff_t(at), j.begin() + std::ptrdiff_t(at + len - 2));
  j.insert(j.begin() + std::ptrdiff_t(at), body.begin(), body.end());
  j[at - 2] = std::uint8_t((body.size() + 2) >> 8), j[at - 1] = std::uint8_t(body.size() + 2);
}

// A DHT body: table 0 with these code counts a length and these values.
std::vector<std::uint8_t> table(const std::vector<int>& counts, const std::vector<int>& values) {
  std::vector<std::uint8_t> b{0x00};
  // Entry i counts the codes of i + 1 bits; lengths the caller leaves out get a count of zero.
  for (int i = 0; i < 16; ++i) b.push_back(std::uint8_t(i < int(counts.size()) ? counts[std::size_t(i)] : 0));
  for (int v : values) b.push_back(std::uint8_t(v));
  return b;
}

TEST(JpegLossless, DamagedHeadersAndTablesFail) {
  TLosslessOptions o;
  o.Precision = 16, o.Predictor = 1;
  const auto good = TLosslessJpegWriter::Encode(pattern(12, 6, 1, 16), 12, 6, 1, o);
  ASSERT_TRUE(decode(good).Ok);
  // Each offset points at a segment's body: sof - 3 is the marker code, sof + 1 and sof + 3 start
  // the height and width, dht + 17 is the first category, and sos + 6 is the first coded byte of
  // this one-component scan.
  const std::size_t sof = segmentAt(good, 0xC3), dht = segmentAt(good, 0xC4), sos = segmentAt(good, 0xDA);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
  } cases[] = {
      {"no SOI", [](auto& j) { j[1] = 0xD9; }},
      {"baseline frame", [&](auto& j) { j[sof - 3] = 0xC0; }},
      {"arithmetic lossless frame", [&](auto& j) { j[sof - 3] = 0xCB; }},
      {"precision 17", [&](auto& j) { j[sof] = 17; }},
      {"precision 1", [&](auto& j) { j[sof] = 1; }},
      {"zero lines", [&](auto& j) { j[sof + 1] = 0, j[sof + 2] = 0; }},
      {"zero columns", [&](auto& j) { j[sof + 3] = 0, j[sof + 4] = 0; }},
      {"frame larger than the data", [&](auto& j) { j[sof + 1] = 0xFF, j[sof + 3] = 0xFF; }},
      {"five components", [&](auto& j) { j[sof + 5] = 5; }},
      {"frame length wrong", [&](auto& j) { j[sof - 1] = 12; }},
      {"table with 18 codes", [&](auto& j) {
         // Eighteen codes fit in the 32 possible 5-bit patterns, so the code itself is valid and
         // just the number of entries is at fault.
         replaceSegment(j, 0xC4, table({0, 0, 0, 0, 18}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}));
       }},
      {"table with a category of 17", [&](auto& j) { j[dht + 17 + 16] = 17; }},
      {"codes that overflow", [&](auto& j) { replaceSegment(j, 0xC4, table({2, 0, 4}, {0, 1, 2, 3, 4, 5})); }},
      {"codes summing past 256", [&](auto& j) { replaceSegment(j, 0xC4, table({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}, {})); }},
      {"table count past the segment", [&](auto& j) { replaceSegment(j, 0xC4, table({0, 0, 6, 2, 1, 1, 1, 1}, {0, 1, 2, 3})); }},
      {"table class 2", [&](auto& j) { j[dht] = 0x20; }},
      {"segment length past the end", [&](auto& j) { j[dht - 2] = 0xFF; }},
      {"scan names a missing component", [&](auto& j) { j[sos + 1] = 9; }},
      {"predictor 0", [&](auto& j) { j[sos + 3] = 0; }},
      {"predictor 8", [&](auto& j) { j[sos + 3] = 8; }},
      {"point transform not below the precision", [&](auto& j) { j[sos + 5] = 0x0F, j[sof] = 15; }},
      {"scan before frame", [&](auto& j) { j[sof - 3] = 0xE1; }},
      {"garbage instead of a marker", [&](auto& j) { j[2] = 0x00; }},
      {"data all ones: no code", [&](auto& j) {
         j.resize(sos + 6);
         // Each pair is one data byte of eight ones. The writer's longest code is 0xEF56, so
         // sixteen ones match no entry.
         for (int i = 0; i < 40; ++i) j.insert(j.end(), {0xFF, 0x00});
         j.insert(j.end(), {0xFF, 0xD9});
       }},
      {"data missing", [&](auto& j) { j.resize(sos + 6), j.insert(j.end(), {0xFF, 0xD9}); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from a fresh copy, which keeps the offsets valid and the edits separate.
    auto j = good;
    k.edit(j);
    const auto r = decode(j);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
  }
  // A table the scan names but the data lack: the first table serves.
  auto other = good;
  // The high half of this byte selects the table, so the scan asks for table 2 while the stream
  // defines table 0.
  other[sos + 2] = 0x20;
  const auto r = decode(other);
  EXPECT_TRUE(r.Ok) << r.Error;
}

TEST(JpegLossless, TruncatedOrMutatedDataFailOrDecode) {
  TLosslessOptions o;
  o.Precision = 8, o.Predictor = 6, o.Restart = 20;
  const auto px = pattern(10, 6, 3, 8);
  const auto good = TLosslessJpegWriter::Encode(px, 10, 6, 3, o);
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    const auto r = decode(cut);
    if (r.Ok)
      EXPECT_EQ(r.Samples, px) << n;  // only the end-of-image marker is missing
    else
      EXPECT_FALSE(r.Error.empty()) << n;
  }
  // Random byte changes (headers, tables and coded data alike): an error or an image, never a
  // read outside the buffer (the sanitizer build watches).
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int i = 0; i < 3000; ++i) {
    auto j = good;
    // The count of one to four changes is drawn once, before the loop.
    for (int k = 0, n = 1 + int(next() % 4); k < n; ++k) j[next() % j.size()] = std::uint8_t(next());
    const auto r = decode(j);
    // The samples are not compared, since a changed byte can still give a valid but different
    // image.
    if (!r.Ok) EXPECT_FALSE(r.Error.empty());
  }
}

}  // namespace jpeg_lossless_test
}  // namespace pav
