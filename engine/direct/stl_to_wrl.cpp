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

std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

float le_float(const unsigned char* p) {
  const std::uint32_t u = le32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Up to three numbers separated by runs of blanks and tabs; a text that is no number gives 0.
TVertex three_numbers(std::string_view t) {
  float v[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
    std::string_view n = t.substr(i, j - i);
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    float f = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), f);
    v[k] = ec == std::errc() && end == n.data() + n.size() && std::isfinite(f) ? f : 0;
    i = j;
  }
  return {v[0], v[1], v[2]};
}

TVertex computed_normal(const TTriangle& t) {
  const float ax = t.V2.X - t.V1.X, ay = t.V2.Y - t.V1.Y, az = t.V2.Z - t.V1.Z;
  const float bx = t.V3.X - t.V1.X, by = t.V3.Y - t.V1.Y, bz = t.V3.Z - t.V1.Z;
  TVertex n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  const float len = std::sqrt(n.X * n.X + n.Y * n.Y + n.Z * n.Z);
  if (len > 0) n = {n.X / len, n.Y / len, n.Z / len};
  return n;
}

// "0.######": up to six decimals, no trailing zeros or dot, and no "-0".
std::string number(float f) {
  char buf[80];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(f), std::chars_format::fixed, 6);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-0") s = "0";
  return s;
}

}  // namespace

TSTLFormat detect_stl_format(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < 84) return sfASCII;
  std::ifstream f(path, std::ios::binary);
  unsigned char head[84];
  if (!f.read(reinterpret_cast<char*>(head), 84)) return sfASCII;
  if (std::uint64_t(size) != 84 + 50 * std::uint64_t(le32(head + 80))) return sfASCII;
  const std::string_view h(reinterpret_cast<const char*>(head), 80);
  if (h.find("solid") == std::string_view::npos) return sfBinary;
  for (unsigned char c : h)
    if (c < 32 && c != 10 && c != 13) return sfBinary;
  return sfASCII;
}

bool stl_counts_checked(const std::string& path, std::string& why) {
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

std::vector<TTriangle> read_stl(const std::string& path, TSTLFormat* format) {
  const TSTLFormat fmt = detect_stl_format(path);
  if (format) *format = fmt;
  std::vector<TTriangle> t;
  if (fmt == sfBinary) {
    // The count was checked against the file size: it cannot ask for more than the file holds.
    std::ifstream f(path, std::ios::binary);
    unsigned char head[84];
    if (!f.read(reinterpret_cast<char*>(head), 84)) throw std::runtime_error("\"" + path + "\": cannot be read");
    const std::uint32_t count = le32(head + 80);
    t.reserve(count);
    std::vector<unsigned char> rec(50);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!f.read(reinterpret_cast<char*>(rec.data()), 50)) throw std::runtime_error("\"" + path + "\": truncated");
      TTriangle tr;
      TVertex* v[4] = {&tr.Normal, &tr.V1, &tr.V2, &tr.V3};
      for (int k = 0; k < 4; ++k)
        *v[k] = {le_float(&rec[k * 12]), le_float(&rec[k * 12 + 4]), le_float(&rec[k * 12 + 8])};
      t.push_back(tr);
    }
    return t;
  }
  const std::vector<std::string> lines = platform::read_text_file(path, platform::TextEncoding::Ansi).lines;
  std::size_t counted = 0;
  for (const std::string& l : lines)
    if (lower_ascii(trim_blanks(l)).find("facet normal") != std::string::npos) ++counted;
  t.assign(counted, TTriangle{});
  std::size_t q = 0;
  int vertex = 0;
  for (const std::string& raw : lines) {
    if (q >= counted) break;
    const std::string_view l = trim_blanks(raw);
    if (const std::size_t p = l.find("facet normal"); p != std::string_view::npos) {
      t[q].Normal = three_numbers(trim_blanks(l.substr(p + 12)));
    } else if (const std::size_t v = l.find("vertex"); v != std::string_view::npos) {
      TVertex* slot[3] = {&t[q].V1, &t[q].V2, &t[q].V3};
      *slot[vertex] = three_numbers(trim_blanks(l.substr(v + 6)));
      if (++vertex == 3) {
        vertex = 0;
        ++q;
      }
    }
  }
  if (q != counted) {
    t.resize(q);
    for (TTriangle& tr : t) tr.Normal = computed_normal(tr);
  }
  return t;
}

std::vector<std::string> wrl_lines(const std::vector<TTriangle>& t, const std::string& source_name) {
  std::vector<std::string> o = {"#VRML V2.0 utf8", "# Converted from STL: " + source_name, "",
                                "Group {", "  children [", "    Shape {", "      appearance Appearance {",
                                "        material Material {", "          diffuseColor 0.8 0.8 0.8",
                                "          specularColor 0.5 0.5 0.5", "          shininess 0.5", "        }",
                                "      }", "      geometry IndexedFaceSet {", "        coord Coordinate {",
                                "          point ["};
  o.reserve(o.size() + t.size() * 8 + 20);
  auto vertex = [](const TVertex& v) {
    return std::string(12, ' ') + number(v.X) + " " + number(v.Y) + " " + number(v.Z) + ",";
  };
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
  FOutputFileName = f.empty() ? fs::path(FInputFileName).replace_extension(".wrl").string() : f;
}

bool TSTLtoWRLConverter::Convert() {
  FTriangles = read_stl(FInputFileName, &FFormat);
  return true;
}

TSTLFormat TSTLtoWRLConverter::GetInputFormat() {
  if (FFormat == sfUnknown) FFormat = detect_stl_format(FInputFileName);
  return FFormat;
}

bool TSTLtoWRLConverter::SaveToFile() {
  if (FTriangles.empty() || FOutputFileName.empty()) return false;
  try {
    write_plt_lines(FOutputFileName, wrl_lines(FTriangles, fs::path(FInputFileName).filename().string()));
    return true;
  } catch (...) {
    return false;
  }
}

int convert_stl_to_wrl(const std::string& source, const std::string& output) {
  // Anything raised here leaves with its reason to the route walk, which logs it. Only the file
  // this call wrote counts: one left at the output name from before does not.
  TSTLtoWRLConverter c;
  c.SetInputFile(source);
  c.SetOutputFile(output);
  const bool saved = c.Convert() && c.SaveToFile();
  return saved && exists_file(output) ? 0 : 1;
}

}  // namespace pav
