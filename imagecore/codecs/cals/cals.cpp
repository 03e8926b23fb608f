#include "imagecore/codecs/cals/cals.h"

#include <cstdio>
#include <vector>

#include "imagecore/codecs/tiff/ccitt.h"

namespace pav {

namespace {

constexpr std::size_t kRecord = 128;
constexpr int kRecords = 16;
// The header holds at most six digits a size.
constexpr int kMaxSide = 999999;

bool fail(std::string* Reason, const std::string& why) {
  if (Reason) *Reason = why;
  return false;
}

void put_record(std::vector<std::uint8_t>& out, const std::string& text) {
  std::string r = text.substr(0, kRecord);
  r.resize(kRecord, ' ');
  out.insert(out.end(), r.begin(), r.end());
}

}  // namespace

bool PxCALSEncode(TPxBitmap& Bitmap, int Dpi, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Bitmap.GetPixelFormat() != px1g) return fail(Reason, "a CALS page must be black and white");
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return fail(Reason, "a CALS page holds 1 to " + std::to_string(kMaxSide) + " pixels a side");
  if (Dpi < 1 || Dpi > 9999) Dpi = 200;
  char pels[64], density[32];
  std::snprintf(pels, sizeof pels, "rpelcnt: %06d,%06d", w, h);
  std::snprintf(density, sizeof density, "rdensty: %04d", Dpi);
  const char* fixed_before[] = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                                "srcgph: NONE",   "doccls: NONE",   "rtype: 1",       "rorient: 000,270"};
  for (const char* r : fixed_before) put_record(Out, r);
  put_record(Out, pels);
  put_record(Out, density);
  put_record(Out, "notes: NONE");
  while (Out.size() < kRecord * kRecords) put_record(Out, "");
  // The coder takes the fax sense, 1 = black: each row inverted, the pad bits white.
  const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
  std::vector<std::uint8_t> row(row_bytes);
  const int tail = w % 8;
  const std::uint8_t tail_mask = tail ? std::uint8_t(0xFF << (8 - tail)) : 0xFF;
  CCITTEncodeState state;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = Bitmap.GetScanLine(y);
    for (std::size_t i = 0; i < row_bytes; ++i) row[i] = std::uint8_t(~src[i]);
    row[row_bytes - 1] &= tail_mask;
    CCITTEncodeRowG4Fax(row.data(), w, Out, 1, state);
  }
  CCITTEncodeRowG4Fax(nullptr, w, Out, 1, state);
  return true;
}

}  // namespace pav
