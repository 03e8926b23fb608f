/*
 * Keeps a byte record in the lowest bits of a 24-bit image's channel bytes, and separately mixes
 * whole pixel rows with a 16-byte key. Reader and writer walk the image through the same cursor,
 * so header and data form one bit stream and the header has to be consumed first. The text and
 * clearing functions are built on the data functions. Scrambling changes the bytes that carry the
 * record, so a record hidden earlier can be read again after unscrambling with the same key.
 */
#include "imagecore/proc/hidden_data.h"

#include <algorithm>
#include <vector>

#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {

bool Is24(TPxBitmap& b) { return !b.IsEmpty() && b.GetPixelFormat() == px24RGB; }

// Walks the channel bytes row by row.
class TChannelCursor {
 public:
  // Width times 3 leaves out padding at the row end, so padding carries no bits.
  explicit TChannelCursor(TPxBitmap& b) : bmp_(b), rowBytes_(std::int64_t(b.GetWidth()) * 3) {}
  // Next channel byte, or null at the end of the image.
  std::uint8_t* Next() {
    // The row changes on the call after its last byte: with width 2 the seventh call moves to row
    // 1. Clearing row_ makes the new row's pointer be fetched.
    if (x_ >= rowBytes_) {
      x_ = 0;
      ++y_;
      row_ = nullptr;
    }
    // Tested before the row is fetched, so no row past the last is requested; later calls keep
    // returning null.
    if (y_ >= bmp_.GetHeight()) return nullptr;
    if (!row_) row_ = bmp_.GetScanLine(y_);
    return row_ + x_++;
  }

 private:
  TPxBitmap& bmp_;
  std::int64_t rowBytes_;
  int y_ = 0;
  std::int64_t x_ = 0;
  std::uint8_t* row_ = nullptr;
};

// Sets the parity by changing the value by at most 1. For a 0 bit 100 stays and 101 becomes 102;
// 255 goes down to 254 because adding 1 would wrap to 0.
void StoreBit(std::uint8_t& c, bool one) {
  if (((c & 1) != 0) == one) return;
  if (one)
    c = static_cast<std::uint8_t>(c + 1);  // even -> odd, never past 255
  else
    c = c == 255 ? 254 : static_cast<std::uint8_t>(c + 1);
}

// Writes whole bytes; returns how many fitted.
std::int64_t WriteBytes(TChannelCursor& cur, const std::uint8_t* bytes, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    // All eight channel bytes are collected before one is changed, so a byte that does not fit
    // leaves the image's last few channel bytes as they were.
    std::uint8_t* ch[8];
    for (int b = 0; b < 8; ++b)
      if (!(ch[b] = cur.Next())) return i;  // a partial byte holds nothing readable
    for (int b = 0; b < 8; ++b) StoreBit(*ch[b], (bytes[i] >> b) & 1);
  }
  return n;
}

// Inverse of WriteBytes for one byte: parities 1, 0, 1, 0, 0, 0, 0, 0 give 5. On false, out is
// incomplete.
bool ReadByte(TChannelCursor& cur, std::uint8_t& out) {
  out = 0;
  for (int b = 0; b < 8; ++b) {
    const std::uint8_t* c = cur.Next();
    if (!c) return false;
    out |= static_cast<std::uint8_t>((*c & 1) << b);
  }
  return true;
}

}  // namespace

int PxGetHiddenDataSpace(TPxBitmap& Bitmap) {
  if (!Is24(Bitmap)) return 0;
  // 10 x 10 pixels give 300 / 8 = 37, less the header 29. 4 x 4 pixels give 6 - 8 = -2, which is
  // raised to 0.
  const std::int64_t space = std::int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight() * 3 / 8 - 8;
  return static_cast<int>(std::clamp<std::int64_t>(space, 0, INT32_MAX));
}

