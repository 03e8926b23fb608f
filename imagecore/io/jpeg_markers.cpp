/*
 * Keeps two editable lists, one of raw JPEG segment payloads and one of IPTC datasets, and
 * converts each to and from bytes. Both own copies of their data and share a little-endian stream
 * form: a count, then length-prefixed records whose lengths are tested against the rest of the
 * stream before memory is taken. The IPTC list also reads and writes the 0x1C-tagged form, and
 * notes edits in fUserChanged, which a completed parse of that form resets. Moving an IPTC buffer
 * into a marker payload is up to the caller.
 */
#include "imagecore/io/jpeg_markers.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "imagecore/container/sorting.h"
#include "platform/text.h"

namespace pav {

namespace {

// Twelve bytes are compared, so the terminating zero of the name counts. The length must exceed 13
// because two more bytes follow the name, and Sort reads byte 12 as the sequence number without
// another test.
bool IsIccPiece(const std::vector<std::uint8_t>& d) {
  return d.size() > 13 && std::memcmp(d.data(), "ICC_PROFILE", 12) == 0;
}

bool IsExifBlock(const std::vector<std::uint8_t>& d) { return d.size() >= 5 && std::memcmp(d.data(), "Exif", 5) == 0; }

void Put32LE(TStream& s, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  const std::uint8_t b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
  s.WriteBuffer(b, 4);
}

std::int32_t Get32LE(TStream& s) {
  std::uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
}

// A length read from a stream form must fit what the stream still holds.
std::int64_t CheckedLength(TStream& s, std::int64_t len) {
  // The caller sizes a buffer from the result, so a claimed 2000000000 bytes with 10 left in the
  // stream raises here instead of being allocated.
  if (len < 0 || len > s.GetSize() - s.GetPosition()) throw EReadError("Stream read error");
  return len;
}

}  // namespace

// ---------------------------------------------------------------- TPxMarkerList

int TPxMarkerList::AddMarker(std::uint8_t marker, const void* data, std::int64_t datalen) {
  // A null pointer is accepted only with length 0, which makes a marker without payload. The tests
  // come before the entry is built, so a refusal leaves the list as it was.
  if (datalen < 0 || datalen > kPxJpegMaxPayload || (datalen > 0 && !data)) return -1;
  Entry e;
  e.type = marker;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (datalen > 0) e.data.assign(p, p + datalen);
  fEntries.push_back(std::move(e));
  return Count() - 1;
}

// Position Count() is allowed and appends. A bad index raises, whereas a bad payload only returns
// false, so callers have two kinds of failure to handle.
bool TPxMarkerList::InsertMarker(int idx, const void* data, std::uint8_t marker, std::int64_t datalen) {
  if (idx < 0 || idx > Count()) throw std::out_of_range("List index out of bounds");
  if (datalen < 0 || datalen > kPxJpegMaxPayload || (datalen > 0 && !data)) return false;
  Entry e;
  e.type = marker;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (datalen > 0) e.data.assign(p, p + datalen);
  fEntries.insert(fEntries.begin() + idx, std::move(e));
  return true;
}

bool TPxMarkerList::SetMarker(int idx, std::uint8_t marker, const void* data, std::int64_t datalen) {
  At(idx);
  if (datalen < 0 || datalen > kPxJpegMaxPayload || (datalen > 0 && !data)) return false;
  Entry& e = fEntries[static_cast<std::size_t>(idx)];
  e.type = marker;
  const auto* p = static_cast<const std::uint8_t*>(data);
  e.data.assign(p, p + (datalen > 0 ? datalen : 0));
  return true;
}

int TPxMarkerList::IndexOf(std::uint8_t marker) const {
  for (int i = 0; i < Count(); ++i)
    if (fEntries[static_cast<std::size_t>(i)].type == marker) return i;
  return -1;
}

void TPxMarkerList::DeleteMarker(int idx) {
  At(idx);
  fEntries.erase(fEntries.begin() + idx);
}

void TPxMarkerList::DeleteMarkerInstances(std::uint8_t markerType) {
  for (int i; (i = IndexOf(markerType)) >= 0;) DeleteMarker(i);
}

void TPxMarkerList::Assign(const TPxMarkerList* Source) {
  if (!Source || Source == this) return;
  fEntries = Source->fEntries;
}

void TPxMarkerList::Sort() {
  auto compare = [this](int a, int b) {
    const Entry& x = fEntries[static_cast<std::size_t>(a)];
    const Entry& y = fEntries[static_cast<std::size_t>(b)];
    // Between two ICC pieces the sequence byte decides, so a profile split over several segments
    // can be joined in order: pieces 3, 1, 2 become 1, 2, 3. Other pairs fall through to the
    // marker code.
    if (x.type == 0xE2 && y.type == 0xE2 && IsIccPiece(x.data) && IsIccPiece(y.data)) return int(x.data[12]) - int(y.data[12]);
    return int(x.type) - int(y.type);
  };
  auto swap = [this](int a, int b) { std::swap(fEntries[static_cast<std::size_t>(a)], fEntries[static_cast<std::size_t>(b)]); };
  PxQuickSort(Count(), compare, swap);
  const int first = IndexOf(0xE1);
  if (first < 0) return;
  for (int i = first + 1; i < Count(); ++i) {
    if (fEntries[static_cast<std::size_t>(i)].type == 0xE1 && IsExifBlock(fEntries[static_cast<std::size_t>(i)].data))
      swap(i, first);
  }
}

// The form is a version byte and a 32-bit count, then type byte, 32-bit length and payload for
// each entry. One marker with 10 bytes of payload takes 1 + 4 + 1 + 4 + 10 = 20 bytes.
void TPxMarkerList::SaveToStream(TStream& Stream) const {
  const std::uint8_t version = 0;
  Stream.WriteBuffer(&version, 1);
  Put32LE(Stream, Count());
  for (const Entry& e : fEntries) {
    Stream.WriteBuffer(&e.type, 1);
    Put32LE(Stream, static_cast<std::int32_t>(e.data.size()));
    if (!e.data.empty()) Stream.WriteBuffer(e.data.data(), static_cast<std::int64_t>(e.data.size()));
  }
}

void TPxMarkerList::LoadFromStream(TStream& Stream) {
  Clear();
  try {
    std::uint8_t version;
    Stream.ReadBuffer(&version, 1);
    // The count is widened to 64 bits before the multiplication by five below, so a huge value
    // cannot wrap and pass the length test.
    const std::int32_t n = Get32LE(Stream);
    // Each entry takes at least five bytes of the stream.
    if (n < 0 || CheckedLength(Stream, std::int64_t(n) * 5) < 0) throw EReadError("Stream read error");
    for (std::int32_t i = 0; i < n; ++i) {
      Entry e;
      Stream.ReadBuffer(&e.type, 1);
      const std::int64_t len = CheckedLength(Stream, Get32LE(Stream));
      if (len > kPxJpegMaxPayload) throw EReadError("Stream read error");
      e.data.resize(static_cast<std::size_t>(len));
      if (len) Stream.ReadBuffer(e.data.data(), len);
      fEntries.push_back(std::move(e));
    }
  } catch (...) {
    // Entries read before the failure are dropped too, so a caller that catches the error does not
    // see half a list.
    Clear();
    throw;
  }
}

std::unique_ptr<TPxMemStream> TPxMarkerList::MarkerStream(int idx) const {
  const Entry& e = At(idx);
  return std::make_unique<TPxMemStream>(e.data.data(), static_cast<std::int64_t>(e.data.size()));
}

// ---------------------------------------------------------------- TPxIPTCInfoList

int TPxIPTCInfoList::AddStringItem(int ARecordNumber, int ADataSet, const std::string& Value) {
  return AddBufferItem(ARecordNumber, ADataSet, Value.data(), static_cast<std::int64_t>(Value.size()));
}

int TPxIPTCInfoList::AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, std::int64_t BufferLength) {
  Item it;
  it.record = ARecordNumber;
  it.dataset = ADataSet;
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  // A null or empty buffer still adds an item, with no data. SaveToStream keeps such an item,
  // while SaveToStandardBuffer leaves it out.
  if (p && BufferLength > 0) it.data.assign(p, p + BufferLength);
  fItems.push_back(std::move(it));
  fUserChanged = true;
  return Count() - 1;
}

