/*
 * Edits PLT and DXF files in place: a file is read whole, changed in memory as a list of commands
 * or lines, and written back. The PLT pass cuts the text at semicolons, filters and scales the
 * commands, saves them, and only then runs the clean-ups, which work on the saved file. Its target
 * width is meant to come from the reference-width function, where 0 means no scaling. The DXF
 * functions treat the file as pairs of lines, a group code and then its value, so whatever they
 * insert must keep that pairing.
 */
#include "engine/direct/dxf_plt_edits.h"

#include <charconv>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "engine/direct/plt_lines.h"
#include "engine/services/dxf_routines.h"
#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr int kCleanupLimit = 500000;  // files with more commands skip the optional clean-ups

// Writes a point as the decimal sign in any locale. The buffer holds the longest double, 309
// digits before the point, with room for the few decimals used here.
std::string fixed(double v, int decimals) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Takes a decimal comma and a leading plus, which from_chars would refuse: "+1,5" gives 1.5. The
// whole text must be a number, so "12abc" fails, yet v may then already hold 12; callers must not
// use v after false.
bool read_double(std::string_view t, double& v) {
  t = trim_blanks(t);
  std::string s(t);
  for (char& c : s)
    if (c == ',') c = '.';
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

std::vector<std::string> raw_lines(const std::string& file) {
  return platform::split_lines(platform::read_file_bytes(file));
}

// Every line gets CRLF, whatever ended it before. The bytes are not decoded on the way, so text in
// any code page passes through.
void write_raw_lines(const std::string& file, const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& l : lines) data += l + "\r\n";
  platform::write_file_atomic(file, data);
}

// The four lines are two whole pairs, put after the version's value line so that codes and values
// keep alternating; 4 is the DXF number for millimetres. Only the first match counts, and a file
// without one stays as it is.
void insert_mm_unit(std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (trim_blanks(lines[i]) == "AC1009") {
      lines.insert(lines.begin() + std::ptrdiff_t(i) + 1, {"9", "$INSUNITS", "70", "4"});
      return;
    }
}

// Points and lengths by DXF group code: x from 10, y from 20, z from 30, sizes from 40. Angles
// start at 50 and so stay out.
bool coordinate_code(int code) {
  return (code >= 10 && code <= 18) || (code >= 20 && code <= 28) || (code >= 30 && code <= 37) ||
         (code >= 40 && code <= 48);
}

// Codes of these entities that hold no length: scale factors, bulges, curve parameters, weights,
// width and spacing factors.
bool holds_no_length(const std::string& entity, int code) {
  // The same code can differ by entity: 41 is a width factor in TEXT and must stay, but the width
  // of the text box in MTEXT, which is absent here and so is scaled.
  static const std::set<std::pair<std::string, int>> table = {
      {"INSERT", 41},   {"INSERT", 42},   {"INSERT", 43},  {"LWPOLYLINE", 42}, {"POLYLINE", 42}, {"VERTEX", 42},
      {"HATCH", 41},    {"HATCH", 42},    {"ELLIPSE", 40}, {"ELLIPSE", 41},    {"ELLIPSE", 42},  {"TEXT", 41},
      {"ATTRIB", 41},   {"ATTDEF", 41},   {"SHAPE", 41},   {"STYLE", 41},      {"SPLINE", 40},   {"SPLINE", 41},
      {"DIMSTYLE", 40}, {"MTEXT", 44},    {"VPORT", 41},   {"VPORT", 42},      {"VIEW", 42},
  };
  return table.count({entity, code}) != 0;
}

}  // namespace

