#pragma once
// TPxTagsHandler: one EXIF maker note (the camera maker's private directory in tag 37500) held
// in a normalised form, so that it survives a load and a save although its value offsets count
// from different places for different makers.
//
// Normalised form (Data()): a 16-bit entry count, the 12-byte entries, then the values longer than
// 4 bytes in entry order; all little-endian, and an entry's value field holds the position of its
// data inside Data(). The layout recognised by the signature decides how the note is written back.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

enum TPxMakerNoteBase : std::uint8_t { pxmnAbsolute, pxmnTIFFHeader };
enum TPxMakerNoteHeader : std::uint8_t { pxmnNONE, pxmnTIFF, pxmnIFDOFFSET };
enum TPxMakerNoteByteOrder : std::uint8_t { pxboFromEXIF, pxboFromTIFFHeader, pxboLittleEndian, pxboBigEndian };

struct TPxEXIFMakerNoteDeviceInfo {
  std::string signature;  // compared with the note's first bytes
  TPxMakerNoteBase base = pxmnAbsolute;
  TPxMakerNoteHeader headerType = pxmnNONE;
  std::uint8_t TIFFHeader[8] = {};  // the note's own TIFF header (pxmnTIFF)
  TPxMakerNoteByteOrder byteOrder = pxboFromEXIF;
};

// The layouts known, in the order they are tried; the last row (empty signature) matches anything.
const std::vector<TPxEXIFMakerNoteDeviceInfo>& PxMakerNoteLayouts();

class TPxTagsHandler {
 public:
  // Maker notes whose written form would exceed this are dropped whole.
  static constexpr std::int64_t kMaxWrittenSize = 65000;

  void Clear();
  void Assign(const TPxTagsHandler& Source);
  // Reads a maker note of Size bytes at the stream's position. Value offsets of absolute layouts
  // count from position 0 of Stream (the start of the enclosing TIFF structure). LittleEndian is
  // the byte order of the enclosing block. A note that does not parse leaves the handler cleared.
  void ReadFromStream(TStream& Stream, std::int64_t Size, bool LittleEndian);
  // Writes the note at the stream's position S; absolute offsets count from position 0. Returns
  // the bytes written, or 0 (stream back at S) when there is nothing or it would exceed the limit.
  std::int64_t WriteToStream(TStream& Stream) const;
  // Re-reads the entries from Data() (after a caller filled it directly).
  void Update();

  const std::vector<std::uint8_t>& Data() const { return fData; }
  std::vector<std::uint8_t>& MutableData() { return fData; }
  const std::vector<std::uint8_t>& UnparsedData() const { return fUnparsedData; }
  void SetUnparsedData(std::vector<std::uint8_t> v) { fUnparsedData = std::move(v); }
  std::int64_t UnparsedDataLength() const { return static_cast<std::int64_t>(fUnparsedData.size()); }
  const TPxEXIFMakerNoteDeviceInfo& MakerInfo() const { return fEXIFMakerInfo; }
  int Count() const { return static_cast<int>(fEntries.size()); }

  // Tag readers over the normalised entries.
  bool TagExists(int Tag) const { return Find(Tag) != nullptr; }
  int TagLength(int Tag) const;
  int GetInteger(int Tag) const { return GetIntegerIndexed(Tag, 0); }
  int GetIntegerIndexed(int Tag, int Index) const;
  double GetRational(int Tag, double DefaultValue) const { return GetRationalIndexed(Tag, 0, DefaultValue); }
  double GetRationalIndexed(int Tag, int Index, double DefaultValue) const;
  std::vector<int> GetIntegerArray(int Tag) const;
  std::vector<std::uint8_t> GetRawData(int Tag) const;
  std::string GetString(int Tag) const;      // up to the first zero byte
  std::string GetMiniString(int Tag) const;  // a text held in the value field itself

 private:
  struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0, value = 0;
  };
  const Entry* Find(int Tag) const;
  // Where an entry's value bytes are in fData (checked), or nullptr.
  const std::uint8_t* ValuePtr(const Entry& e, std::uint64_t& Bytes) const;

  std::vector<std::uint8_t> fData;
  std::vector<std::uint8_t> fUnparsedData;
  TPxEXIFMakerNoteDeviceInfo fEXIFMakerInfo = PxMakerNoteLayouts().back();
  std::vector<Entry> fEntries;
};

}  // namespace pav
