/*
 * Converts between a px1g bitmap and a CALS raster held in memory, a 2048-byte text header
 * followed by one Group 4 coded page. Decoding finds the header, gathers size, density and type
 * from its records, and touches the bitmap only after the coded data have filled a scratch buffer.
 * Encoding writes sixteen records of the same form, then codes the rows in order with one state
 * carried from row to row. Both report failure as false plus an optional text.
 */
#include "imagecore/codecs/cals/cals.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/tiff/ccitt.h"

namespace pav {

namespace {

// 16 records of 128 bytes make 2048, so the coded data begin 2048 bytes after the first record.
constexpr std::size_t kRecord = 128;
constexpr int kRecords = 16;
// The header holds at most six digits a size.
constexpr int kMaxSide = 999999;

// Lets a caller set the text and return false in one statement; a null Reason drops the text.
bool fail(std::string* Reason, const std::string& why) {
  if (Reason) *Reason = why;
  return false;
}

// Cuts or pads with spaces to exactly 128 bytes, because the decoder finds records by offset and
// not by a separator.
void put_record(std::vector<std::uint8_t>& out, const std::string& text) {
  std::string r = text.substr(0, kRecord);
  r.resize(kRecord, ' ');
  out.insert(out.end(), r.begin(), r.end());
}

// "name:" followed by up to `count` unsigned decimal numbers split by commas; false when the
// record is not `name` or a number is missing or longer than nine digits.
bool numbers_of(std::string_view record, std::string_view name, int count, int* values) {
  if (record.substr(0, name.size()) != name) return false;
  std::size_t at = name.size();
  // With count 2, "rpelcnt: 001728,002200" gives 1728 and 2200. Leading zeros count towards the
  // nine digits.
  for (int i = 0; i < count; ++i) {
    while (at < record.size() && record[at] == ' ') ++at;
    std::size_t digits = 0;
    int v = 0;
    while (at < record.size() && record[at] >= '0' && record[at] <= '9') {
      // A tenth digit could overflow the int: the record is refused before it is added.
      if (++digits > 9) return false;
      v = v * 10 + (record[at++] - '0');
    }
    if (digits == 0) return false;
    values[i] = v;
    while (at < record.size() && record[at] == ' ') ++at;
    // A comma is demanded only between numbers; text after the last one is ignored, which lets the
    // padding through.
    if (i + 1 < count && (at >= record.size() || record[at++] != ',')) return false;
  }
  return true;
}

}  // namespace

bool PxCALSDecode(const std::uint8_t* Data, std::size_t Size, TPxBitmap& Bitmap, int* Dpi, std::string* Reason) {
  // Cleared first, so a failed decode also leaves 0.
  if (Dpi) *Dpi = 0;
  constexpr std::string_view kFirst = "srcdocid:";
  const std::string_view all(reinterpret_cast<const char*>(Data), Size);
  const std::size_t start = all.find(kFirst);
  if (start == std::string_view::npos) return fail(Reason, "not a CALS raster file (no srcdocid record)");
  if (Size - start < kRecord * kRecords) return fail(Reason, "the CALS header is cut short");
  // Type starts at 1, so a header without a readable rtype record is taken as type 1.
  int size[2] = {0, 0}, density = 0, type = 1;
  bool have_size = false;
  for (int i = 0; i < kRecords; ++i) {
    const std::string_view rec = all.substr(start + i * kRecord, kRecord);
    int one = 0;
    // A record whose second number fails may already have changed size[0]; only have_size tells
    // that a whole pair was read.
    if (numbers_of(rec, "rpelcnt:", 2, size)) have_size = true;
    else if (numbers_of(rec, "rdensty:", 1, &one)) density = one;
    else if (numbers_of(rec, "rtype:", 1, &one)) type = one;
  }
  if (type != 1) return fail(Reason, "CALS raster of type " + std::to_string(type) + " (only type 1 is read)");
  if (!have_size || size[0] < 1 || size[1] < 1 || size[0] > kMaxSide || size[1] > kMaxSide)
    return fail(Reason, "the CALS header gives no page size of 1 to " + std::to_string(kMaxSide) + " pixels a side");
  const int w = size[0], h = size[1];
  // Multiplied in 64 bits, since two sides of 999999 would overflow an int.
  if (std::int64_t(w) * h > kPxMaxDecodePixels)
    return fail(Reason, "the CALS page is larger than any picture read here");
  const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
  std::vector<std::uint8_t> rows(row_bytes * std::size_t(h));
  const std::span<const std::uint8_t> coded(Data + start + kRecord * kRecords, Size - start - kRecord * kRecords);
  if (!CCITTDecodeImage(coded, CCITTScheme::kG4, 1, w, h, rows, row_bytes))
    return fail(Reason, "the CALS page's coded data are damaged or end early");
  // Allocated only now, so a bad header or damaged data leave the caller's bitmap as it was.
  if (!Bitmap.Allocate(w, h, px1g)) return fail(Reason, "not enough memory for the CALS page");
  for (int y = 0; y < h; ++y) std::memcpy(Bitmap.GetScanLine(y), rows.data() + std::size_t(y) * row_bytes, row_bytes);
  // A density above 9999 is dropped and the decode still succeeds, with *Dpi left at 0.
  if (Dpi && density > 0 && density <= 9999) *Dpi = density;
  return true;
}

bool PxCALSEncode(TPxBitmap& Bitmap, int Dpi, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Bitmap.GetPixelFormat() != px1g) return fail(Reason, "a CALS page must be black and white");
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return fail(Reason, "a CALS page holds 1 to " + std::to_string(kMaxSide) + " pixels a side");
  // A density out of range is replaced by 200, not refused.
  if (Dpi < 1 || Dpi > 9999) Dpi = 200;
  char pels[64], density[32];
  std::snprintf(pels, sizeof pels, "rpelcnt: %06d,%06d", w, h);
  std::snprintf(density, sizeof density, "rdensty: %04d", Dpi);
  const char* fixed_before[] = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                                "srcgph: NONE",   "doccls: NONE",   "rtype: 1",       "rorient: 000,270"};
  for (const char* r : fixed_before) put_record(Out, r);
  put_record(Out, pels);
  put_record(Out, density);
  // This is the eleventh record; five blank ones then fill the header.
  put_record(Out, "notes: NONE");
  while (Out.size() < kRecord * kRecords) put_record(Out, "");
  // The coder takes the fax sense, 1 = black: each row inverted, the pad bits white.
  const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
  std::vector<std::uint8_t> row(row_bytes);
  const int tail = w % 8;
  // For a width of 1730 the tail is 2 and the mask 0xC0, keeping the two pixels of the last byte.
  const std::uint8_t tail_mask = tail ? std::uint8_t(0xFF << (8 - tail)) : 0xFF;
  // Declared outside the loop because Group 4 codes each row against the one above it.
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