void TPxIPTCInfoList::InsertStringItem(int idx, int ARecordNumber, int ADataSet, const std::string& Value) {
  if (idx < 0 || idx > Count()) throw std::out_of_range("List index out of bounds");
  Item it;
  it.record = ARecordNumber;
  it.dataset = ADataSet;
  it.data.assign(Value.begin(), Value.end());
  fItems.insert(fItems.begin() + idx, std::move(it));
  fUserChanged = true;
}

int TPxIPTCInfoList::IndexOf(int ARecordNumber, int ADataSet) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[static_cast<std::size_t>(i)].record == ARecordNumber && fItems[static_cast<std::size_t>(i)].dataset == ADataSet)
      return i;
  return -1;
}

void TPxIPTCInfoList::DeleteItem(int idx) {
  At(idx);
  fItems.erase(fItems.begin() + idx);
  fUserChanged = true;
}

void TPxIPTCInfoList::Clear() {
  fItems.clear();
  fUserChanged = true;
}

void TPxIPTCInfoList::Assign(const TPxIPTCInfoList* Source) {
  if (!Source) return;
  if (Source != this) fItems = Source->fItems;
  fUserChanged = true;
}

const std::uint8_t* TPxIPTCInfoList::GetItemData(int idx) const {
  if (idx < 0 || idx >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(idx)].data.data();
}

