// TIFF directory access: loading IFDs with a visited set, typed value reads, content tests.
#include "imagecore/io/tiff_structure.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "imagecore/container/buffered_stream.h"
#include "imagecore/container/file_memo.h"
#include "imagecore/io/global_settings.h"

namespace pav {

namespace {

// Bytes are combined by shifts and not by casting the pointer, so the result doesn't depend on the
// host's byte order and p needs no alignment.
std::uint16_t get16(const std::uint8_t* p, bool intel) {
  return intel ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t get32(const std::uint8_t* p, bool intel) {
  // The top byte is widened to unsigned before its shift: a plain byte promotes to int, where a
  // value of 0x80 or more moved up by 24 would run into the sign bit.
  return intel ? std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
               : std::uint32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// Value i of a numeric entry's bytes as an integer (rationals give their truncated quotient).
std::int64_t intValue(const std::uint8_t* b, int type, std::size_t i, bool intel) {
  // The signed types go through a narrower signed cast so that they sign-extend: the 16-bit
  // pattern 0xFFFE gives 65534 as type 3 and -2 as type 8. No bounds are checked here, so b must
  // hold at least i + 1 values of the type.
  switch (type) {
    case 1: case 2: case 7: return b[i];
    case 6: return static_cast<std::int8_t>(b[i]);
    case 3: return get16(b + 2 * i, intel);
    case 8: return static_cast<std::int16_t>(get16(b + 2 * i, intel));
    case 4: case 13: return get32(b + 4 * i, intel);
    case 9: return static_cast<std::int32_t>(get32(b + 4 * i, intel));
    case 5: {
      const std::uint32_t n = get32(b + 8 * i, intel), d = get32(b + 8 * i + 4, intel);
      return d ? std::int64_t(n / d) : std::int64_t(n);
    }
    default: return 0;
  }
}

}  // namespace

// Types with a fraction are decoded here and the rest falls through to intValue, which also means
// an unknown type gives 0. The caller must supply enough bytes for value i.
double TIFFValueAt(const std::uint8_t* b, int type, std::size_t i, bool intel) {
  switch (type) {
    case 5: {
      const std::uint32_t n = get32(b + 8 * i, intel), d = get32(b + 8 * i + 4, intel);
      return double(n) / (d ? d : 1);
    }
    case 10: {
      const auto n = static_cast<std::int32_t>(get32(b + 8 * i, intel));
      const auto d = static_cast<std::int32_t>(get32(b + 8 * i + 4, intel));
      // Numerator and denominator are both signed in this type, so 1 over -2 gives -0.5, and 7
      // over 0 gives 7.
      return double(n) / (d ? d : 1);
    }
    case 11: {
      std::uint32_t u = get32(b + 4 * i, intel);
      float f;
      // The bit pattern is assembled as an integer in host order first and then copied, because a
      // numeric cast would convert the value instead of reinterpreting its bits.
      std::memcpy(&f, &u, 4);
      return f;
    }
    case 12: {
      // The two halves swap places with the byte order: the high word is the second one in
      // little-endian data and the first one in big-endian data. get32 then orders the bytes
      // within each half.
      std::uint64_t u = std::uint64_t(get32(b + 8 * i + (intel ? 4 : 0), intel)) << 32 |
                        get32(b + 8 * i + (intel ? 0 : 4), intel);
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    default: return double(intValue(b, type, i, intel));
  }
}

namespace {

// Types 2 and 7 are left out although intValue can decode them, so the array and indexed integer
// readers refuse text and undefined data. TIFFReadInteger has its own branch for those two.
bool isInteger(int type) { return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9 || type == 13; }

}  // namespace

int TIFFTypeSize(int DataType) {
  static const int kSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return DataType >= 1 && DataType <= 13 ? kSize[DataType] : 0;
}

// A short read counts as failure, so callers never work with a partly filled buffer. A zero count
// succeeds without touching the stream, whatever Pos is, as long as it isn't negative.
bool TIFFReadAt(TStream& Stream, std::int64_t Pos, void* Buffer, std::int64_t Count) {
  if (Pos < 0 || Count < 0) return false;
  if (Count == 0) return true;
  // A position past the end reads nothing; no size query per read.
  if (Stream.Seek(Pos, soBeginning) != Pos) return false;
  return Stream.Read(Buffer, Count) == Count;
}

// The scan is linear and doesn't rely on the entries being sorted by tag. When a tag occurs twice
// the first entry wins; later ones can be reached only by index, through TIFFEntryBytes or
// TIFFEntryIntegers.
int TIFFFindTag(int Tag, const TTIFFEnv& Env) {
  for (int i = 0; i < Env.NumTags(); ++i)
    if (Env.IFD[i].IdTag == Tag) return i;
  return -1;
}

// The result counts values and not bytes: a tag with three SHORT values gives 3, though they
// occupy 6 bytes.
int TIFFTagLength(const TTIFFEnv& Env, int Tag) {
  const int i = TIFFFindTag(Tag, Env);
  return i < 0 ? 0 : Env.IFD[i].DataNum;
}

bool TIFFEntryBytes(const TTIFFEnv& Env, int Index, std::vector<std::uint8_t>& Out, std::int64_t MaxBytes) {
  Out.clear();
  if (Index < 0 || Index >= Env.NumTags()) return false;
  const TTIFFTAG& t = Env.IFD[Index];
  const int ts = TIFFTypeSize(t.DataType);
  // TIFFLoadIFD stores the file's unsigned count in a signed field, so a count of 2^31 or more
  // shows up as negative and is turned away here.
  if (ts == 0 || t.DataNum < 0) return false;
  // The product is formed in 64 bits; a 32-bit one could overflow for a large count of 8-byte
  // values and slip under the limit below.
  const std::int64_t size = std::int64_t(t.DataNum) * ts;
  if (size > MaxBytes) return false;
  if (size <= 4) {
    // Small values must come from Raw, not from DataPos, which was converted as one 32-bit number.
    // A big-endian SHORT of 5 is stored as 00 05 00 00, which makes DataPos 0x00050000, while the
    // first two Raw bytes still decode to 5.
    Out.assign(Env.Raw[Index].begin(), Env.Raw[Index].begin() + size);
    return true;
  }
  if (!Env.Stream) return false;
  // A count the file cannot hold is refused before it sizes anything.
  if (Env.StreamBase + std::int64_t(t.DataPos) > Env.Stream->GetSize() - size) return false;
  Out.resize(static_cast<std::size_t>(size));
  if (!TIFFReadAt(*Env.Stream, Env.StreamBase + t.DataPos, Out.data(), size)) {
    Out.clear();
    return false;
  }
  return true;
}

// Default covers a missing tag, an entry without values and an integer value that can't be read.
std::int64_t TIFFReadInteger(const TTIFFEnv& Env, int Tag, std::int64_t Default) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Env.IFD[i].DataNum < 1) return Default;
  const int type = Env.IFD[i].DataType;
  // The first value, also when the values lie out of line (BitsPerSample 8, 8, 8).
  if (isInteger(type)) return TIFFReadIntegerIndexed(Env, Tag, 0, Default);
  if (type == 7 || type == 2) return Env.Raw[i][0];
  // The remaining types return the entry's value field unconverted. For a RATIONAL, whose 8 bytes
  // never fit in the entry, that is the offset of the value and not its quotient; TIFFReadRational
  // gives the quotient.
  return Env.IFD[i].DataPos;
}

// Only the one requested value is fetched, so an entry with a huge count costs no large buffer,
// and a value that lies within the stream is readable even if later ones are cut off. Despite the
// name it takes every type that TIFFTypeSize knows.
double TIFFReadRationalIndexed(const TTIFFEnv& Env, int Tag, int Index, double Default) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Index < 0 || Index >= Env.IFD[i].DataNum) return Default;
  const int type = Env.IFD[i].DataType;
  const int ts = TIFFTypeSize(type);
  if (ts == 0) return Default;
  std::uint8_t b[8];
  // This is the same split as in TIFFEntryBytes: it depends on the size of all values together,
  // not of one. Two SHORTs (4 bytes) sit in the entry, three (6 bytes) lie at DataPos, and Index 2
  // of those is read at DataPos + 4.
  if (std::int64_t(Env.IFD[i].DataNum) * ts <= 4) {
    std::memcpy(b, Env.Raw[i].data() + Index * ts, ts);
  } else if (!Env.Stream || !TIFFReadAt(*Env.Stream, Env.StreamBase + Env.IFD[i].DataPos + std::int64_t(Index) * ts, b, ts)) {
    return Default;
  }
  return TIFFValueAt(b, type, 0, Env.Intel);
}

