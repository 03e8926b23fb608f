/*
 * Reads a camera maker note out of an EXIF stream, answers queries about its tags and writes it
 * back. ReadFromStream picks a layout by signature, then turns the note into one little-endian
 * block, fData: a count, 12-byte directory entries, and the longer values, whose offsets become
 * positions in that block. Update decodes the directory into fEntries, which the getters search,
 * so it has to run after fData changes. WriteToStream rebuilds the note from both, with the
 * header, byte order and offset base of the layout in fEXIFMakerInfo.
 */
#include "imagecore/io/maker_notes.h"

#include <algorithm>

#include "imagecore/io/tiff_bytes.h"

namespace pav {

using namespace tiffbytes;

namespace {

// Bytes per value inside maker notes: unknown types count one byte a value.
std::uint64_t NoteTypeSize(int Type) {
  static constexpr int k[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type >= 0 && Type < 13 ? k[Type] : 1;
}

TPxEXIFMakerNoteDeviceInfo Layout(std::string sig, TPxMakerNoteBase b, TPxMakerNoteHeader h, TPxMakerNoteByteOrder o) {
  TPxEXIFMakerNoteDeviceInfo i;
  i.signature = std::move(sig);
  i.base = b;
  i.headerType = h;
  i.byteOrder = o;
  return i;
}

}  // namespace

const std::vector<TPxEXIFMakerNoteDeviceInfo>& PxMakerNoteLayouts() {
  using namespace std::string_literals;
  // Order matters, since ReadFromStream takes the first match. The entry with the empty signature
  // has to stay last, because back() serves as the fallback. The s suffix keeps the zero bytes as
  // part of each signature's length.
  static const std::vector<TPxEXIFMakerNoteDeviceInfo> k = {
      Layout("SONY CAM \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Layout("SONY DSC \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Layout("Nikon\0\x02\x10\0\0"s, pxmnTIFFHeader, pxmnTIFF, pxboFromTIFFHeader),
      Layout("QVC\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboBigEndian),
      Layout("EPSON\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Layout("Nikon\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Layout("Panasonic\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Layout("FUJIFILM"s, pxmnTIFFHeader, pxmnIFDOFFSET, pxboLittleEndian),
      Layout("LEICA\0\0\0"s, pxmnTIFFHeader, pxmnNONE, pxboFromEXIF),
      Layout(""s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
  };
  return k;
}

void TPxTagsHandler::Clear() {
  fData.clear();
  fUnparsedData.clear();
  fEntries.clear();
  fEXIFMakerInfo = PxMakerNoteLayouts().back();
}

void TPxTagsHandler::Assign(const TPxTagsHandler& S) {
  // The self test is needed because Clear would empty the source. Further down, fEntries is not
  // copied but decoded again from the copied fData.
  if (&S == this) return;
  Clear();
  fData = S.fData;
  Update();
  fUnparsedData = S.fUnparsedData;
  fEXIFMakerInfo = S.fEXIFMakerInfo;
}

// The note starts at the current position, and absolute offsets are taken to count from position 0
// of the stream. The members are filled last, so an early return leaves the handler as Clear left
// it.
void TPxTagsHandler::ReadFromStream(TStream& Stream, std::int64_t Size, bool LittleEndian) {
  Clear();
  if (Size < 2) return;
  const std::int64_t P = Stream.GetPosition();
  if (P < 0) return;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(Size));
  if (Stream.Read(raw.data(), Size) != Size) return;
  const std::uint64_t size = raw.size();

  // The first layout whose signature matches (over the shorter of the two lengths).
  const auto& layouts = PxMakerNoteLayouts();
  TPxEXIFMakerNoteDeviceInfo info = layouts.back();
  for (const auto& l : layouts) {
    const auto n = std::min<std::size_t>(l.signature.size(), raw.size());
    if (!l.signature.empty() && std::memcmp(raw.data(), l.signature.data(), n) == 0) {
      info = l;
      break;
    }
  }
  // Both are positions inside raw: p finds the directory, origin is where relative offsets count
  // from. With a 10-byte signature and a TIFF header, origin becomes 10 and p 18; without that
  // header origin stays at the start of the note.
  std::uint64_t p = info.signature.size(), origin = 0;
  if (info.headerType == pxmnTIFF) {
    if (!Span{raw.data(), size}.Has(p, 8)) return;
    origin = p;
    std::memcpy(info.TIFFHeader, raw.data() + p, 8);
    p += 8;
  } else if (info.headerType == pxmnIFDOFFSET) {
    if (!Span{raw.data(), size}.Has(p, 4)) return;
    p = Get32(raw.data() + p, false);
  }
  bool be = !LittleEndian;
  if (info.byteOrder == pxboFromTIFFHeader) be = !(info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I');
  else if (info.byteOrder == pxboLittleEndian) be = false;
  else if (info.byteOrder == pxboBigEndian) be = true;

  if (p + 2 > size) return;
  const std::uint32_t count = Get16(raw.data() + p, be);
  // Turns away notes whose count makes no sense, as happens with the wrong byte order: 20 entries
  // read the wrong way round give 5120.
  if (count > 256 || std::uint64_t(count) * 12 > size) return;

  std::vector<std::uint8_t> data(2);
  std::vector<std::uint8_t> area;
  std::vector<std::uint8_t> dir;
  std::uint16_t copied = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = p + 2 + std::uint64_t(i) * 12;
    if (at + 12 >= size) break;  // at least one byte of the note must follow the entry
    std::uint8_t* e = raw.data() + at;
    const std::uint16_t tag = Get16(e, be), type = Get16(e + 2, be);
    std::uint32_t cnt = Get32(e + 4, be), val = Get32(e + 8, be);
    std::uint32_t fileVal = val;
    // Done in 64 bits, as a count of 0x40000000 four-byte values would otherwise wrap to 0 and
    // pass for an inline value.
    const std::uint64_t bytes = std::uint64_t(cnt) * NoteTypeSize(type);
    if (bytes <= 4) {
      // Inline values keep their bytes; only 16-bit values move within the field.
      std::uint8_t v[4];
      std::memcpy(v, e + 8, 4);
      // Big-endian inline values are turned so that the getters can read low byte first: a 16-bit
      // 258 stored as 01 02 00 00 becomes 02 01 00 00. One-byte types keep their order.
      if (be) {
        const auto ts = NoteTypeSize(type);
        if (ts == 2) for (int k = 0; k < 4; k += 2) std::swap(v[k], v[k + 1]);
        else if (ts == 4) std::reverse(v, v + 4);
      }
      val = fileVal = Get32(v, false);
    } else {
      // Offsets of absolute layouts count from the enclosing block, the others from the origin.
      const std::int64_t off = info.base == pxmnAbsolute ? std::int64_t(val) - P : std::int64_t(val) + std::int64_t(origin);
      // The offset is signed so that an absolute one pointing before the note shows as negative.
      // With the note at 500, an offset of 620 gives index 120, while 400 gives -100 and is
      // refused.
      if (off < 0 || !Span{raw.data(), size}.Has(static_cast<std::uint64_t>(off), bytes)) {
        cnt = 0, val = 0, fileVal = 0;
      } else {
        val = static_cast<std::uint32_t>(area.size());  // fixed up below by the directory's size
        area.insert(area.end(), raw.begin() + off, raw.begin() + off + static_cast<std::int64_t>(bytes));
        val |= 0x80000000u;  // marks a position in the data area
      }
    }
    Set16(e, tag, false), Set16(e + 2, type, false), Set32(e + 4, cnt, false), Set32(e + 8, fileVal, false);
    const std::size_t n = dir.size();
    dir.resize(n + 12);
    Set16(&dir[n], tag, false), Set16(&dir[n + 2], type, false), Set32(&dir[n + 4], cnt, false), Set32(&dir[n + 8], val, false);
    ++copied;
  }
  // Data positions count from the start of fData: after the count and the directory.
  const std::uint32_t areaStart = 2 + std::uint32_t(dir.size());
  for (std::size_t n = 0; n < dir.size(); n += 12) {
    std::uint32_t v = Get32(&dir[n + 8], false);
    if (v & 0x80000000u) Set32(&dir[n + 8], (v & 0x7FFFFFFFu) + areaStart, false);
  }
  Set16(data.data(), copied, false);
  data.insert(data.end(), dir.begin(), dir.end());
  data.insert(data.end(), area.begin(), area.end());
  fData = std::move(data);
  fUnparsedData = std::move(raw);
  fEXIFMakerInfo = info;
  Update();
}

void TPxTagsHandler::Update() {
  fEntries.clear();
  if (fData.size() < 2) return;
  const std::uint32_t count = Get16(fData.data(), false);
  for (std::uint32_t i = 0; i < count && 2 + std::uint64_t(i + 1) * 12 <= fData.size(); ++i) {
    const std::uint8_t* e = fData.data() + 2 + i * 12;
    fEntries.push_back({Get16(e, false), Get16(e + 2, false), Get32(e + 4, false), Get32(e + 8, false)});
  }
}

// The note is built whole in memory and written in one call, so a refusal part way writes nothing,
// puts the position back to S and returns 0. Layouts that follow the EXIF byte order come out
// little-endian, so the enclosing block has to be little-endian too.
std::int64_t TPxTagsHandler::WriteToStream(TStream& Stream) const {
  const std::int64_t S = Stream.GetPosition();
  if (fEntries.empty()) return 0;
  const auto& info = fEXIFMakerInfo;
  std::vector<std::uint8_t> out(info.signature.begin(), info.signature.end());
  bool be = false;
  if (info.headerType == pxmnTIFF) {
    be = !(info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I');
    out.insert(out.end(), info.TIFFHeader, info.TIFFHeader + 8);
    // The header's offset field becomes 8 because the directory follows the eight header bytes
    // directly, which is where ReadFromStream looks for it.
    Set32(out.data() + out.size() - 4, 8, be);
  } else if (info.headerType == pxmnIFDOFFSET) {
    Put32(out, static_cast<std::uint32_t>(info.signature.size() + 4), false);
  }
  if (info.byteOrder == pxboBigEndian) be = true;
  // Mirrors the offset rules of ReadFromStream. For a note at 500 and a value 120 bytes into it,
  // an absolute layout stores 620, and one with a TIFF header after a 10-byte signature stores 620
  // - 510 = 110.
  const std::int64_t originPos =
      info.base == pxmnAbsolute ? 0 : (info.headerType == pxmnTIFF ? S + std::int64_t(info.signature.size()) : S);

  const std::size_t dirAt = out.size();
  Put16(out, static_cast<std::uint16_t>(fEntries.size()), be);
  out.resize(out.size() + fEntries.size() * 12 + 4, 0);  // entries and the zero next offset
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    const Entry& e = fEntries[i];
    std::uint8_t* d = out.data() + dirAt + 2 + i * 12;
    std::uint64_t bytes = 0;
    const std::uint8_t* src = ValuePtr(e, bytes);
    std::uint32_t val = e.value;
    if (bytes > 4 && src) {
      if (out.size() & 1) out.push_back(0);
      const std::int64_t pos = S + std::int64_t(out.size()) - originPos;
      if (pos < 0 || pos > 0xFFFFFFFFll) return Stream.Seek(S, soBeginning), 0;
      out.insert(out.end(), src, src + bytes);
      d = out.data() + dirAt + 2 + i * 12;  // the insert may have moved the block
      val = static_cast<std::uint32_t>(pos);
      Set32(d + 8, val, be);
    } else {
      // Inline bytes were kept little-endian: put 16- and 32-bit values back in the note's order.
      std::uint8_t v[4];
      Set32(v, val, false);
      if (be) {
        const auto ts = NoteTypeSize(e.type);
        if (ts == 2) for (int k = 0; k < 4; k += 2) std::swap(v[k], v[k + 1]);
        else if (ts == 4) std::reverse(v, v + 4);
      }
      std::memcpy(d + 8, v, 4);
    }
    Set16(d, e.tag, be), Set16(d + 2, e.type, be), Set32(d + 4, e.count, be);
    if (out.size() > static_cast<std::size_t>(kMaxWrittenSize)) return Stream.Seek(S, soBeginning), 0;
  }
  if (static_cast<std::int64_t>(out.size()) > kMaxWrittenSize) return Stream.Seek(S, soBeginning), 0;
  Stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return static_cast<std::int64_t>(out.size());
}

const TPxTagsHandler::Entry* TPxTagsHandler::Find(int Tag) const {
  for (const auto& e : fEntries)
    if (e.tag == Tag) return &e;
  return nullptr;
}

// A pointer means the value lies in fData. With nullptr, Bytes of 1 to 4 means the value sits in
// e.value itself, and 0 means there is none or its range does not fit. Two 16-bit values are
// inline; three need 6 bytes and go by pointer.
const std::uint8_t* TPxTagsHandler::ValuePtr(const Entry& e, std::uint64_t& Bytes) const {
  Bytes = std::uint64_t(e.count) * NoteTypeSize(e.type);
  if (Bytes <= 4) return nullptr;
  if (!Span{fData.data(), fData.size()}.Has(e.value, Bytes)) return Bytes = 0, nullptr;
  return fData.data() + e.value;
}

int TPxTagsHandler::TagLength(int Tag) const {
  const Entry* e = Find(Tag);
  return e ? static_cast<int>(e->count) : 0;
}

int TPxTagsHandler::GetIntegerIndexed(int Tag, int Index) const {
  const Entry* e = Find(Tag);
  if (!e || Index < 0 || static_cast<std::uint32_t>(Index) >= e->count) return 0;
  std::uint64_t bytes = 0;
  const std::uint8_t* p = ValuePtr(*e, bytes);
  std::uint8_t inl[4];
  // The inline value is laid out as bytes so that the same index step serves both cases: for two
  // 16-bit values, index 1 reads bytes 2 and 3.
  if (bytes <= 4) Set32(inl, e->value, false), p = inl;
  if (!p) return 0;
  const auto ts = NoteTypeSize(e->type);
  const std::uint8_t* v = p + std::uint64_t(Index) * ts;
  switch (e->type) {
    case 1: case 2: case 7: return v[0];
    case 6: return static_cast<std::int8_t>(v[0]);
    case 3: return Get16(v, false);
    case 8: return static_cast<std::int16_t>(Get16(v, false));
    case 4: case 9: case 13: return static_cast<int>(Get32(v, false));
    default: return 0;
  }
}

double TPxTagsHandler::GetRationalIndexed(int Tag, int Index, double DefaultValue) const {
  const Entry* e = Find(Tag);
  if (!e || (e->type != 5 && e->type != 10) || Index < 0 || static_cast<std::uint32_t>(Index) >= e->count)
    return DefaultValue;
  std::uint64_t bytes = 0;
  const std::uint8_t* p = ValuePtr(*e, bytes);
  // A rational takes 8 bytes and so is never inline; null here means its range lies outside fData.
  if (!p) return DefaultValue;
  const std::uint8_t* v = p + std::uint64_t(Index) * 8;
  if (e->type == 10) {
    // The signed type needs its own reading, as -1/3 taken as unsigned would give 1431655765.
    const auto n = static_cast<std::int32_t>(Get32(v, false)), d = static_cast<std::int32_t>(Get32(v + 4, false));
    return d == 0 ? DefaultValue : double(n) / d;
  }
  const auto n = Get32(v, false), d = Get32(v + 4, false);
  return d == 0 ? DefaultValue : double(n) / d;
}

// Stops after 65536 values even when the tag's count is larger. A type without an integer reading,
// such as a rational, gives zeros.
std::vector<int> TPxTagsHandler::GetIntegerArray(int Tag) const {
  std::vector<int> out;
  if (const Entry* e = Find(Tag))
    for (std::uint32_t i = 0; i < e->count && i < 65536; ++i) out.push_back(GetIntegerIndexed(Tag, static_cast<int>(i)));
  return out;
}

std::vector<std::uint8_t> TPxTagsHandler::GetRawData(int Tag) const {
  const Entry* e = Find(Tag);
  if (!e) return {};
  std::uint64_t bytes = 0;
  if (const std::uint8_t* p = ValuePtr(*e, bytes)) return {p, p + bytes};
  std::uint8_t inl[4];
  Set32(inl, e->value, false);
  // Here bytes is at most 4, and 0 for a range that ValuePtr refused, which gives an empty result.
  return {inl, inl + bytes};
}

std::string TPxTagsHandler::GetString(int Tag) const {
  const auto raw = GetRawData(Tag);
  std::string s(raw.begin(), raw.end());
  return s.substr(0, s.find('\0'));
}

// Takes the four bytes of the value field as text without looking in the data area, so it suits
// text of up to 4 bytes: a count of 4 holding R98 and a zero gives R98.
std::string TPxTagsHandler::GetMiniString(int Tag) const {
  const Entry* e = Find(Tag);
  if (!e) return {};
  std::uint8_t inl[4];
  Set32(inl, e->value, false);
  std::string s(reinterpret_cast<char*>(inl), std::min<std::uint32_t>(e->count, 4));
  return s.substr(0, s.find('\0'));
}

}  // namespace pav
