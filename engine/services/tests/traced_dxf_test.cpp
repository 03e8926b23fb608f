// The tracer's DXF as read here from any file: its polylines, bulges and header units; and every
// departure from that form (a file handed over by a user may be anything) read as "not a traced
// drawing", so that the general DXF tool takes it. Whole drawings in every version are checked
// against GDAL and ezdxf in the drawing pass tests.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/traced_dxf.h"
#include "tests/support/temp_dir.h"

namespace traced_dxf_test {

namespace fs = std::filesystem;

// A closed square with one bulged corner on layer 0, as the tracer writes it, with `header`
// entries after the version and `entities` after the polyline.
std::string traced(const std::string& header = "", const std::string& entities = "") {
  std::string v;
  for (const char* xyb : {"0.0\n 20\n0.0\n 42\n0.000000", "1.5\n 20\n0.0\n 42\n0.414214", "1.5\n 20\n1.5\n 42\n0.0",
                          "0.0\n 20\n1.5\n 42\n0.0"})
    v += std::string("  0\nVERTEX\n  8\n0\n 10\n") + xyb + "\n";
  return "999\nDXF data, created by a tracer\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1006\n" + header +
         "  9\n$EXTMIN\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  9\n$EXTMAX\n 10\n2.0\n 20\n2.0\n 30\n0.0\n  0\nENDSEC\n"
         "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n1\n" + v + "  0\nSEQEND\n" + entities +
         "  0\nENDSEC\n  0\nEOF\n";
}

class TracedDxf : public ::testing::Test {
 protected:
  void SetUp() override { dir = pav::test::unique_temp_dir("pav_traced_dxf"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::optional<pav::TTracedDrawing> read(const std::string& text) {
    const fs::path f = dir / "t.dxf";
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
    return pav::read_traced_dxf(f.string());
  }
  fs::path dir;
};

TEST_F(TracedDxf, ReadsPointsBulgesExtentsAndUnits) {
  const auto d = read(traced("  9\n$INSUNITS\n 70\n4\n"));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->polylines.size(), 1u);
  EXPECT_TRUE(d->polylines[0].closed);
  EXPECT_EQ(d->polylines[0].count, 4u);
  ASSERT_EQ(d->vertices.size(), 4u);
  EXPECT_DOUBLE_EQ(d->vertices[1].x, 1.5);
  EXPECT_DOUBLE_EQ(d->vertices[1].bulge, 0.414214);
  EXPECT_EQ(d->insunits, 4);
  EXPECT_EQ(d->measurement, -1);
  EXPECT_TRUE(d->has_extents);
  EXPECT_DOUBLE_EQ(d->max_x, 2.0);
}

TEST_F(TracedDxf, AnythingElseIsNoTracedDrawing) {
  const std::string good = traced();
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_TRUE(read(crlf));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut inside a vertex", good.substr(0, good.find(" 42\n0.414214"))},
      {"a coordinate that is no number", traced().replace(good.find("1.5"), 3, "nan")},
      {"a coordinate past a double", traced().replace(good.find("1.5"), 3, "1e999")},
      {"a layer name with a blank", traced().replace(good.find("POLYLINE\n  8\n0"), 14, "POLYLINE\n  8\na b")},
      {"another entity", traced("", "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n")},
      {"a unit that is no number", traced("  9\n$INSUNITS\n 70\nmm\n")},
      {"no end of file", good.substr(0, good.rfind("  0\nEOF"))},
      {"something after the end", good + "  0\nSECTION\n"},
      {"a third section", traced().replace(good.find("  0\nSECTION\n  2\nENTITIES"), 0,
                                            "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n")},
      {"an empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read(c.text));
  }
  EXPECT_FALSE(pav::read_traced_dxf((dir / "missing.dxf").string()));
}

// Every coordinate and bulge as the shortest text that reads back as it, whatever its size.
TEST_F(TracedDxf, NumbersAreWrittenInTheirShortestForm) {
  pav::TTracedDrawing d;
  const double values[] = {0,         -0.0,      0.001,      -0.001,   0.0009999, 0.000123, 0.005,      1,
                           12.5,      -12.5,     209.890801, 0.414214, -0.414214, 1e-7,     9999.999999, 10000,
                           100000,    1e20,      0.1 + 0.2,  1234.5678, 0.3527,   0.0846,   -3.000001,  2e-3};
  for (double v : values) d.vertices.push_back({v, -v, v / 3});
  d.polylines.push_back({"0", true, 0, d.vertices.size()});
  const fs::path out = dir / "out.dxf";
  ASSERT_TRUE(pav::write_traced_dxf(d, "AC1009", out.string()));
  std::ifstream in(out);
  std::vector<std::string> got;
  bool entities = false;  // the header's points are the extents, not these
  for (std::string code, value; std::getline(in, code) && std::getline(in, value);) {
    entities = entities || value == "ENTITIES";
    if (entities && (code == " 10" || code == " 20" || code == " 42")) got.push_back(value);
  }
  const auto shortest = [](double n) {
    char b[64];
    std::string t(b, std::to_chars(b, b + sizeof b, n).ptr);
    return t.find_first_of(".e") == std::string::npos ? t + ".0" : t;
  };
  std::vector<std::string> want;
  for (const pav::TTracedVertex& v : d.vertices) {
    want.push_back(shortest(v.x));
    want.push_back(shortest(v.y));
    if (v.bulge != 0) want.push_back(shortest(v.bulge));  // a bulge of 0 is left out
  }
  EXPECT_EQ(got, want);
}

}  // namespace traced_dxf_test