double TIFFReadRational(const TTIFFEnv& Env, int Tag, double Default) {
  return TIFFReadRationalIndexed(Env, Tag, 0, Default);
}

std::int64_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, int Tag, int Index, std::int64_t Default) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Index < 0 || Index >= Env.IFD[i].DataNum || !isInteger(Env.IFD[i].DataType)) return Default;
  const int type = Env.IFD[i].DataType;
  const int ts = TIFFTypeSize(type);
  // Four bytes are enough because isInteger has already excluded the 8-byte types.
  std::uint8_t b[4];
  if (std::int64_t(Env.IFD[i].DataNum) * ts <= 4) {
    std::memcpy(b, Env.Raw[i].data() + Index * ts, ts);
  } else if (!Env.Stream || !TIFFReadAt(*Env.Stream, Env.StreamBase + Env.IFD[i].DataPos + std::int64_t(Index) * ts, b, ts)) {
    return Default;
  }
  return intValue(b, type, 0, Env.Intel);
}

// Out is emptied first and filled only after the bytes were read, so a false return leaves no
// stale or partial values. An entry with a count of 0 returns true with an empty Out.
bool TIFFEntryIntegers(const TTIFFEnv& Env, int Index, std::vector<std::uint32_t>& Out) {
  Out.clear();
  if (Index < 0 || Index >= Env.NumTags() || !isInteger(Env.IFD[Index].DataType)) return false;
  std::vector<std::uint8_t> b;
  if (!TIFFEntryBytes(Env, Index, b)) return false;
  const int type = Env.IFD[Index].DataType;
  Out.resize(static_cast<std::size_t>(Env.IFD[Index].DataNum));
  // Signed values keep their bit pattern in the unsigned result: -1 comes out as 4294967295.
  for (std::size_t k = 0; k < Out.size(); ++k) Out[k] = static_cast<std::uint32_t>(intValue(b.data(), type, k, Env.Intel));
  return true;
}

