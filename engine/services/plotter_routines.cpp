/*
 * Produces and amends HPGL plot files as lists of text lines, and recognises CAD pattern files. A
 * bitmap becomes vertical pen strokes appended to an existing plot, a cutter job that starts with
 * "start_plot" is translated command by command, and corner marks are inserted into a finished
 * plot. Each of these loads its text with load_line_file, builds a new LineFile and saves it in
 * one go at the end. The converters that rely on outside programs only pass their command to
 * run_and_wait.
 */
#include "engine/services/plotter_routines.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/services/line_file.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/crop.h"
#include "imagecore/proc/resample.h"

namespace pav {

namespace {

std::string xy(long long x, long long y) { return std::to_string(x) + "," + std::to_string(y); }

}  // namespace

// Appends the image to the plot, or starts a new one when the file cannot be loaded. The result is
// 1 on every path, so it carries no information.
int bitmap_to_hpgl_lines(const std::string& hpgl_file, const std::string& image_file) {
  try {
    std::optional<LineFile> hpgl = load_line_file(hpgl_file);
    LineFile out = hpgl ? *hpgl : LineFile{};
    out.encoding = platform::TextEncoding::Utf8;  // written as ASCII
    auto image = std::make_unique<TPxBitmap>();
    TImageIO io(image.get());
    io.LoadFromFileAuto(image_file);
    if (io.Aborting() || image->GetWidth() <= 0 || image->GetHeight() <= 0) return 1;
    const int dpi = io.Params().DpiX();
    if (dpi <= 0) return 1;
    // Cropping comes before the size is read, so the plot is scaled to the part that remains.
    PxAutoCropWithColor(image.get(), 10, clWhite, true);
    const long long w = image->GetWidth(), h = image->GetHeight();
    if (w <= 0 || h <= 0) return 1;
    // HPGL has 40 plotter units to the millimetre, and the width is first rounded to whole
    // millimetres. 600 x 300 pixels at 300 dpi are 50.8 mm wide, rounded to 51, which gives 2040 x
    // 1020 units. An image under half a millimetre wide comes out as 0 and is refused below.
    const long long nw = 40 * std::llround(std::nearbyint(static_cast<double>(w) * 25.4 / dpi));
    const long long nh = std::llround(std::nearbyint(static_cast<double>(nw * h) / static_cast<double>(w)));
    // One pixel becomes one plotter unit: the plot must pass the image size gate.
    if (nw <= 0 || nh <= 0 || !PxCheckImageSize(nw, nh, 24)) return 1;
    PxResample(image.get(), static_cast<int>(nw), static_cast<int>(nh), rfTriangle, true);
    auto bw = TPxBitmap::CreateSized(image->GetWidth(), image->GetHeight(), px1g);
    if (!bw || bw->IsEmpty()) return 1;
    PxConvert24ToBWThresholdInto(image.get(), bw.get(), 128, nullptr);
    // The 24-bit image is no longer needed and can be large, so it is freed before the lines are
    // collected.
    image.reset();
    // The resample fits the image into nw x nh and may come out a pixel smaller: only the
    // resampled pixels are walked.
    const int rw = bw->GetWidth(), rh = bw->GetHeight();
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(rh));
    for (int y = 0; y < rh; ++y) rows[static_cast<std::size_t>(y)] = bw->GetScanLine(y);
    for (int x = 0; x < rw; ++x) {
      // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1. A cleared bit is
      // dark.
      const int byte = x >> 3, bit = 7 - (x & 7);
      bool run = false;
      for (int y = 0; y < rh; ++y) {
        const bool dark = ((rows[static_cast<std::size_t>(y)][byte] >> bit) & 1) == 0;
        if (dark && !run) {
          // Image rows count downwards and plotter units upwards, hence the flip. With nh = 100,
          // dark rows 10 to 19 in column 3 give PU3,89 and then PD3,79, the stroke ending at the
          // first light row.
          out.lines.push_back("PU" + xy(x, nh - 1 - y));
          run = true;
        } else if (!dark && run) {
          out.lines.push_back("PD" + xy(x, nh - 1 - y));
          run = false;
        }
      }
      // A run that reaches the last row has no light pixel to end it, so it is closed at the
      // bottom edge.
      if (run) out.lines.push_back("PD" + xy(x, 0));
    }
    out.lines.push_back("PU");
    save_line_file(hpgl_file, out);
  } catch (...) {
    // The caller judges by the file, which a failed append leaves as it was (it is written whole).
  }
  return 1;
}

