#include "formats/format_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pav::formats {
namespace {

TEST(FormatCatalog, RowsAreUniqueAndFoundByAnyName) {
  std::set<std::string_view> seen;
  for (const TFormat& f : catalogue()) {
    EXPECT_TRUE(seen.insert(f.ext).second) << f.ext << " twice";
    for (char c : f.ext) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << f.ext;
    // An output is made by a writer of the raster road or by direct routes; a finished one by
    // its second-stage writer.
    if (f.writes() && f.writer.empty() && f.finish.empty()) {
      EXPECT_EQ(f.written_from & bit(TFamily::Picture), 0) << f.ext;
    }
    if (f.offered) {
      EXPECT_TRUE(f.writes()) << f.ext;
    }
  }
  const TFormat* png = find_format("png");
  ASSERT_NE(png, nullptr);
  for (const char* name : {"PNG", ".png", "/tmp/a.b/Out.PNG", ";png;"}) EXPECT_EQ(find_format(name), png) << name;
  for (const char* name : {"", ";;", "/tmp/a.", "zzz"}) EXPECT_EQ(find_format(name), nullptr) << name;
}

TEST(FormatCatalog, RasterOutputsHoldPixels) {
  // DNG and PCL pages are pictures; MIF is a vector GIS format.
  for (const char* e : {"png", "out.JPG", "dng", "pcl", "pct", "qoi", "tiff"}) EXPECT_TRUE(is_raster_output(e)) << e;
  for (const char* e : {"mif", "svg", "pdf", "dxf", "gltf", "heic", "", "zzz"}) EXPECT_FALSE(is_raster_output(e)) << e;
}

TEST(FormatCatalog, ReadListsByFamily) {
  const auto pictures = read_extensions(TFamily::Picture);
  const auto raw = read_extensions(TFamily::CameraRaw);
  const auto docs = read_extensions(TFamily::Document);
  auto has = [](const std::vector<std::string_view>& v, std::string_view e) {
    return std::find(v.begin(), v.end(), e) != v.end();
  };
  EXPECT_TRUE(has(pictures, "png") && has(pictures, "heic") && has(pictures, "jpe"));
  EXPECT_TRUE(has(raw, "cr2") && has(raw, "nef"));
  EXPECT_TRUE(has(docs, "pdf") && has(docs, "docx"));
  EXPECT_FALSE(has(pictures, "pdf"));
  for (int f = 0; f < kFamilyCount; ++f) EXPECT_FALSE(family_name(TFamily(f)).empty());
}

// The lists the engine's tables match keys against come from the rows: a family's list holds its
// readable extensions as whole items, without the ones left out.
TEST(FormatCatalog, FamilyListsAndNamedSetsAnswerByWholeExtension) {
  const std::string raw = family_list(TFamily::CameraRaw, "cr3;kdc");
  EXPECT_EQ(raw.front(), ';');
  EXPECT_EQ(raw.back(), ';');
  for (std::string_view e : read_extensions(TFamily::CameraRaw))
    EXPECT_EQ(raw.find(";" + std::string(e) + ";") != std::string::npos, e != "cr3" && e != "kdc") << e;
  EXPECT_EQ(raw.find(";;"), std::string::npos);
  EXPECT_EQ(raw.find(";tif;"), std::string::npos);

  const struct {
    const char* name;
    bool plotter, plain;
  } cases[] = {{".HPGL2", true, false}, {"/plots/a.gl2", true, false}, {";plt;", true, false},
               {"scan.TIF", false, true}, {";ppm;", false, true},        {"x.webp", false, false},
               {";;", false, false},      {"", false, false},            {"a.hpgl2.pdf", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_plotter_name(c.name), c.plotter) << c.name;
    EXPECT_EQ(is_plain_picture(c.name), c.plain) << c.name;
  }
}

TEST(FormatCatalog, AvailabilityNamesTheReason) {
  const TToolProbe none = [](std::string_view) { return false; };
  const TToolProbe all = [](std::string_view) { return true; };
  struct Case {
    const char* ext;
    const TToolProbe* probe;
    bool ok;
    const char* reason;  // part of the reason
  };
  const Case cases[] = {
      {"png", &none, true, ""},
      {"jpg", &all, true, ""},
      {"eps", &none, false, "EPS output is not available: the program gs is not installed"},
      {"eps", &all, true, ""},
      {"gltf", &all, false, "GLTF is written only from drawings, documents and 3D models"},
      {"dng", &all, false, "DNG is written only from camera RAW files"},
      {"heic", &all, false, "HEIC is not an output format"},
      {"zzz", &all, false, "ZZZ is not an output format"},
  };
  for (const Case& c : cases) {
    const TAvailability a = output_availability(c.ext, *c.probe);
    EXPECT_EQ(a.ok, c.ok) << c.ext << ": " << a.reason;
    EXPECT_NE(a.reason.find(c.reason), std::string::npos) << c.ext << ": " << a.reason;
  }
  // A standing limit of the row, or of the writer it names, refuses the format with that reason.
  for (const TFormat& f : catalogue()) {
    if (!f.writes()) continue;
    const TWriterKey* k = f.finish.empty() ? find_writer_key(f.writer) : find_second_stage_key(f.finish);
    const std::string_view limit = !f.limit.empty() ? f.limit : k ? k->reason : std::string_view();
    if (limit.empty()) continue;
    const TAvailability a = output_availability(f.ext, all);
    EXPECT_FALSE(a.ok) << f.ext;
    EXPECT_NE(a.reason.find(" output is not available: " + std::string(limit)), std::string::npos) << f.ext << ": " << a.reason;
  }
  // Searchable PDF needs tesseract; an unknown key is missing.
  EXPECT_NE(writer_availability("to_pdf_with_ocr", none).reason.find("tesseract"), std::string::npos);
  EXPECT_FALSE(writer_availability("no_such_writer", all).ok);
  EXPECT_TRUE(writer_availability("common_raster", none).ok);
  EXPECT_EQ(second_stage_availability("swf", all).reason, "Debian has no SWF writer");
}

}  // namespace
}  // namespace pav::formats