std::vector<std::uint32_t> TIFFReadIntegerArray(const TTIFFEnv& Env, int Tag) {
  std::vector<std::uint32_t> out;
  // For a missing tag TIFFFindTag gives -1, which TIFFEntryIntegers rejects as an index, so no
  // separate test is needed. TIFFReadRawData relies on the same behaviour of TIFFEntryBytes.
  TIFFEntryIntegers(Env, TIFFFindTag(Tag, Env), out);
  return out;
}

std::vector<std::uint8_t> TIFFReadRawData(const TTIFFEnv& Env, int Tag) {
  std::vector<std::uint8_t> b;
  TIFFEntryBytes(Env, TIFFFindTag(Tag, Env), b);
  return b;
}

// The entry's type isn't required to be text; the bytes of any known type are returned. With
// CutAtZero false the terminator and whatever follows it stay in the string, which matters for
// fields holding several strings.
std::string TIFFReadString(const TTIFFEnv& Env, int Tag, bool CutAtZero) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Env.IFD[i].DataNum > 0xFFFFF) return {};
  std::vector<std::uint8_t> b;
  if (!TIFFEntryBytes(Env, i, b)) return {};
  std::string s(b.begin(), b.end());
  if (CutAtZero) {
    const auto z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
  }
  return s;
}

// Reads only the four-byte value field, so it needs no stream and returns at most four characters.
std::string TIFFReadMiniString(const TTIFFEnv& Env, int Tag, bool CutAtZero) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Env.IFD[i].DataNum < 1) return {};
  std::string s(Env.Raw[i].begin(), Env.Raw[i].begin() + std::min(Env.IFD[i].DataNum, 4));
  if (CutAtZero) {
    const auto z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
  }
  return s;
}