std::int32_t TPxIPTCInfoList::GetItemLength(int idx) const {
  if (idx < 0 || idx >= Count()) return 0;
  return static_cast<std::int32_t>(fItems[static_cast<std::size_t>(idx)].data.size());
}

std::string TPxIPTCInfoList::StringItem(int idx) const {
  if (idx < 0 || idx >= Count()) return {};
  const auto& d = fItems[static_cast<std::size_t>(idx)].data;
  return pav::platform::cp1252_to_utf8(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

void TPxIPTCInfoList::SetStringItem(int idx, const std::string& Value) {
  const std::string bytes = pav::platform::utf8_to_cp1252(Value);
  At(idx).data.assign(bytes.begin(), bytes.end());
  fUserChanged = true;
}

void TPxIPTCInfoList::SetRecordNumber(int idx, int v) {
  At(idx).record = v;
  fUserChanged = true;
}

void TPxIPTCInfoList::SetDataSet(int idx, int v) {
  At(idx).dataset = v;
  fUserChanged = true;
}

void TPxIPTCInfoList::SaveToStream(TStream& Stream) const {
  Put32LE(Stream, 0);
  Put32LE(Stream, Count());
  for (const Item& it : fItems) {
    Put32LE(Stream, it.record);
    Put32LE(Stream, it.dataset);
    Put32LE(Stream, static_cast<std::int32_t>(it.data.size()));
    if (!it.data.empty()) Stream.WriteBuffer(it.data.data(), static_cast<std::int64_t>(it.data.size()));
  }
}

void TPxIPTCInfoList::LoadFromStream(TStream& Stream) {
  fItems.clear();
  fUserChanged = true;
  try {
    Get32LE(Stream);
    const std::int32_t n = Get32LE(Stream);
    // An item takes at least 12 bytes, three 32-bit fields for record, dataset and length, so a
    // count of 100 needs 1200 bytes left in the stream.
    if (n < 0 || CheckedLength(Stream, std::int64_t(n) * 12) < 0) throw EReadError("Stream read error");
    for (std::int32_t i = 0; i < n; ++i) {
      Item it;
      it.record = Get32LE(Stream);
      it.dataset = Get32LE(Stream);
      const std::int64_t len = CheckedLength(Stream, Get32LE(Stream));
      it.data.resize(static_cast<std::size_t>(len));
      if (len) Stream.ReadBuffer(it.data.data(), len);
      fItems.push_back(std::move(it));
    }
  } catch (...) {
    fItems.clear();
    throw;
  }
}

// The header form starts with 26 fixed bytes: 14 of text with its zero, 4 of tag, 2 of identifier,
// 2 for an empty name and 4 of size. The size is known only after the loop, so it is patched in
// last, at bytes 22 to 25.
std::vector<std::uint8_t> TPxIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
  std::vector<std::uint8_t> b;
  if (fItems.empty()) return b;
  if (WriteHeader) {
    static const char kHead[] = "Photoshop 3.0";
    b.assign(kHead, kHead + 14);  // with its zero
    const std::uint8_t res[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), res, res + sizeof res);
  } else {
    const std::uint8_t ver[] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    b.assign(ver, ver + sizeof ver);
  }
  std::uint64_t running = 0;
  for (const Item& it : fItems) {
    // The bare form already opens with record 2, dataset 0, and loading such a buffer stores that
    // dataset as an item. Without this test the next save would write it twice.
    if ((it.record == 2 && it.dataset == 0) || it.data.empty()) continue;
    const std::uint64_t n = it.data.size();
    b.push_back(0x1C);
    b.push_back(static_cast<std::uint8_t>(it.record));
    b.push_back(static_cast<std::uint8_t>(it.dataset));
    // Two length bytes serve up to 32767, since the top bit marks the longer form. A 40000-byte
    // value gets 80 04 00 00 9C 40 instead, which puts nine bytes ahead of the data in place of
    // five.
    if (n <= 0x7FFF) {
      b.push_back(std::uint8_t(n >> 8));
      b.push_back(std::uint8_t(n));
      running += 5 + n;
    } else {
      const std::uint8_t ext[] = {0x80, 0x04, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
      b.insert(b.end(), ext, ext + sizeof ext);
      running += 9 + n;
    }
    b.insert(b.end(), it.data.begin(), it.data.end());
  }
  if (b.size() & 1) b.push_back(0);
  if (WriteHeader) {
    const std::uint32_t r = static_cast<std::uint32_t>(running);
    b[22] = std::uint8_t(r >> 24), b[23] = std::uint8_t(r >> 16), b[24] = std::uint8_t(r >> 8), b[25] = std::uint8_t(r);
  }
  return b;
}

bool TPxIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, std::int64_t BufferLength) {
  fItems.clear();
  fUserChanged = true;
  if (!Buffer || BufferLength <= 0) return false;
  const auto* b = static_cast<const std::uint8_t*>(Buffer);
  const std::int64_t n = BufferLength;
  std::int64_t p = 0;
  if (n >= 13 && std::memcmp(b, "Photoshop 3.0", 13) == 0) {
    static const std::uint8_t kRes[6] = {'8', 'B', 'I', 'M', 0x04, 0x04};
    for (std::int64_t i = 13; i + 6 <= n; ++i) {
      if (std::memcmp(b + i, kRes, 6) == 0) {
        // The name and size after the identifier are not decoded; the scan for 0x1C runs over
        // them. A size of 28 ends in the byte 0x1C itself, right before the first dataset, so a
        // run of 0x1C is followed to its last byte.
        p = i + 6;
        break;
      }
    }
  }
  while (p < n && b[p] != 0x1C) ++p;
  while (p + 1 < n && b[p + 1] == 0x1C) ++p;
  bool read = false;
  while (p < n) {
    // A pad byte or a following resource ends the datasets here, and what was read so far is kept.
    if (b[p] != 0x1C) break;
    if (p + 5 >= n) break;  // record, dataset, two length bytes and at least one byte more
    const int record = b[p + 1], dataset = b[p + 2];
    std::int64_t len;
    std::int64_t data;
    // The top bit selects the long form: four length bytes follow the two at p + 3, so the data
    // starts at p + 9.
    if (b[p + 3] & 0x80) {
      if (p + 9 > n) break;
      len = std::int32_t(std::uint32_t(b[p + 5]) << 24 | b[p + 6] << 16 | b[p + 7] << 8 | b[p + 8]);
      data = p + 9;
    } else {
      len = b[p + 3] << 8 | b[p + 4];
      data = p + 5;
    }
    len = std::llabs(len);
    if (data + len > n) break;
    AddBufferItem(record, dataset, b + data, len);
    read = true;
    p = data + len;
  }
  // Cleared last, because AddBufferItem sets the flag for each dataset it appends.
  fUserChanged = false;
  return read;
}

}  // namespace pav
