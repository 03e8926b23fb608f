/*
 * Finds the row of a DICOM element by binary search in the sorted exact rows, then by a scan of
 * the range rows, and takes both name and VR from it.
 */
#include "imagecore/io/dicom_dictionary.h"

#include <algorithm>

namespace pav {

namespace {

// The group fills the high half, so numeric order is group, then element: (0x0028, 0x0010) gives
// 0x00280010.
constexpr std::uint32_t key(std::uint16_t g, std::uint16_t e) { return std::uint32_t(g) << 16 | e; }

bool inRange(std::uint16_t v, std::uint16_t first, std::uint16_t last, std::uint8_t parity) {
  if (v < first || v > last) return false;
  return parity == kPxDICOMAnyParity || (v & 1) == parity;
}

}  // namespace

const TPxDICOMDictEntry* PxDICOMDictLookup(std::uint16_t Group, std::uint16_t Element) {
  const auto rows = PxDICOMDictionary();
  const auto k = key(Group, Element);
  // The search needs the rows sorted by this same key; a row out of order could be missed.
  const auto it = std::lower_bound(rows.begin(), rows.end(), k,
                                   [](const TPxDICOMDictEntry& r, std::uint32_t v) { return key(r.Group, r.Element) < v; });
  if (it != rows.end() && key(it->Group, it->Element) == k) return &*it;
  for (const auto& r : PxDICOMDictionaryRanges())
    if (inRange(Group, r.GroupFirst, r.GroupLast, r.GroupParity) &&
        inRange(Element, r.ElementFirst, r.ElementLast, r.ElementParity))
      return &r.Entry;
  return nullptr;
}

std::string PxDICOMTagName(std::uint16_t Group, std::uint16_t Element) {
  const auto* r = PxDICOMDictLookup(Group, Element);
  return r ? r->Name : "";
}

const char* PxDICOMTagVR(std::uint16_t Group, std::uint16_t Element) {
  const auto* r = PxDICOMDictLookup(Group, Element);
  return r ? r->VR : "xs";
}

}  // namespace pav
