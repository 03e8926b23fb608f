// DXF extents, sizes and layers read from the text, one layer shown or cut out through GDAL,
// and empty shapefile sets removed; results read back by GDAL's own ogrinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/dxf_routines.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/temp_names.h"
#include "engine/services/tests/vector_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

class DxfRoutines : public test::VectorFiles {
};

std::string replace_all_lf(const std::string& t) {
  std::string r;
  for (char c : t) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return r;
}

std::string header(const std::string& units, int filler = 0, bool empty = false) {
  std::string h = "  0\nSECTION\n  2\nHEADER\n";
  for (int i = 0; i < filler; ++i) h += "999\n";
  h += "  9\n$EXTMIN\n 10\n" + std::string(empty ? "500" : "0.0") + "\n 20\n0,0\n";
  h += "  9\n$EXTMAX\n 10\n210.0\n 20\n297.0\n";
  if (!units.empty()) h += "  9\n$INSUNITS\n 70\n" + units + "\n";
  return h + "  0\nENDSEC\n  0\nEOF\n";
}

TEST_F(DxfRoutines, DrawingSizeTable) {
  struct Case {
    std::string text;
    float factor;
    int choice, w, h;
    const char* size;
  };
  const Case cases[] = {
      {header("4"), 1, 0, 210, 297, "2100000 2970000"},
      {header("     4"), 10, 0, 2100, 2970, "21000000 29700000"},
      {header("1"), 1, 0, 5334, 7544, "2100000 2970000"},
      {header("3"), 1, 0, -1, -1, ""},           // miles are not supported
      {header("3"), 1, 2, 5334, 7544, "2100000 2970000"},  // the job's inches win
      {header(""), 1, 0, -1, -1, ""},
      {header("4", 2001), 1, 0, -1, -1, ""},     // $INSUNITS beyond the header lines read
      {header("4", 1990), 1, 0, 210, 297, "2100000 2970000"},
  };
  for (const Case& c : cases) {
    for (const bool crlf : {false, true}) {
      std::string t = c.text;
      if (crlf) t = replace_all_lf(t);
      spit(path("d.dxf"), t);
      int w = 0, h = 0;
      // The non-empty start value shows that a failing call clears the text as well as setting
      // both sides to -1.
      std::string size = "x";
      dxf_drawing_size(path("d.dxf"), w, h, size, c.factor, c.choice);
      EXPECT_EQ(w, c.w) << c.text;
      EXPECT_EQ(h, c.h) << c.text;
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
  float fw = 1, fh = 1;
  int units = 0;
  // 210 - 500 would be -290: the width is clamped to 0, while the height and the units are still
  // delivered.
  spit(path("d.dxf"), header("4", 0, true));
  dxf_read_extents(path("d.dxf"), fw, fh, units);
  EXPECT_EQ(fw, 0.0f);  // $EXTMIN beyond $EXTMAX: an empty drawing
  EXPECT_EQ(fh, 297.0f);
  EXPECT_EQ(units, 4);
  spit(path("d.dxf"), "  9\n$EXTMIN\n 10\n");  // cut short
  dxf_read_extents(path("d.dxf"), fw, fh, units);
  EXPECT_EQ(fw, 0.0f);
  EXPECT_EQ(units, -99);
  // The length is given because the bytes include NULs, where a plain C string would end. The
  // drawing is refused even though $EXTMIN occurs in it.
  spit(path("b.dxf"), std::string("AutoCAD Binary DXF\r\n\x1a\0\0\x09$EXTMIN\0\x0a", 31));
  int w = 0, h = 0;
  std::string size;
  dxf_drawing_size(path("b.dxf"), w, h, size, 1, 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(size, "");
}

// Group 62 is the colour, negative for a layer that is switched off: 7 and 1 are on, -3 is already
// off. "Walls " ends in a blank, and the 62 in ENTITIES lies outside the layer table.
const char* kLayers =
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n3\n"
    "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nLAYER\n  2\nWalls \n 70\n0\n 62\n1\n"
    "  0\nLAYER\n  2\nDoors\n 70\n0\n 62\n-3\n"
    "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n 62\n5\n  0\nENDSEC\n  0\nEOF\n";

TEST_F(DxfRoutines, LayerNamesAndShowOnlyLayer) {
  for (const bool crlf : {false, true}) {
    const std::string in = crlf ? replace_all_lf(kLayers) : std::string(kLayers);
    spit(path("l.dxf"), in);
    std::vector<std::string> names;
    dxf_list_layers(path("l.dxf"), names);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "Walls ", "Doors"}));
    EXPECT_EQ(dxf_show_only_layer(path("l.dxf"), path("o.dxf"), "0"), 0);
    // The output has CR LF line ends whichever the input had, so the expected text starts from
    // that form. A colour of exactly 1 occurs once, in Walls.
    std::string want = replace_all_lf(kLayers);
    const std::string walls = replace_all_lf("\n 62\n1\n");
    want.replace(want.find(walls), walls.size(), replace_all_lf("\n 62\n-1\n"));
    EXPECT_EQ(slurp(path("o.dxf")), want);  // 7, -1, -3; the entity's colour stays
    // The name matches despite its case and the trailing blank in the file; now layer 0 is
    // switched off, from 7 to -7.
    EXPECT_EQ(dxf_show_only_layer(path("l.dxf"), path("o.dxf"), "WALLS"), 0);
    EXPECT_NE(slurp(path("o.dxf")).find("Walls \r\n 70\r\n0\r\n 62\r\n1\r\n"), std::string::npos);
    EXPECT_NE(slurp(path("o.dxf")).find(" 62\r\n-7\r\n"), std::string::npos);
  }
  spit(path("u.dxf"), "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n62\n7\n0\nENDTAB\n");
  std::vector<std::string> names{"stale"};
  dxf_list_layers(path("u.dxf"), names);
  EXPECT_EQ(names, (std::vector<std::string>{}));
  EXPECT_EQ(dxf_show_only_layer(path("absent.dxf"), path("n.dxf"), "0"), 1);
  EXPECT_FALSE(fs::exists(path("n.dxf")));
}

