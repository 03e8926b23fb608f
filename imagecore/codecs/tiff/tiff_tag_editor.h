#pragma once
// TPxTIFFHandler: a whole TIFF structure (classic TIFF, or HD Photo with version 444) held in
// memory without decoding pixels: pages, tag entries, value blocks, sub-directories (EXIF, GPS,
// Interoperability) and the image data the offset tags point to. Tags can be listed, read, set,
// renamed, copied and deleted, pages inserted, deleted and moved, and the whole written back with
// every offset recomputed.
//
// Reading checks every count and offset against the stream: an entry whose value does not fit
// ends its directory, a chain that loops or leaves the stream ends, no directory is read twice.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "imagecore/container/stream.h"

namespace pav {

class TImageIO;

enum TPxTagType : std::uint16_t {
  ttUnknown, ttByte, ttAscii, ttShort, ttLong, ttRational, ttSByte, ttUndefined, ttSShort, ttSLong, ttSRational,
  ttFloat, ttDouble, ttLongOffset
};

// A tag value as GetValue gives it and SetValue takes it: nothing, text, real or integer.
using TPxTagValue = std::variant<std::monostate, std::string, double, std::int64_t>;

class TPxTIFFHandler {
 public:
  TPxTIFFHandler() = default;
  static std::unique_ptr<TPxTIFFHandler> CreateFromFile(const std::string& FileName);
  static std::unique_ptr<TPxTIFFHandler> CreateFromStream(TStream& Stream);

  bool LittleEndian() const { return !fBigEndian; }
  int Version() const { return fVersion; }
  void SetVersion(int v) { fVersion = v; }
  // Rewrites every value in the other byte order (image data stays as it is).
  void SetByteOrder(bool BigEndian);

  bool ReadFile(const std::string& FileName);
  bool ReadStream(TStream& Stream);  // the TIFF starts at position 0
  bool InsertTIFFStream(TStream& Stream, int pageIndex);
  bool InsertTIFFFile(const std::string& FileName, int pageIndex);
  // Loads any image the hub reads and inserts it as TIFF pages (needs the hub's TIFF writer).
  bool InsertPageAsStream(TStream& Stream, int pageIndex);
  bool InsertPageAsFile(const std::string& FileName, int pageIndex);
  bool InsertPageAsImage(TImageIO* viewer, int pageIndex);
  void WriteFile(const std::string& FileName, int page = -1);
  void WriteStream(TStream& Stream, int page = -1);  // all pages when page < 0 or >= count
  void FreeData() { fPages.clear(); }

  int GetPagesCount() const { return static_cast<int>(fPages.size()); }
  int GetTagsCount(int pageIndex) const;
  int GetTagCode(int pageIndex, int tagIndex) const;
  int GetTagType(int pageIndex, int tagIndex) const;
  int GetTagLength(int pageIndex, int tagIndex) const;
  std::int64_t GetTagLengthInBytes(int pageIndex, int tagIndex) const;
  int FindTag(int pageIndex, int tagCode) const;
  void DeleteTag(int pageIndex, int tagIndex);
  void ChangeTagCode(int pageIndex, int tagIndex, int newCode);
  std::int64_t GetInteger(int pageIndex, int tagIndex, int arrayIndex) const;
  double GetFloat(int pageIndex, int tagIndex, int arrayIndex) const;
  std::string GetString(int pageIndex, int tagIndex) const;
  TPxTagValue GetValue(int pageIndex, int tagIndex, int arrayIndex) const;
  // Address of value arrayIndex, bytes in the file's order (null outside the value).
  const std::uint8_t* GetValueRAW(int pageIndex, int tagIndex, int arrayIndex) const;
  void SetValue(int pageIndex, int tagCode, TPxTagType tagType, const TPxTagValue& value);
  void SetValueRAW(int pageIndex, int tagCode, TPxTagType tagType, int dataNum, const void* buffer);
  void CopyTag(int srcPageIndex, int srcTagIndex, const TPxTIFFHandler& source, int dstPageIndex);
  void SaveTagToFile(int pageIndex, int tagIndex, const std::string& fileName) const;
  void DeletePage(int pageIndex);
  void ExchangePage(int Index1, int Index2);
  void MovePage(int CurIndex, int NewIndex);
  int InsertPage(int pageIndex);
  int InsertPage(int pageIndex, const TPxTIFFHandler& sourceHandler, int sourcePage);
  static std::string GetTagDescription(int code);
  std::string GetTagDescription(int pageIndex, int tagIndex) const { return GetTagDescription(GetTagCode(pageIndex, tagIndex)); }

  struct Tag {
    std::uint16_t code = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;  // count x type size bytes, file byte order
    std::shared_ptr<std::vector<Tag>> sub;       // sub-directory (EXIF, GPS, Interoperability)
    std::vector<std::vector<std::uint8_t>> blocks;  // strips, tiles or streams of an offsets tag
  };
  using Page = std::vector<Tag>;

 private:
  const Tag& At(int pageIndex, int tagIndex) const;
  Tag& At(int pageIndex, int tagIndex);
  bool IsOffsetsTag(std::uint16_t code) const;
  int ByteCountTag(std::uint16_t code) const;
  std::uint32_t U32(const std::uint8_t* p) const;
  std::uint16_t U16(const std::uint8_t* p) const;

  bool fBigEndian = false;
  int fVersion = 42;
  std::vector<Page> fPages;
};

}  // namespace pav
