#pragma once
// The TIFF structure: directory (IFD) access shared by the TIFF reader, writer, tag editor, page
// operations, content tests and the EXIF block (a small TIFF structure of its own).
//
// A directory (IFD) is loaded into a TTIFFEnv: its entries converted to host order, plus the
// raw 4 value bytes of each entry in file order (small values live there). Every read checks
// the entry's count and offset against the stream before it sizes a buffer, and a missing or
// unreadable tag gives the caller's default.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

#pragma pack(push, 1)
struct TTIFFHeader {
  std::uint16_t Id = 0;      // "II" 0x4949 or "MM" 0x4D4D
  std::uint16_t Ver = 0;     // 42
  std::uint32_t PosIFD = 0;  // offset of the first IFD
};
// One IFD entry as the file holds it (host order once loaded).
struct TTIFFTAG {
  std::uint16_t IdTag = 0;
  std::uint16_t DataType = 0;
  std::int32_t DataNum = 0;
  std::uint32_t DataPos = 0;  // the value when it fits in 4 bytes, else its offset
};
#pragma pack(pop)
static_assert(sizeof(TTIFFHeader) == 8 && sizeof(TTIFFTAG) == 12);

struct TTIFFEnv {
  bool Intel = true;
  TStream* Stream = nullptr;
  std::vector<TTIFFTAG> IFD;
  std::vector<std::array<std::uint8_t, 4>> Raw;  // value field of each entry in file order
  std::int64_t StreamBase = 0;                   // added to every offset
  int NumTags() const { return static_cast<int>(IFD.size()); }
};

// Bytes of one value of a TIFF type (1..13); 0 for unknown types.
int TIFFTypeSize(int DataType);

// Reads exactly Count bytes at Pos; false (nothing promised about Buffer) when the stream ends.
bool TIFFReadAt(TStream& Stream, std::int64_t Pos, void* Buffer, std::int64_t Count);

int TIFFFindTag(int Tag, const TTIFFEnv& Env);
int TIFFTagLength(const TTIFFEnv& Env, int Tag);
// The bytes of all values of entry Index in file order; false when they lie outside the stream
// or pass MaxBytes.
bool TIFFEntryBytes(const TTIFFEnv& Env, int Index, std::vector<std::uint8_t>& Out,
                    std::int64_t MaxBytes = std::int64_t(1) << 30);

// Value Index of a numeric entry's bytes (file order): integers of every width, rationals (a zero
// denominator counts as 1), floats and doubles.
double TIFFValueAt(const std::uint8_t* Bytes, int DataType, std::size_t Index, bool Intel);

std::int64_t TIFFReadInteger(const TTIFFEnv& Env, int Tag, std::int64_t Default);
double TIFFReadRational(const TTIFFEnv& Env, int Tag, double Default);
double TIFFReadRationalIndexed(const TTIFFEnv& Env, int Tag, int Index, double Default);
std::int64_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, int Tag, int Index, std::int64_t Default);
// All values of a BYTE, SHORT, LONG (or signed) tag; empty when missing or out of the stream.
std::vector<std::uint32_t> TIFFReadIntegerArray(const TTIFFEnv& Env, int Tag);
// The same for entry Index (a directory may hold a tag twice); false when the entry is not of an
// integer type or its values lie outside the stream.
bool TIFFEntryIntegers(const TTIFFEnv& Env, int Index, std::vector<std::uint32_t>& Out);
// The raw value bytes (empty when missing or out of the stream).
std::vector<std::uint8_t> TIFFReadRawData(const TTIFFEnv& Env, int Tag);
std::string TIFFReadString(const TTIFFEnv& Env, int Tag, bool CutAtZero);
std::string TIFFReadMiniString(const TTIFFEnv& Env, int Tag, bool CutAtZero);
// UTF-16 text (the Windows XP tags) as UTF-8.
std::string TIFFReadWideString(const TTIFFEnv& Env, int Tag);

// Reads the 8-byte header at the stream's position; false for an unknown byte-order mark.
bool TIFFReadHeader(TStream& Stream, TTIFFHeader& Header, bool& Intel);

// The directories (IFDs) of one chain, as offsets from the start of the TIFF structure. The
// chain ends at a directory without entries or cut short by the end of the stream, and at an
// offset met before (a cycle), inside the header or past the stream.
using TTIFFChain = std::vector<std::uint32_t>;

// Walks the chain that starts at First. The chain of a file is remembered under the file's
// identity, so that another call on the unchanged file (the next page of a multi-page load, the
// next page appended) takes it without walking again.
std::shared_ptr<const TTIFFChain> TIFFReadChain(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t First);
// Records the chain a writer has just given the file (it then needs no walk either).
void TIFFRememberChain(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t First, TTIFFChain Chain);
// Forgets what is remembered of the file beneath the stream (it is about to be rewritten).
void TIFFForgetChains(TStream& Stream);

// Loads the entries of the directory at Offset (relative to Env.StreamBase) into Env; a
// directory cut short by the end of the stream keeps the entries that are there. This is the one
// decoder of directory entries: the reader, the tag editor and the page copier all load through it.
bool TIFFLoadIFD(std::uint32_t Offset, TTIFFEnv& Env);
// Where the directory at Offset keeps the offset of the next one (relative, as Offset); false
// when the directory lies outside the stream.
bool TIFFNextLinkAt(TStream& Stream, std::int64_t Base, bool Intel, std::uint32_t Offset, std::uint32_t& LinkAt);

// Counts the directories of the chain from Offset into Count and loads directory number Index
// into Env. True when directory Index was loaded.
bool TIFFReadIFD(int Index, std::uint32_t Offset, TTIFFEnv& Env, int& Count);

// Content tests; the stream position is restored.
bool TIFFTryImageStream(TStream& Stream);
bool HDPTryImageStream(TStream& Stream);
bool TIFFIsDNG(TStream& Stream);

}  // namespace pav