// The arguments go through a shell, so callers quote them. -1 means that no count was printed,
// which tells a failed run from a readable file with 0 features. The 15 is the length of the label
// searched for.
long long ogr_count(const std::string& args) {
  const std::string r = test::shell_output("ogrinfo -ro -al -so " + args);
  const std::size_t p = r.find("Feature Count: ");
  return p == std::string::npos ? -1 : std::atoll(r.c_str() + p + 15);
}

// A drawing of three layers (names with quotes too) written by GDAL from GeoJSON.
std::string make_drawing(const fs::path& root) {
  const std::string gj = (root / "in.geojson").string(), dxf = (root / "in.dxf").string();
  std::string features;
  // The backslashes survive into the JSON, where they escape the double quotes. The list gives 3,
  // 2 and 1 features per layer, the counts the extract test expects.
  const char* layers[] = {"plain", "it's", "say \\\"hi\\\"", "plain", "it's", "plain"};
  for (int i = 0; i < 6; ++i) {
    if (i) features += ",";
    // Feature i runs from (0, i) to (100, 7i), so the drawing spans 100 by 35, the latter from 5 *
    // 7.
    features += "{\"type\":\"Feature\",\"properties\":{\"Layer\":\"" + std::string(layers[i]) +
                "\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0," + std::to_string(i) + "],[100," +
                std::to_string(i * 7) + "]]}}";
  }
  test::spit(gj, "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}");
  if (test::run_argv({"ogr2ogr", "-f", "DXF", dxf, gj}) != 0) return {};
  // GDAL's writer turns quotes in layer names into '_': the names are put back as drawings have them.
  std::string text = test::slurp(dxf);
  // Neither replacement contains its own search text, so searching again from the same position
  // comes to an end.
  for (auto [from, to] : {std::pair<std::string, std::string>{"say _hi_", "say \"hi\""}, {"it_s", "it's"}})
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p)) text.replace(p, from.size(), to);
  test::spit(dxf, text);
  return dxf;
}