int PxWriteHiddenData(TPxBitmap& Bitmap, const std::uint8_t* Data, int Count) {
  // Null Data is accepted with Count 0, which writes an empty record.
  if (!Is24(Bitmap) || Count < -1 || (Count > 0 && !Data)) return -1;
  TChannelCursor cur(Bitmap);
  if (Count == -1) {
    // Nonzero marker bytes make PxReadHiddenData report no record; the old data bits stay in
    // place.
    const std::uint8_t erased[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    WriteBytes(cur, erased, 7);
    return 0;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(Count);
  // A length of 300 is stored as 2C 01 00 00 after the four marker bytes.
  const std::uint8_t header[8] = {0, 0, 0, 0, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  if (WriteBytes(cur, header, 8) < 8) return 0;
  return static_cast<int>(WriteBytes(cur, Data, Count));
}

int PxWriteHiddenText(TPxBitmap& Bitmap, const std::string& Text) {
  if (Text.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
  return PxWriteHiddenData(Bitmap, reinterpret_cast<const std::uint8_t*>(Text.data()), static_cast<int>(Text.size()));
}

int PxReadHiddenData(TPxBitmap& Bitmap, std::uint8_t* Data, int MaxLen) {
  if (!Is24(Bitmap)) return 0;
  TChannelCursor cur(Bitmap);
  std::uint8_t h[8];
  // Reading the header leaves the cursor on the first data byte, where the copy loop continues.
  for (auto& b : h)
    if (!ReadByte(cur, b)) return 0;
  const std::uint32_t len = h[4] | (h[5] << 8) | (h[6] << 16) | (std::uint32_t(h[7]) << 24);
  const std::int64_t capacity = std::int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight() * 3;
  if (h[0] | h[1] | h[2] | h[3] || len >= capacity || len > INT32_MAX) return 0;
  // With null Data nothing is copied but the stored length is still returned, which
  // PxReadHiddenText uses to size its string.
  const std::int64_t take = Data ? std::min<std::int64_t>(std::max(MaxLen, 0), len) : 0;
  for (std::int64_t i = 0; i < take; ++i)
    if (!ReadByte(cur, Data[i])) break;
  return static_cast<int>(len);
}

std::string PxReadHiddenText(TPxBitmap& Bitmap) {
  const int len = PxReadHiddenData(Bitmap, nullptr, 0);
  if (len <= 0) return {};
  // The length is below the image's channel-byte count, so this allocation is bounded by the image.
  std::string s(static_cast<std::size_t>(len), '\0');
  PxReadHiddenData(Bitmap, reinterpret_cast<std::uint8_t*>(s.data()), len);
  return s;
}

void PxClearHiddenText(TPxBitmap& Bitmap) {
  if (!Is24(Bitmap)) return;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(PxGetHiddenDataSpace(Bitmap)), 0);
  PxWriteHiddenData(Bitmap, zeros.data(), static_cast<int>(zeros.size()));
  // Replaces the header of the zero record with length 0, so a later read finds no text.
  PxWriteHiddenData(Bitmap, nullptr, 0);
}

// Runs four polynomial hashes modulo 2^32 over the text, one per key word. The text "A" (65) gives
// 41 00 00 00 in each word. Changing a multiplier would change the keys, and images scrambled
// earlier from a text could not be restored.
TPxScrambleKey PxScrambleKeyFromText(const std::string& Text) {
  static constexpr std::uint32_t mult[4] = {0x01000193u, 0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du};
  std::uint32_t v[4] = {0, 0, 0, 0};
  for (unsigned char b : Text)
    for (int i = 0; i < 4; ++i) v[i] = v[i] * mult[i] + b;
  TPxScrambleKey k{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) k[i * 4 + j] = static_cast<std::uint8_t>(v[i] >> (8 * j));
  return k;
}

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Need not be invertible: one direction adds its result and the other subtracts the same value.
std::uint32_t F(std::uint32_t x, std::uint32_t ka, std::uint32_t kb, std::uint32_t sum) {
  return (((((x << 4) + ka) ^ x) + sum) ^ (x >> 5)) + kb;
}

void ScrambleRows(TPxBitmap& bmp, const TPxScrambleKey& key, bool forward) {
  if (bmp.IsEmpty()) return;
  const std::uint32_t k[4] = {Le32(&key[0]), Le32(&key[4]), Le32(&key[8]), Le32(&key[12])};
  // Rounded up for 1-bit images: 10 pixels take 2 bytes.
  const std::int64_t rowBytes = (std::int64_t(bmp.GetWidth()) * bmp.GetBitCount() + 7) / 8;
  PxForEachRow(bmp, [&](int, std::uint8_t* p) {
    std::int64_t i = 0;
    // A 30-byte row has three blocks and a tail of 6 bytes.
    for (; i + 8 <= rowBytes; i += 8) {
      std::uint32_t L = Le32(p + i), R = Le32(p + i + 4);
      if (forward) {
        std::uint32_t sum = 0;
        for (int c = 0; c < 32; ++c) {
          sum += kDelta;
          L += F(R, k[0], k[1], sum);
          R += F(L, k[2], k[3], sum);
        }
      } else {
        // Starts at the sum the forward loop ends with, modulo 2^32, and undoes the steps in
        // reverse: R first, because it was changed last using the final L.
        std::uint32_t sum = kDelta * 32u;
        for (int c = 0; c < 32; ++c) {
          R -= F(L, k[2], k[3], sum);
          L -= F(R, k[0], k[1], sum);
          sum -= kDelta;
        }
      }
      PutLe32(p + i, L);
      PutLe32(p + i + 4, R);
    }
    // At most 7 bytes remain, so the key index stays in range. XOR is its own inverse, so both
    // directions share this line.
    for (int j = 0; i < rowBytes; ++i, ++j) p[i] ^= key[j];
  });
}

}  // namespace

void PxScramblePixels(TPxBitmap& Bitmap, const TPxScrambleKey& Key) {
  ScrambleRows(Bitmap, Key, true);
  if (Bitmap.GetHasAlphaChannel()) {
    ScrambleRows(*Bitmap.GetAlphaChannel(), Key, true);
    Bitmap.GetAlphaChannel()->SyncFull();
  }
}

// The key is not checked: a wrong one raises no error and leaves the pixels mixed differently.
void PxUnscramblePixels(TPxBitmap& Bitmap, const TPxScrambleKey& Key) {
  ScrambleRows(Bitmap, Key, false);
  if (Bitmap.GetHasAlphaChannel()) {
    ScrambleRows(*Bitmap.GetAlphaChannel(), Key, false);
    Bitmap.GetAlphaChannel()->SyncFull();
  }
}

}  // namespace pav