std::string TIFFReadWideString(const TTIFFEnv& Env, int Tag) {
  const int i = TIFFFindTag(Tag, Env);
  if (i < 0 || Env.IFD[i].DataNum > 0xFFFFF) return {};
  std::vector<std::uint8_t> b;
  if (!TIFFEntryBytes(Env, i, b)) return {};
  std::string out;
  // The bound k + 1 drops an odd last byte, and the byte order is fixed here regardless of
  // Env.Intel.
  for (std::size_t k = 0; k + 1 < b.size(); k += 2) {
    std::uint32_t c = b[k] | b[k + 1] << 8;  // these tags are always little-endian UTF-16
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && k + 3 < b.size()) {
      const std::uint32_t lo = b[k + 2] | b[k + 3] << 8;
      // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of 2, on top of the loop's own, skips the second half.
      if (lo >= 0xDC00 && lo < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00), k += 2;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // From here on each UTF-8 byte after the first carries six bits: 0xE9 splits into 3 and 0x29
      // and is written as C3 A9.
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 63)), out += char(0x80 | (c & 63));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 63)), out += char(0x80 | (c >> 6 & 63)),
          out += char(0x80 | (c & 63));
    }
  }
  return out;
}

// Reads from the current position and leaves the stream 8 bytes further on. Only the byte-order
// mark decides the result; Ver is handed back unchecked, for the caller to judge. Intel must be
// set before the other fields are decoded, since their byte order depends on it.
bool TIFFReadHeader(TStream& Stream, TTIFFHeader& Header, bool& Intel) {
  std::uint8_t b[8];
  if (Stream.Read(b, 8) != 8) return false;
  if (b[0] == 'I' && b[1] == 'I') Intel = true;
  else if (b[0] == 'M' && b[1] == 'M') Intel = false;
  else return false;
  Header.Id = Intel ? 0x4949 : 0x4D4D;
  Header.Ver = get16(b + 2, Intel);
  Header.PosIFD = get32(b + 4, Intel);
  return true;
}

namespace {

// A chain longer than this ends there: about a million pages, far past any real document,
// while a hostile file could otherwise make the walk hold one entry per 18 bytes of it.
constexpr std::size_t kMaxChain = std::size_t(1) << 20;
// Chains shorter than this are walked again rather than remembered.
constexpr std::size_t kRememberFrom = 8;

// One file can hold several chains, for example a TIFF structure embedded at another base or a
// chain starting at another directory, so all three parts are needed to tell them apart.
struct ChainKey {
  std::int64_t Base = 0;
  bool Intel = true;
  std::uint32_t First = 0;
  bool operator==(const ChainKey&) const = default;
};

TPxFileMemo<ChainKey, TTIFFChain>& chainMemory() {
  static TPxFileMemo<ChainKey, TTIFFChain> m;
  return m;
}

TTIFFChain walkChain(TStream& s, std::int64_t base, bool intel, std::uint32_t first) {
  TTIFFChain chain;
  const std::int64_t size = s.GetSize();
  std::unordered_set<std::uint32_t> visited;
  std::uint32_t pos = first;
  // Offsets below 8 would point into the header, and this also stops at the 0 that marks the end
  // of a chain. The insert fails for an offset already visited, which breaks cycles.
  while (pos >= 8 && base + pos < size && chain.size() < kMaxChain && visited.insert(pos).second) {
    std::uint8_t b2[2];
    if (!TIFFReadAt(s, base + pos, b2, 2)) break;
    const int n = get16(b2, intel);
    if (n == 0) break;
    // The offset is recorded before the size test below, so a directory cut short still counts as
    // a page; TIFFLoadIFD can load the entries of it that are there.
    chain.push_back(pos);
    const std::int64_t entriesAt = base + pos + 2;
    if (std::int64_t(n) * 12 > size - entriesAt) break;  // cut short: the last directory
    std::uint8_t b4[4];
    // The link follows the last entry: a directory at 8 with 10 entries has them from 10 to 129
    // and its link at 130.
    if (!TIFFReadAt(s, entriesAt + std::int64_t(n) * 12, b4, 4)) break;
    pos = get32(b4, intel);
  }
  return chain;
}

}  // namespace