TEST_F(DxfRoutines, GdalLayerExtractAndCopiesReadBack) {
  if (!test::have_tools({"ogr2ogr", "ogrinfo"})) PAV_SKIP_WITHOUT_TOOL() << "needs gdal-bin";
  const std::string dxf = make_drawing(root);
  ASSERT_FALSE(dxf.empty());
  std::vector<std::string> names;
  dxf_list_layers(dxf, names);
  ASSERT_NE(std::find(names.begin(), names.end(), "say \"hi\""), names.end());
  struct Case {
    std::string layer, where;
    long long count;
  };
  // The filter passes the shell and then SQL: SQL needs the apostrophe doubled, and the
  // backslashes keep the inner double quotes from ending the shell argument.
  for (const Case& c : {Case{"plain", "Layer = 'plain'", 3}, Case{"it's", "Layer = 'it''s'", 2},
                        Case{"say \"hi\"", "Layer = 'say \\\"hi\\\"'", 1}}) {
    const std::string out = path("x.dxf");
    // Each round writes to the same path, so a leftover from the previous layer could otherwise be
    // counted.
    fs::remove(out);
    EXPECT_EQ(dxf_extract_layer(dxf, out, c.layer), 0) << c.layer;
    EXPECT_EQ(ogr_count("'" + dxf + "' -where \"" + c.where + "\"" ), c.count) << c.layer;
    EXPECT_EQ(ogr_count("'" + out + "'"), c.count) << c.layer;
  }
  EXPECT_EQ(dxf_extract_layer(dxf, path("none.dxf"), "absent"), 0);
  EXPECT_EQ(ogr_count("'" + path("none.dxf") + "'"), 0);
  EXPECT_EQ(dxf_show_only_layer(dxf, path("shown.dxf"), "plain"), 0);
  // Hiding changes the layer table and leaves the entities in place, so all 6 are still counted,
  // unlike after an extract.
  EXPECT_EQ(ogr_count("'" + path("shown.dxf") + "'"), 6);
  // No header extents: the size comes from the entities.
  int w = 0, h = 0;
  std::string size;
  dxf_drawing_size(dxf, w, h, size, 1, 1);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 35);
  spit(path("bad.dxf"), "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n");
  EXPECT_EQ(dxf_extract_layer(path("bad.dxf"), path("bad_out.dxf"), "0"), 1);
  EXPECT_FALSE(fs::exists(path("bad_out.dxf")));
}

TEST_F(DxfRoutines, EmptyShapefileSetGoes) {
  if (!test::have_tools({"ogr2ogr"})) PAV_SKIP_WITHOUT_TOOL() << "needs gdal-bin";
  ASSERT_FALSE(make_drawing(root).empty());
  fs::create_directories(root / "shp");
  const std::string in = path("in.geojson");
  // The condition 1=0 matches no feature, which yields a shapefile set with zero records.
  ASSERT_EQ(test::run_argv({"ogr2ogr", "-f", "ESRI Shapefile", path("shp/roads.shp"), in, "-where", "1=0"}), 0);
  ASSERT_EQ(test::run_argv({"ogr2ogr", "-f", "ESRI Shapefile", path("shp/full.shp"), in}), 0);
  spit(path("shp/roads.txt"), "notes");
  spit(path("shp/roads_old.shp"), "x");
  // This file must go with the roads set although its name is in capitals, while roads.txt stays
  // for its extension and roads_old.shp merely shares the prefix.
  spit(path("shp/ROADS.QIX"), "x");
  shp_delete_if_empty(path("shp/roads.shp"));
  shp_delete_if_empty(path("shp/full.shp"));
  shp_delete_if_empty(path("shp/roads_old.shp"));  // not a shapefile: nothing goes
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root / "shp")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"full.dbf", "full.prj", "full.shp", "full.shx", "roads.txt", "roads_old.shp"}));
}

}  // namespace
}  // namespace pav
