/*
 * Turns an STL triangle mesh into VRML text, and checks whether an STL is consistent enough to
 * hand on. The converter class is used in order: input name, source name, output name, Convert to
 * load the triangles, SaveToFile to format and write them. The format found while loading is kept
 * in the object and reused. An empty mesh is refused before the output is touched.
 */
#include "engine/direct/stl_to_wrl.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/direct/plt_lines.h"
#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"
#include "platform/text.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// "0.##": up to two decimals, halves away from zero, no trailing zeros or dot, and no "-0"
// (-0.001 is 0).
std::string number(float f) {
  char buf[80];
  double v = double(f);
  // Rounding is done here because to_chars works on the exact binary value and would not take
  // halves away from zero: 0.125 becomes 12.5, then 13, then 0.13. From 1e15 on a float has no
  // fraction left to round.
  if (std::isfinite(v) && std::fabs(v) < 1e15) v = std::round(v * 100) / 100;
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-0") s = "0";
  return s;
}

}  // namespace

bool stl_counts_checked(const std::string& path, std::string& why) {
  // The binary test comes first because a binary header may itself begin with "solid". The text
  // test then also demands that the first 1024 bytes hold no NUL.
  if (detect_stl_format(path) == sfBinary) return true;
  std::ifstream f(path, std::ios::binary);
  std::string head(1024, '\0');
  f.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(f.gcount()));
  const std::string_view text = trim_blanks(head);
  if (lower_ascii(text.substr(0, 5)) == "solid" && head.find('\0') == std::string::npos) return true;
  why = "the STL's facet count does not fit its size";
  return false;
}

std::vector<std::string> wrl_lines(const std::vector<TTriangle>& t, const std::string& source_name) {
  std::vector<std::string> o = {"#VRML V2.0 utf8", "# Converted from STL: " + source_name, "",
                                "Group {", "  children [", "    Shape {", "      appearance Appearance {",
                                "        material Material {", "          diffuseColor 0.8 0.8 0.8",
                                "          specularColor 0.5 0.5 0.5", "          shininess 0.5", "        }",
                                "      }", "      geometry IndexedFaceSet {", "        coord Coordinate {",
                                "          point ["};
  // A triangle adds eight lines: three points, three normals and one index line in each of the two
  // index lists.
  o.reserve(o.size() + t.size() * 8 + 20);
  auto vertex = [](const TVertex& v) {
    return std::string(12, ' ') + number(v.X) + " " + number(v.Y) + " " + number(v.Z) + ",";
  };
  // Points and normals are both written three per triangle in the same order, so one index list
  // serves both: triangle 1 is "3, 4, 5, -1,", where -1 closes the face.
  auto faces = [&] {
    for (std::size_t i = 0; i < t.size(); ++i)
      o.push_back("          " + std::to_string(3 * i) + ", " + std::to_string(3 * i + 1) + ", " +
                  std::to_string(3 * i + 2) + ", -1,");
  };
  for (const TTriangle& tr : t)
    for (const TVertex* v : {&tr.V1, &tr.V2, &tr.V3}) o.push_back(vertex(*v));
  o.insert(o.end(), {"          ]", "        }", "        coordIndex ["});
  faces();
  o.insert(o.end(), {"        ]", "        normal Normal {", "          vector ["});
  for (const TTriangle& tr : t)
    for (int k = 0; k < 3; ++k) o.push_back(vertex(tr.Normal));
  o.insert(o.end(), {"          ]", "        }", "        normalIndex ["});
  faces();
  o.insert(o.end(), {"        ]", "        solid FALSE", "        creaseAngle 0.5", "      }", "    }", "  ]", "}"});
  return o;
}

void TSTLtoWRLConverter::SetOutputFile(const std::string& f) {
  // The default is derived from the input name held at this moment, so SetInputFile has to be
  // called before: "a/part.stl" gives "a/part.wrl".
  FOutputFileName = f.empty() ? fs::path(FInputFileName).replace_extension(".wrl").string() : f;
}

bool TSTLtoWRLConverter::Convert() {
  FTriangles = read_stl(FInputFileName, &FFormat);
  return true;
}

TSTLFormat TSTLtoWRLConverter::GetInputFormat() {
  // Detection runs only while the format is unknown; after Convert the value the reader stored is
  // used.
  if (FFormat == sfUnknown) FFormat = detect_stl_format(FInputFileName);
  return FFormat;
}

bool TSTLtoWRLConverter::SaveToFile() {
  if (FTriangles.empty() || FOutputFileName.empty()) return false;
  try {
    const std::string named = FSourceName.empty() ? FInputFileName : FSourceName;
    write_plt_lines(FOutputFileName, wrl_lines(FTriangles, fs::path(named).filename().string()));
    return true;
  } catch (...) {
    return false;
  }
}

TResult convert_stl_to_wrl(const std::string& source, const std::string& output, const std::string& source_name) {
  // Anything raised here leaves with its reason to the route walk, which logs it. Only the file
  // this call wrote counts: one left at the output name from before does not.
  TSTLtoWRLConverter c;
  c.SetInputFile(source);
  c.SetSourceName(source_name);
  c.SetOutputFile(output);
  const bool saved = c.Convert() && c.SaveToFile();
  return saved && exists_file(output) ? TResult{} : TResult::fail("");
}

}  // namespace pav