// The result is shared and const, so a caller can keep using it even after the memory has
// forgotten or replaced it.
std::shared_ptr<const TTIFFChain> TIFFReadChain(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t First) {
  const ChainKey key{Base, Intel, First};
  if (auto c = chainMemory().Find(Stream, key)) return c;
  auto chain = std::make_shared<const TTIFFChain>(walkChain(Stream, Base, Intel, First));
  if (chain->size() >= kRememberFrom) chainMemory().Put(Stream, key, chain);
  return chain;
}

void TIFFRememberChain(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t First, TTIFFChain Chain) {
  // A short chain isn't stored, but the older record must still go, or the next TIFFReadChain
  // could return directories from before the write.
  if (Chain.size() < kRememberFrom) return chainMemory().Forget(Stream);
  chainMemory().Put(Stream, ChainKey{Base, Intel, First}, std::make_shared<const TTIFFChain>(std::move(Chain)));
}

void TIFFForgetChains(TStream& Stream) { chainMemory().Forget(Stream); }

bool TIFFNextLinkAt(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t Offset, std::uint32_t& LinkAt) {
  std::uint8_t b2[2];
  if (!TIFFReadAt(Stream, Base + Offset, b2, 2)) return false;
  LinkAt = Offset + 2 + 12u * get16(b2, Intel);
  return true;
}

// Env.Stream, Env.StreamBase and Env.Intel must be set beforehand. The old entries are cleared
// first, so after a failure Env holds none rather than those of another directory.
bool TIFFLoadIFD(std::uint32_t Offset, TTIFFEnv& Env) {
  Env.IFD.clear();
  Env.Raw.clear();
  if (!Env.Stream) return false;
  TStream& s = *Env.Stream;
  const std::int64_t size = s.GetSize();
  std::uint8_t b2[2];
  if (!TIFFReadAt(s, Env.StreamBase + Offset, b2, 2)) return false;
  const int n = get16(b2, Env.Intel);
  const std::int64_t entriesAt = Env.StreamBase + Offset + 2;
  // The announced count is limited to what the stream can hold: with 90 bytes left and 20 entries
  // announced, 7 are loaded. The lower bound of 0 covers a directory whose count is the last thing
  // in the stream.
  const std::int64_t fit = std::clamp<std::int64_t>((size - entriesAt) / 12, 0, n);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(fit * 12));
  if (fit == 0 || !TIFFReadAt(s, entriesAt, raw.data(), fit * 12)) return false;
  Env.IFD.resize(static_cast<std::size_t>(fit));
  Env.Raw.resize(static_cast<std::size_t>(fit));
  for (std::int64_t k = 0; k < fit; ++k) {
    const std::uint8_t* e = raw.data() + 12 * k;
    Env.IFD[k].IdTag = get16(e, Env.Intel);
    Env.IFD[k].DataType = get16(e + 2, Env.Intel);
    Env.IFD[k].DataNum = static_cast<std::int32_t>(get32(e + 4, Env.Intel));
    Env.IFD[k].DataPos = get32(e + 8, Env.Intel);
    // IFD and Raw are filled in step and share their index; the readers above depend on that.
    std::memcpy(Env.Raw[k].data(), e + 8, 4);
  }
  return true;
}

// Count is set even when Index is out of range, so a caller can pass -1 just to count the
// directories. The false result then doesn't mean that the file is unreadable.
bool TIFFReadIFD(int Index, std::uint32_t Offset, TTIFFEnv& Env, int& Count) {
  Count = 0;
  Env.IFD.clear();
  Env.Raw.clear();
  if (!Env.Stream) return false;
  const auto chain = TIFFReadChain(*Env.Stream, Env.StreamBase, Env.Intel, Offset);
  Count = static_cast<int>(chain->size());
  if (Index < 0 || Index >= Count) return false;
  return TIFFLoadIFD((*chain)[static_cast<std::size_t>(Index)], Env);
}

