#include "formats/format_sets.h"

#include <gtest/gtest.h>

namespace pav::formats {
namespace {

// A set's member is found under any name of it; a name inside a longer one is no member.
TEST(FormatSets, MembersAreWholeExtensionsUnderAnyName) {
  using S = TFormatSet;
  const struct {
    TFormatSet set;
    const char* name;
    bool in;
  } cases[] = {
      {S::PageDescriptions, "EPS", true},        {S::PageDescriptions, "/tmp/a.b/plan.ps", true},
      {S::PageDescriptions, ";xps;", true},      {S::PageDescriptions, "oxps", false},
      {S::DpiSources, "tif", true},              {S::DpiSources, "tiff", false},
      {S::PlainRasterOutputs, ".tiff", true},    {S::PlainRasterOutputs, "pdf", false},
      {S::ImportedModels, "md5camera", true},    {S::ImportedModels, "md5", false},
      {S::CadSources, "", false},                {S::CadSources, ";;", false},
  };
  for (const auto& c : cases) EXPECT_EQ(in_set(c.set, c.name), c.in) << c.name;
  EXPECT_EQ(set_list(S::DpiSources), ";png;tif;jpg;");
}

// Every set has its row: a set without one would answer no extension, silently.
TEST(FormatSets, EverySetHasMembersItHolds) {
  for (int i = 0; i <= int(TFormatSet::DefaultMenuFormats); ++i) {
    const auto set = TFormatSet(i);
    ASSERT_FALSE(set_members(set).empty()) << i;
    for (std::string_view ext : set_members(set)) EXPECT_TRUE(holds(set, ext) && in_set(set, ext)) << i << " " << ext;
  }
  EXPECT_TRUE(holds(TFormatSet::AutocadDrawings, ".dwfx"));
  EXPECT_FALSE(holds(TFormatSet::AutocadDrawings, ".DWG"));  // as written: the routes compare exactly
  EXPECT_EQ(main_extension(".dicom"), "dcm");
  EXPECT_EQ(main_extension("fts"), "fits");
  EXPECT_EQ(main_extension("DIC"), "DIC");
  EXPECT_EQ(extension_of_mime("image/x-ms-bmp"), ".bmp");
  EXPECT_EQ(extension_of_mime("text/html"), "");
}

TEST(FormatSets, DrawingsDrawAsTheirGroup) {
  const struct {
    const char* ext;
    const char* group;
  } cases[] = {{"DWG", "dxf"}, {"plan.cgm", "dwf"}, {"eps", "pdf"}, {";ps;", "pdf"}, {"svg", "svg"}, {"hpgl", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(vector_to_raster_group(c.ext), c.group) << c.ext;
}

}  // namespace
}  // namespace pav::formats
