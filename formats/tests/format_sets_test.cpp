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

TEST(FormatSets, DrawingsDrawAsTheirGroup) {
  const struct {
    const char* ext;
    const char* group;
  } cases[] = {{"DWG", "dxf"}, {"plan.cgm", "dwf"}, {"eps", "pdf"}, {";ps;", "pdf"}, {"svg", "svg"}, {"hpgl", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(vector_to_raster_group(c.ext), c.group) << c.ext;
}

}  // namespace
}  // namespace pav::formats
