/*
 * Checks that the DICOM dictionary gives the right name, value representation and retired flag,
 * that its table can be searched by bisection, and that tag lists take their descriptions from it.
 * Lookup by number and the raw table are tested against each other: the first test asks for chosen
 * elements, the second walks every row and looks it up again. The last test goes through a tag
 * list, where a position outside the list throws but an unknown number gives an empty name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "imagecore/io/dicom_dictionary.h"
#include "imagecore/io/dicom_tags.h"

namespace pav {
namespace {

// A row with an empty name stands for an element the dictionary must not know, such as
// (6001,0010), an odd group among the overlay groups. Such an element still gets the VR xs, while
// the lookup returns null.
TEST(DICOMDictionary, NamesVRsAndRetiredFlags) {
  struct TCase {
    std::uint16_t Group, Element;
    const char* Name;
    const char* VR;
    bool Retired;
  };
  const TCase cases[] = {
      {0x0000, 0x0000, "Group Length", "UL", false},
      {0x0000, 0x0100, "Command Field", "US", false},
      {0x0002, 0x0000, "File Meta Information Group Length", "UL", false},
      {0x0010, 0x0010, "Patient's Name", "PN", false},
      {0x0020, 0x0032, "Image Position (Patient)", "DS", false},
      {0x0028, 0x0010, "Rows", "US", false},
      {0x0028, 0x0040, "Image Format", "CS", true},
      {0x0028, 0x0106, "Smallest Image Pixel Value", "xs", false},  // US or SS
      {0x0028, 0x3006, "LUT Data", "xs", false},                    // US, SS or OW
      {0x0004, 0x1200, "Offset of the First Directory Record of the Root Directory Entity", "UL", false},
      {0x7FE0, 0x0010, "Pixel Data", "xs", false},
      {0xFFFA, 0xFFFA, "Digital Signatures Sequence", "SQ", false},
      {0xFFFC, 0xFFFC, "Data Set Trailing Padding", "OB", false},
      {0xFFFE, 0xE000, "Item", "!!", false},
      {0xFFFE, 0xE00D, "Item Delimitation Item", "!!", false},
      {0xFFFE, 0xE0DD, "Sequence Delimitation Item", "!!", false},
      // Repeating groups and elements: even groups only, odd ones are private.
      {0x6002, 0x3000, "Overlay Data", "xs", false},
      {0x60FE, 0x0010, "Overlay Rows", "US", false},
      {0x5010, 0x3000, "Curve Data", "xs", true},
      {0x7F00, 0x0040, "Variable Coefficients SDDN", "OW", true},
      {0x0020, 0x3102, "Source Image IDs", "CS", true},
      {0x0008, 0x0000, "Group Length", "UL", false},
      // Not in the dictionary: private elements and unknown public ones.
      {0x0009, 0x0010, "", "xs", false},
      {0x0009, 0x0000, "", "xs", false},
      {0x6001, 0x0010, "", "xs", false},
      {0x6100, 0x0010, "", "xs", false},
      {0x0028, 0xFFFF, "", "xs", false},
      {0xFFFF, 0xFFFF, "", "xs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Group << "," << c.Element);
    EXPECT_EQ(PxDICOMTagName(c.Group, c.Element), c.Name);
    EXPECT_STREQ(PxDICOMTagVR(c.Group, c.Element), c.VR);
    const auto* r = PxDICOMDictLookup(c.Group, c.Element);
    EXPECT_EQ(r != nullptr, *c.Name != 0);
    // The flag can only be compared when a row was found; the check above already fails if one is
    // missing.
    if (r) EXPECT_EQ(r->Retired, c.Retired);
  }
}

TEST(DICOMDictionary, TableIsSortedAndWellFormed) {
  const auto rows = PxDICOMDictionary();
  // Stops here on an empty table, since front() and back() below need at least one row.
  ASSERT_GT(rows.size(), 4000u);
  EXPECT_EQ(rows.front().Group, 0x0000);
  EXPECT_EQ(rows.front().Element, 0x0000);
  EXPECT_EQ(rows.back().Group, 0xFFFE);
  EXPECT_EQ(rows.back().Element, 0xE0DD);
  // Group in the high half: (0028,0010) becomes 0x00280010, so comparing keys orders by group
  // first and element second.
  auto key = [](const TPxDICOMDictEntry& r) { return std::uint32_t(r.Group) << 16 | r.Element; };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << r.Name);
    if (i) EXPECT_LT(key(rows[i - 1]), key(r));  // strictly ascending: binary search finds every row
    EXPECT_EQ(r.Group & 1, 0);                   // no private rows
    EXPECT_EQ(std::strlen(r.VR), 2u);
    EXPECT_GT(std::strlen(r.Name), 0u);
    // Compares addresses, so the lookup must return the table's own row and not an equal copy.
    EXPECT_EQ(PxDICOMDictLookup(r.Group, r.Element), &r);
  }
  for (const auto& r : PxDICOMDictionaryRanges()) {
    SCOPED_TRACE(r.Entry.Name);
    EXPECT_LE(r.GroupFirst, r.GroupLast);
    EXPECT_LE(r.ElementFirst, r.ElementLast);
    EXPECT_EQ(std::strlen(r.Entry.VR), 2u);
  }
}

TEST(DICOMDictionary, TagListDescriptions) {
  TPxDICOMTags t;
  const std::uint8_t rows[] = {0x00, 0x02};
  t.AddTag(0x0028, 0x0010, "US", rows, 2);
  t.AddTag(0x0019, 0x1001, "LO", "x", 1);
  EXPECT_EQ(t.GetTagDescription(0), "Rows");
  EXPECT_EQ(t.GetTagDescription(1), "");
  // The list holds two tags, so 2 is the first position past its end.
  EXPECT_THROW(t.GetTagDescription(2), std::out_of_range);
  EXPECT_THROW(t.GetTagDescription(-1), std::out_of_range);
  // By number the dictionary names any element, also one the list does not hold.
  EXPECT_EQ(t.GetTagDescription(0x0028, 0x0011), "Columns");
  EXPECT_EQ(t.GetTagDescription(0x0009, 0x0010), "");
}

}  // namespace
}  // namespace pav
