#pragma once
// The DICOM data dictionary: every public element of the standard's dictionary and the command
// elements of group 0000, with its VR, name and retired flag. One table serves both the tag
// list's names and the reader's VR lookup. The rows are generated (scripts/gen_dicom_dictionary.py)
// into dicom_dictionary_table.cpp; private elements (odd groups) are not in it.
#include <cstdint>
#include <span>
#include <string>

namespace pav {

struct TPxDICOMDictEntry {
  std::uint16_t Group, Element;
  // Two letters; "!!" for the item and delimitation elements, which carry no VR even in explicit
  // syntax; "xs" where the VR depends on the context (US or SS, OB or OW, Pixel Data): the file's
  // explicit VR decides.
  char VR[3];
  bool Retired;
  const char* Name;
};

// Repeating groups and elements (overlays 60xx, curves 50xx, group lengths gggg,0000): a row
// stands for every tag in both ranges whose numbers have the given parity.
enum : std::uint8_t { kPxDICOMEven = 0, kPxDICOMOdd = 1, kPxDICOMAnyParity = 2 };
struct TPxDICOMDictRange {
  std::uint16_t GroupFirst, GroupLast;
  std::uint8_t GroupParity;
  std::uint16_t ElementFirst, ElementLast;
  std::uint8_t ElementParity;
  TPxDICOMDictEntry Entry;  // Group and Element are the first of the ranges
};

// Exact rows, sorted ascending by group, then element.
std::span<const TPxDICOMDictEntry> PxDICOMDictionary();
// Range rows, searched in order after the exact rows.
std::span<const TPxDICOMDictRange> PxDICOMDictionaryRanges();

// The row of an element (exact rows first, then ranges), null when the dictionary lacks it.
const TPxDICOMDictEntry* PxDICOMDictLookup(std::uint16_t Group, std::uint16_t Element);
// The dictionary name, empty when the element is not in it.
std::string PxDICOMTagName(std::uint16_t Group, std::uint16_t Element);
// The VR a reader assumes: the row's, "!!" for items and delimiters, "xs" when the dictionary
// lacks the element or the file must decide.
const char* PxDICOMTagVR(std::uint16_t Group, std::uint16_t Element);

}  // namespace pav