int finish_plt(const std::string& file, const TMainSettings& s, double reference_width, bool from_sc) {
  if (!from_sc) plt_fix_one_line(file);
  if (!exists_file(file)) return -1;
  std::string text;
  try {
    text = platform::decode_text(platform::read_file_bytes(file), platform::TextEncoding::Ansi);
  } catch (...) {
    return -1;
  }
  std::vector<std::string> out;
  std::string last_position;  // the text after the code of the last positioned command kept
  std::int64_t max_x = 0;
  std::size_t start = 0;
  // Runs one step past the end, so a last command without a semicolon is taken too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';') continue;
    // The closing semicolon stays part of the command, which the length test and the "LT;"
    // comparison below count on.
    std::string cmd(trim_blanks(std::string_view(text).substr(start, i - start + (i < text.size() ? 1 : 0))));
    start = i + 1;
    // Drops empty pieces and a bare code without its semicolon; "PU;" has three characters and
    // stays.
    if (cmd.size() <= 2) continue;
    const std::string code = upper_ascii(cmd.substr(0, 2));
    if (from_sc && (code == "FT" || code == "RA")) continue;
    if (code == "PU" || code == "PD" || code == "PA" || (from_sc && code == "PS")) {
      const std::vector<TPltPoint> pts = parse_plt_points(upper_ascii(cmd.substr(0, 2)) + cmd.substr(2));
      // A command without coordinates, such as "PD;", is kept and leaves the remembered position
      // alone.
      if (!pts.empty()) {
        // Starts from 0, so the width is measured from the plotter's origin and negative x values
        // do not count.
        for (TPltPoint p : pts) max_x = std::max<std::int64_t>(max_x, p.x);
        // Compared as text, semicolon included: of "PD10,20;PD10,20;" the second goes, while
        // "10,20" and "10, 20" count as different.
        const std::string rest = cmd.substr(2);
        // A pen-up always stays: it lifts the pen even where the pen already is.
        if (code != "PU" && rest == last_position) continue;
        last_position = rest;
      }
    }
    out.push_back(cmd);
    // One plotter unit is 0.025 mm, so a setting of 14 gives "PW0.350;".
    if (s.plt_pw > 0 && upper_ascii(cmd) == "LT;") out.push_back("PW" + fixed(s.plt_pw * 0.025, 3) + ";");
  }
  if (reference_width > 0 && max_x > 0)
    for (std::string& l : out) l = scale_plt_line(l, reference_width / double(max_x));
  write_plt_lines(file, out);
  if (out.size() < std::size_t(kCleanupLimit)) {
    // A clean-up that fails raises with its reason, which the conversion's guard logs.
    if (s.plt_rotate >= 1) plt_rotate(file, s.plt_rotate);
    if (s.plt_remove_dup) plt_remove_dublicated(file);
    if (s.plt_optimized) plt_optimize(file);
  }
  // Counted before the clean-ups, added PW commands included, and capped to what an int can hold.
  return int(std::min<std::size_t>(out.size(), INT32_MAX));
}

double plt_reference_width(const std::string& reference, const TMainSettings& s) {
  if (!s.plt_save_size || reference.empty() || !exists_file(reference)) return 0;
  const std::string ext = own_extension(reference);
  double mm = 0;
  if (ext == ".pdf") {
    mm = pdf_page_size(reference);
  } else if (ext == ".dxf") {
    int w = -1, h = -1;
    std::string size_text;
    dxf_drawing_size(reference, w, h, size_text, 1.0f, s.dxf_dwg_loading_units);
    mm = w;
  }
  // A page 210 mm wide gives 8400. A size that could not be found stays at 0 or below and gives 0.
  return mm > 0 ? std::nearbyint(40.0 * mm) : 0;
}

int scale_dxf(const std::string& file, double width) {
  std::vector<std::string> lines = raw_lines(file);
  // A line that does not start with a number gives -1, which matches no group code.
  auto code_of = [&](std::size_t i) {
    int c = -1;
    const std::string_view t = trim_blanks(lines[i]);
    std::from_chars(t.data(), t.data() + t.size(), c);
    return c;
  };
  // The extent's x values: the code-10 pair right after each header entry.
  auto extent_x = [&](std::string_view name, double& x) {
    // Values sit at odd indexes, so the name is at i, the next code at i + 1 and its value at i +
    // 2.
    for (std::size_t i = 1; i + 2 < lines.size(); i += 2)
      if (trim_blanks(lines[i]) == name && code_of(i + 1) == 10) return read_double(lines[i + 2], x);
    return false;
  };
  double minx = 0, maxx = 0, f = 1.0;
  const bool have_max = extent_x("$EXTMAX", maxx);
  // Reset because a failed read may have left part of a number in minx.
  if (!extent_x("$EXTMIN", minx)) minx = 0;
  // With x from 10 to 60 and a width of 200 the factor is 200 / 50 = 4, and an x of 10 becomes 40:
  // the drawing grows from the origin and is not moved to it. Without a usable extent the factor
  // stays 1 and only the unit is declared.
  if (have_max && maxx - minx > 0 && width > 0) f = width / (maxx - minx);
  if (f != 1.0) {
    std::string section, entity, variable;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
      const int code = code_of(i);
      const std::string value(trim_blanks(lines[i + 1]));
      if (code == 0) {
        entity = value;
        continue;
      }
      // Code 2 also names blocks and other things; only right under a SECTION entry does it name
      // the section.
      if (code == 2 && entity == "SECTION") section = value;
      if (code == 9) variable = value;
      if (!coordinate_code(code)) continue;
      if (section == "HEADER") {
        // Of the header, only the points of the drawing's extent, limits and base move.
        static const std::set<std::string> points = {"$EXTMIN", "$EXTMAX", "$LIMMIN", "$LIMMAX", "$INSBASE"};
        if (!points.count(variable) || !(code == 10 || code == 20 || code == 30)) continue;
      } else if (holds_no_length(entity, code)) {
        continue;
      }
      double v = 0;
      // A value that is no number keeps its text.
      if (read_double(value, v)) lines[i + 1] = fixed(v * f, 6);
    }
  }
  insert_mm_unit(lines);
  write_raw_lines(file, lines);
  return 0;
}

// The file is written back even when no version entry matched, with its line ends made CRLF.
int set_dxf_mm(const std::string& file) {
  std::vector<std::string> lines = raw_lines(file);
  insert_mm_unit(lines);
  write_raw_lines(file, lines);
  return 0;
}

}  // namespace pav