// Plots a dot 50 units outside each of two opposite corners of the IP frame, just ahead of the
// first line with a PU from there on. "IP0,0,1000,800;" gives dots at -50,-50 and 1050,850. A file
// that cannot be loaded is left alone.
void hpgl_add_corner_marks(const std::string& hpgl_file) {
  const std::optional<LineFile> in = load_line_file(hpgl_file);
  if (!in) return;
  LineFile out = lines_like(*in);
  out.lines.reserve(in->lines.size() + 2);
  std::string corner;
  for (const std::string& line : in->lines) {
    const std::string low = lower_ascii(line);
    const std::size_t a = low.find("ip0,0");
    const std::size_t semi = low.find(';');
    // The first semicolon of the line must follow the IP command, so an IP behind another finished
    // command is not noticed.
    if (a != std::string::npos && semi != std::string::npos && semi > a) {
      // A new IP replaces a pending corner even when its numbers turn out to be unusable.
      corner.clear();
      // The length is guarded because the subtraction is unsigned and would wrap when the
      // semicolon directly follows "ip0,0".
      const std::string window = low.substr(a + 6, semi > a + 6 ? semi - a - 6 : 0);
      const std::size_t comma = window.find(',');
      long long w = 0, h = 0;
      if (low.size() > a + 5 && low[a + 5] == ',' && comma != std::string::npos &&
          parse_decimal_int(window.substr(0, comma), w) && parse_decimal_int(window.substr(comma + 1), h) &&
          std::llabs(w) < 1000000000 && std::llabs(h) < 1000000000)
        corner = xy(w + 50, h + 50);
    }
    if (low.find("pu") != std::string::npos && !corner.empty()) {
      out.lines.push_back("PU-50,-50;PD-50,-50;");
      out.lines.push_back("PU" + corner + ";PD" + corner + ";");
      // Cleared so that later PU lines get no marks until another IP appears.
      corner.clear();
    }
    out.lines.push_back(line);
  }
  save_line_file(hpgl_file, out);
}

// Pen number and pen position carry over from line to line, so the order of the input lines
// decides how each move is written. The result is 1 whether or not a file was written.
int uc_to_hpgl(const std::string& source, const std::string& destination) {
  const std::optional<LineFile> in = load_line_file(source);
  if (!in || in->lines.size() <= 1 || lower_ascii(in->lines[0]) != "start_plot") return 1;
  LineFile out = lines_like(*in, {"IN", "PU", "PA", "LT"});
  out.encoding = platform::TextEncoding::Utf8;
  std::string pen;
  bool down = false;
  auto select_pen = [&](const std::string& p) {
    if (p == pen) return;
    pen = p;
    long long n = 0;
    // Pens shift up by one: pen 0 becomes SP1, since SP0 in HPGL means no pen. A pen name that is
    // not a number is remembered but writes no command.
    if (parse_decimal_int(p, n) && n >= -1000000 && n < 1000000) out.lines.push_back("SP" + std::to_string(n + 1) + ";");
  };
  for (std::size_t i = 1; i < in->lines.size(); ++i) {
    std::string l = lower_ascii(in->lines[i]);
    if (const std::size_t k = l.find(" pendown"); k != std::string::npos) {
      l.resize(k);
      down = true;
      select_pen(l);
    }
    if (const std::size_t k = l.find(" penup"); k != std::string::npos) {
      l.resize(k);
      down = false;
      select_pen(l);
    }
    // A move draws or travels according to the last pen command: "100 200 acut" with the pen down
    // becomes PD406,813. Coordinates that do not parse or are too large go out unscaled, with only
    // their first blank turned into a comma.
    if (const std::size_t k = l.find(" acut"); k != std::string::npos) {
      std::string pair = l.substr(0, k);
      const std::size_t blank = pair.find(' ');
      if (blank != std::string::npos) pair[blank] = ',';
      const std::size_t comma = pair.find(',');
      long long x = 0, y = 0;
      if (comma != std::string::npos && parse_decimal_int(pair.substr(0, comma), x) &&
          parse_decimal_int(pair.substr(comma + 1), y) && std::llabs(x) < 1000000000 && std::llabs(y) < 1000000000) {
        // The float value lies slightly above 4.064, which shows on large coordinates: 10000000
        // becomes 40640001. A double constant would change such output.
        const float f = 4.064f;
        pair = xy(std::llround(std::nearbyint(x * static_cast<double>(f))),
                  std::llround(std::nearbyint(y * static_cast<double>(f))));
      }
      out.lines.push_back((down ? "PD" : "PU") + pair + ";");
    }
  }
  save_line_file(destination, out);
  return 1;
}

std::string missing_converter_text(const std::string& format, const std::string& tool) {
  return format + " conversion needs " + tool + ", which is not available on this system";
}

namespace {

// These converters have no build on this system: the run reports the missing tool the way
// every absent outside program does, and nothing is written.
void unavailable_converter(const char* program, const std::string& source, const std::string& destination) {
  run_and_wait(ToolCommand{program, {source, destination}});
}

}  // namespace

void cut_to_plt(const std::string& s, const std::string& d) { unavailable_converter("utl\\openc\\CutToPlt.exe", s, d); }
void pat_to_bmp(const std::string& s, const std::string& d) { unavailable_converter("utl\\openc\\pat2dxf.exe", s, d); }
void pat_to_dxf(const std::string& s, const std::string& d) { unavailable_converter("utl\\openc\\pat2dxf.exe", s, d); }
void ldraw_to_stl(const std::string& s, const std::string& d) {
  unavailable_converter("utl\\openc\\LDrawConverter.exe", s, d);
}
void mesh_to_stl(const std::string& s, const std::string& d) {
  unavailable_converter("utl\\openc\\stormworks_mesh_converter.exe", s, d);
}

// One line whose first character after trimming is an asterisk is enough, such as "*BRICK, wall".
// Lines of 1024 characters or more are skipped, and a file that cannot be loaded is no pattern.
bool pat_is_cad_pattern(const std::string& file) {
  const std::optional<LineFile> f = load_line_file(file);
  if (!f) return false;
  for (const std::string& l : f->lines) {
    if (l.size() >= 1024) continue;
    const std::string_view t = trim_blanks(l);
    if (t.size() < 1024 && !t.empty() && t.front() == '*') return true;
  }
  return false;
}

}  // namespace pav
