#pragma once
// TPxDICOMTags: every data element a DICOM file held, in file order, sequences as nested lists.
// Values are kept as the file's bytes followed by one zero byte. The list never logs values:
// they may hold patient data.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/stream.h"
#include "imagecore/io/dicom_dictionary.h"

namespace pav {

class TPxDICOMTags;

struct TPxDICOMTag {
  std::uint16_t Group = 0, Element = 0;
  char DataType[2] = {0, 0};          // VR, two zero bytes when none
  std::vector<std::uint8_t> Data;     // DataLen value bytes and a zero byte; empty for none
  std::int32_t DataLen = 0;
  std::unique_ptr<TPxDICOMTags> Childs;  // items of a sequence, or null
  const std::uint8_t* DataPtr() const { return Data.empty() ? nullptr : Data.data(); }
  std::string VR() const { return DataType[0] ? std::string(DataType, 2) : std::string(); }
};
using PPxDICOMTag = TPxDICOMTag*;

class TPxDICOMTags {
 public:
  TPxDICOMTags() = default;
  TPxDICOMTags(const TPxDICOMTags& Other) { Assign(Other); }
  TPxDICOMTags& operator=(const TPxDICOMTags& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }
  TPxDICOMTags(TPxDICOMTags&&) = default;
  TPxDICOMTags& operator=(TPxDICOMTags&&) = default;

  int Count() const { return int(fTags.size()); }
  void Clear() { fTags.clear(); }
  // Takes DataLen bytes of Data (none when DataLen < 0) and adopts Childs. A VR of other than 2
  // characters is stored as none.
  int AddTag(std::uint16_t Group, std::uint16_t Element, const std::string& DataType, const void* Data,
             std::int32_t DataLen, std::unique_ptr<TPxDICOMTags> Childs = nullptr);
  int IndexOf(std::uint16_t Group, std::uint16_t Element) const;
  PPxDICOMTag GetTag(int Index) const;
  PPxDICOMTag GetTag(std::uint16_t Group, std::uint16_t Element) const { return GetTag(IndexOf(Group, Element)); }
  TPxDICOMTags* GetTagChilds(int Index) const;
  TPxDICOMTags* GetTagChilds(std::uint16_t Group, std::uint16_t Element) const {
    return GetTagChilds(IndexOf(Group, Element));
  }
  std::string GetTagString(int Index) const;
  std::string GetTagString(std::uint16_t Group, std::uint16_t Element) const {
    return GetTagString(IndexOf(Group, Element));
  }
  // The dictionary name of the element; by index throws std::out_of_range outside the list, by
  // number it names any element, in the list or not.
  std::string GetTagDescription(int Index) const;
  std::string GetTagDescription(std::uint16_t Group, std::uint16_t Element) const;
  void DeleteTag(int Index);
  void DeleteTag(std::uint16_t Group, std::uint16_t Element) { DeleteTag(IndexOf(Group, Element)); }
  // Depth-first in file order from StartFrom (this list when null): the list holding the first
  // match, Index its position there; null and -1 when absent.
  TPxDICOMTags* FindNestedTag(std::uint16_t Group, std::uint16_t Element, int& Index, TPxDICOMTags* StartFrom = nullptr);
  void Assign(const TPxDICOMTags& Source);
  void SaveToStream(TStream& Stream) const;
  // Appends; a truncated stream keeps the records read so far.
  void LoadFromStream(TStream& Stream);

 private:
  std::vector<std::unique_ptr<TPxDICOMTag>> fTags;
};

}  // namespace pav