namespace {
// The destructor puts the position back on every way out, including the early returns of the
// content tests.
struct PositionGuard {
  TStream& s;
  std::int64_t at;
  explicit PositionGuard(TStream& st) : s(st), at(st.GetPosition()) {}
  ~PositionGuard() { s.SetPosition(at); }
};

// The structure is taken to start at the stream's current position, which becomes the base for all
// offsets. PosIFD is therefore compared with the bytes remaining after base and not with the whole
// stream size.
bool loadFirstIFD(TStream& s, TTIFFEnv& env, TTIFFHeader& h, bool requireTiffMark) {
  if (s.GetSize() - s.GetPosition() <= 8) return false;
  bool intel = true;
  const std::int64_t base = s.GetPosition();
  if (!TIFFReadHeader(s, h, intel)) return false;
  if (requireTiffMark && !intel) {
    std::uint8_t b = 0;
    if (TIFFReadAt(s, base + 8, &b, 1) && b == 0xBA) return false;
  }
  if (std::int64_t(h.PosIFD) >= s.GetSize() - base) return false;
  // These three fields must be in place before TIFFReadIFD, which takes the stream, base and byte
  // order from env.
  env.Intel = intel;
  env.Stream = &s;
  env.StreamBase = base;
  int count = 0;
  return TIFFReadIFD(0, h.PosIFD, env, count);
}
}  // namespace

bool TIFFTryImageStream(TStream& Stream) {
  // The guard acts on the caller's stream and is declared before the buffered one, so it is
  // destroyed last and restores the position after the buffer is done with the stream.
  PositionGuard g(Stream);
  TPxBufferedReadStream b(Stream, 1024, GlobalSettingsInstance().UseRelativeStreams);
  TTIFFEnv env;
  TTIFFHeader h;
  if (!loadFirstIFD(b, env, h, true)) return false;
  return TIFFFindTag(256, env) >= 0 && TIFFFindTag(257, env) >= 0;
}

bool HDPTryImageStream(TStream& Stream) {
  PositionGuard g(Stream);
  TTIFFEnv env;
  TTIFFHeader h;
  if (!loadFirstIFD(Stream, env, h, false) || !env.Intel) return false;
  // All of these tags have to be present in the first directory; one missing tag is enough to say
  // no.
  for (int t : {0xBC80, 0xBC81, 0xBC01, 0xBCC0, 0xBCC1})
    if (TIFFFindTag(t, env) < 0) return false;
  return true;
}

bool TIFFIsDNG(TStream& Stream) {
  PositionGuard g(Stream);
  TTIFFEnv env;
  TTIFFHeader h;
  if (!loadFirstIFD(Stream, env, h, false)) return false;
  const int dng = TIFFFindTag(50706, env);
  // Tag 50706 is DNGVersion, defined as four BYTE values; checking type and count keeps an
  // unrelated use of the number from matching.
  if (dng >= 0 && env.IFD[dng].DataType == 1 && env.IFD[dng].DataNum == 4) return true;
  const int ph = TIFFFindTag(262, env);
  if (ph >= 0 && env.IFD[ph].DataType == 3 && env.IFD[ph].DataNum == 1) {
    const auto v = TIFFReadInteger(env, 262, 0);
    // These PhotometricInterpretation values stand for colour filter array and linear raw data, so
    // raw files without the version tag are accepted too.
    if (v == 32803 || v == 34892) return true;
  }
  // The last chance is a TIFF/EP layout: a small first image with sub-directories. The size tags
  // are looked up first because a missing one would read as the default 0 and pass the limit of
  // 199.
  return TIFFFindTag(330, env) >= 0 && TIFFFindTag(37398, env) >= 0 && TIFFFindTag(256, env) >= 0 &&
         TIFFFindTag(257, env) >= 0 && TIFFReadInteger(env, 256, 0) <= 199 && TIFFReadInteger(env, 257, 0) <= 199;
}

}  // namespace pav
