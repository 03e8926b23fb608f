/*
 * Edits SVG files line by line, searching text instead of parsing XML, so a change takes effect
 * only where a line has the expected spelling. Most routines pass a change function to
 * rewrite_in_place, which loads the lines, applies it and saves; these functions all return true,
 * so a file that loads is saved even when nothing matched. svg_get_size reads sizes through
 * svg_parse_size, and new start tags come from svg_start_tag. Image extraction writes a separate
 * destination, and optimising passes through a temporary file before the original is replaced.
 */
#include "engine/services/svg_rewrites.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/services/base64.h"
#include "engine/services/file_utils.h"
#include "engine/services/line_file.h"
#include "engine/services/svg_optimizer.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// svg_fit_to_letter also searches for this exact text, so changing it changes which pages are
// recognised there.
constexpr std::string_view kSvgTagStart =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// Loads, changes and saves in place; a file that cannot be read is left alone, and a change
// function that returns false leaves the file untouched too.
template <typename F>
void rewrite_in_place(const std::string& file, F&& change) {
  std::optional<LineFile> f = load_line_file(file);
  if (!f) return;
  if (!change(f->lines)) return;
  save_line_file(file, *f);
}

// Replaces from `p` through the first ";" at offsets from..to after p by `with`.
bool replace_through_semicolon(std::string& line, std::size_t p, std::size_t from, std::size_t to,
                               std::string_view with) {
  // In stroke-width:0.5; the semicolon is at offset 16, inside a window of 10 to 30. The window
  // keeps the cut within one short declaration; without a semicolon there the line stays as it is.
  const std::size_t s = semicolon_in_window(line, p, from, to);
  if (s == std::string::npos) return false;
  line.replace(p, s - p + 1, with);
  return true;
}

// Under the default rounding mode ties go to the even number: 242.5 gives 242 and 243.5 gives 244.
long long round_half_even(double v) { return static_cast<long long>(std::nearbyint(v)); }

}  // namespace

// `view_box` goes in as given, without escaping, so it has to be plain numbers.
std::string svg_start_tag(int width, int height, std::string_view view_box) {
  std::string t(kSvgTagStart);
  t += " width=\"" + std::to_string(width) + "pt\" height=\"" + std::to_string(height) + "pt\" viewBox=\"";
  t += view_box;
  t += "\" version=\"1.1\">";
  return t;
}

void svg_add_background(const std::string& file, int r, int g, int b) {
  rewrite_in_place(file, [&](std::vector<std::string>& lines) {
    for (std::string& l : lines) {
      if (lower_ascii(trim_blanks(l)).starts_with("<svg")) {
        // SVG paints in document order, so a rectangle right behind the start tag lies under
        // everything else. It is appended to the tag's own line, which therefore has to hold the
        // whole start tag.
        l += "\r\n<rect width=\"100%\" height=\"100%\" fill=\"rgb(" + std::to_string(r) + "," + std::to_string(g) +
             "," + std::to_string(b) + ")\"/>";
        break;
      }
    }
    return true;
  });
}

void svg_set_stroke_width(const std::string& file, const std::string& width) {
  rewrite_in_place(file, [&](std::vector<std::string>& lines) {
    // The replacement brings its own semicolon because the cut takes the old one too.
    const std::string with = "stroke-width:" + width + ";";
    for (std::string& l : lines) {
      // Only the first stroke width of a line changes, and the mitre limit only on lines that have
      // one.
      const std::size_t p = l.find("stroke-width:");
      if (p == std::string::npos) continue;
      replace_through_semicolon(l, p, 10, 30, with);
      if (width == "1") {
        const std::size_t m = l.find("stroke-miterlimit:");
        if (m != std::string::npos) replace_through_semicolon(l, m, 10, 30, "stroke-miterlimit:1;");
      }
    }
    return true;
  });
}

void svg_make_outline(const std::string& file) {
  rewrite_in_place(file, [](std::vector<std::string>& lines) {
    for (std::string& l : lines) {
      const std::size_t p = l.find("fill:rgb");
      // A filled shape with stroke:none would vanish once its fill is gone, so it gets a thin
      // black stroke below; a shape with a stroke of its own keeps that. Where the fill could not
      // be replaced, the stroke is not touched either.
      if (p == std::string::npos || !replace_through_semicolon(l, p, 10, 30, "fill:none;")) continue;
      const std::size_t q = l.find("stroke:none");
      if (q != std::string::npos) replace_through_semicolon(l, q, 8, 30, "stroke-width:0.1;stroke:rgb(0%,0%,0%);");
    }
    return true;
  });
}

void svg_colors_to_black(const std::string& file) {
  rewrite_in_place(file, [](std::vector<std::string>& lines) {
    for (std::string& l : lines) {
      // Handles the first quoted rgb() of a line, and only with a blank after its closing quote:
      // fill="rgb(12,34,56)" d= becomes fill="rgb(0,0,0)" d=. The 6 added below is the length of
      // the text searched for here.
      const std::size_t o = l.find("=\"rgb(");
      if (o == std::string::npos) continue;
      const std::size_t c = l.find(")\" ", o);
      if (c == std::string::npos) continue;
      const std::string_view parts = std::string_view(l).substr(o + 6, c - (o + 6));
      long long v[3] = {-1, -1, -1};
      const std::size_t c1 = parts.find(',');
      const std::size_t c2 = c1 == std::string_view::npos ? c1 : parts.find(',', c1 + 1);
      if (c2 != std::string_view::npos) {
        const std::string_view t[3] = {parts.substr(0, c1), parts.substr(c1 + 1, c2 - c1 - 1), parts.substr(c2 + 1)};
        for (int i = 0; i < 3; ++i)
          if (!parse_decimal_int(t[i], v[i])) v[i] = -1;
      }
      // White is kept, so white areas do not turn black with the rest. A part that
      // parse_decimal_int refuses is set to -1, and the colour then stays as written.
      const bool readable = v[0] >= 0 && v[1] >= 0 && v[2] >= 0;
      const bool white = v[0] == 255 && v[1] == 255 && v[2] == 255;
      if (readable && !white) l = l.substr(0, o) + "=\"rgb(0,0,0" + l.substr(c);
    }
    return true;
  });
}

// Only the second line changes (the start tag as PDF-to-SVG converters write it), and only in
// files of more than two lines; shorter files are saved as they are.
void replace_in_second_line(const std::string& file, std::string_view find, std::string_view with) {
  rewrite_in_place(file, [&](std::vector<std::string>& lines) {
    if (lines.size() > 2) lines[1] = replace_all_nocase(lines[1], find, with);
    return true;
  });
}

// The number stays: 612pt becomes 612, which SVG reads as pixels of 1/96 inch, so 8.5 inches
// become 6.375. The search has no quote in it, so "pt" is removed wherever it occurs in the line.
void svg_remove_pt_units(const std::string& file) { replace_in_second_line(file, "pt", ""); }

// Only the unit changes, not the number: 210pt becomes 210mm. The quote in the search limits it to
// the ends of quoted values.
void svg_pt_to_mm(const std::string& file) { replace_in_second_line(file, "pt\"", "mm\""); }

void svg_rewrite_header(const std::string& file, int width, int height, int view_width, int view_height) {
  rewrite_in_place(file, [&](std::vector<std::string>& lines) {
    if (lines.size() <= 2) return true;
    // The first two lines are overwritten by position, whatever they hold, so the XML declaration
    // and the start tag must each fill one line there.
    lines[0] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    lines[1] = svg_start_tag(width, height, "0 0 " + std::to_string(view_width) + " " + std::to_string(view_height));
    // A white shape on the third line is emptied, not erased, so the lines after it keep their
    // positions.
    if (lines[2].find("fill:#ffffff") != std::string::npos) lines[2].clear();
    for (std::size_t i = 2; i < lines.size(); ++i) {
      std::string& l = lines[i];
      // Index 18 is where the colour starts in <path style="fill:#ff0000;stroke:none;". Its seven
      // characters replace the "none" there, giving stroke:#ff0000;. The length test has to come
      // before l[18] is read.
      if (l.find("path") == std::string::npos || l.size() <= 18 || l[18] != '#') continue;
      const std::string colour = l.substr(18, 7);
      l = replace_all(l, "none;", colour + ";");
    }
    return true;
  });
}

void svg_fit_to_letter(const std::string& file, int width, int height) {
  rewrite_in_place(file, [&](std::vector<std::string>& lines) {
    if (lines.size() <= 2) return true;
    if (width <= 0 || height <= 0) return true;  // no drawing to fit: the page stays as it is
    const std::string& t = lines[1];
    const double w = width, h = height, r = h / w;
    // This is 612/792, the shape of a US Letter page in points. The drawing is taken to lie
    // centred on the page at the largest size that fits, and the view box is cut down to that
    // area.
    constexpr double k = 0.77272727;
    const std::string tag(kSvgTagStart);
    auto view = [](long long a, long long b, long long c, long long d) {
      return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
    };
    std::string box;
    if (t.find(tag + " width=\"612pt") != std::string::npos) {
      // Upright page: a 200 x 100 drawing fills the width, g is 306 and the box is "0 243 612
      // 306". A 100 x 200 one fills the height, g is 396 and the box is "108 0 396 792".
      if (w / h > k) {
        const float g = static_cast<float>(612.0 * h / w);
        box = view(0, round_half_even((792.0 - g) / 2), 612, round_half_even(g));
      } else {
        const float g = static_cast<float>(792.0 * w / h);
        box = view(round_half_even((612.0 - g) / 2), 0, round_half_even(g), 792);
      }
    } else if (t.find(tag + " width=\"792pt") != std::string::npos) {
      // Page on its side: 200 x 100 gives g 396 and "0 108 792 396"; 100 x 200 gives g 306 and
      // "243 0 306 612".
      if (r < k) {
        const float g = static_cast<float>(792.0 * h / w);
        box = view(0, round_half_even((612.0 - g) / 2), 792, round_half_even(g));
      } else {
        const float g = static_cast<float>(612.0 * w / h);
        box = view(round_half_even((792.0 - g) / 2), 0, round_half_even(g), 612);
      }
    }
    // The box stays empty when the tag opens differently or has another width, and the old start
    // tag is then kept.
    if (!box.empty()) lines[1] = svg_start_tag(width, height, box);
    return true;
  });
}

void svg_parse_size(std::string_view line, std::string& width, std::string& height) {
  if (line.find("width=") == std::string_view::npos) return;
  std::string s(line);
  // Units are dropped without conversion, so 10mm and 10pt both give 10. The closing quote is
  // kept, as it marks the end of the value below.
  for (std::string_view unit : {"pt\"", "mm\"", "cm\"", "px\"", "in\"", "pc\""})
    s = replace_all_nocase(s, unit, "\"");
  const std::size_t pw = s.find("width=");
  const std::size_t ph = s.find("height=");
  const std::size_t ws = pw + 7;
  const std::size_t hs = ph == std::string::npos ? 7 : ph + 8;
  const std::size_t we = ws < s.size() ? s.find('"', ws) : std::string::npos;
  const std::size_t he = hs < s.size() ? s.find('"', hs) : std::string::npos;
  // Both results are set or neither; otherwise the caller's texts stay as they were.
  if (we == std::string::npos || he == std::string::npos) return;
  width = s.substr(ws, we - ws);
  height = s.substr(hs, he - hs);
}

void svg_get_size(const std::string& file, int& width, int& height) {
  // Both stay -1 when the file cannot be read or no line holds width=.
  width = -1;
  height = -1;
  const std::optional<LineFile> f = load_line_file(file);
  if (!f) return;
  for (const std::string& l : f->lines) {
    const std::string low = lower_ascii(l);
    if (low.find("width=") == std::string::npos) continue;
    std::string w, h;
    // svg_parse_size looks for lower-case names, hence the lowered line. The first line with
    // width= decides, even if its values turn out unusable.
    svg_parse_size(low, w, h);
    auto to_int = [](const std::string& t) {
      const double v = std::nearbyint(static_cast<double>(str_to_float_any(t)));
      // The limit keeps the cast within the range of int; a size beyond it becomes 0.
      return (std::isfinite(v) && std::fabs(v) < 2e9) ? static_cast<int>(v) : 0;
    };
    width = to_int(w);
    height = to_int(h);
    return;
  }
}

int svg_extract_images(const std::string& result, const std::string& destination) {
  // The outcome of the copy is not passed on: the result is 1 either way.
  svg_copy_extracting_images(result, destination);
  return 1;
}

bool svg_copy_extracting_images(const std::string& result, const std::string& destination) {
  const auto plain_copy = [&] {
    try {
      platform::AtomicFile out(destination);
      // copy_from and commit both give a value that tests true on failure, hence the negations.
      return out.ok() && !out.copy_from(result) && !out.commit();
    } catch (...) {
      return false;
    }
  };
  const std::optional<LineFile> in = load_line_file(result);
  if (!in || destination.size() < 4) return plain_copy();
  // The last four characters are taken as the extension: out.svg leads to out_image_1.png beside
  // it.
  const std::string base = destination.substr(0, destination.size() - 4);
  LineFile out = lines_like(*in);
  out.lines.reserve(in->lines.size());
  int counter = 0;
  for (const std::string& l : in->lines) {
    const std::string low = lower_ascii(l);
    // Lowering ASCII letters keeps the length, so offsets found in `low` are valid in `l`.
    const std::size_t h = low.find("xlink:href=\"data:image");
    if (h == std::string::npos) {
      out.lines.push_back(l);
      continue;
    }
    std::string ext = ".png";
    for (auto [mime, e] : {std::pair{"data:image/jpeg;base64,", ".jpg"}, {"data:image/gif;base64,", ".gif"},
                           {"data:image/bmp;base64,", ".bmp"}, {"data:image/emf;base64,", ".emf"}})
      if (low.find(mime) != std::string::npos) ext = e;
    // The Base64 text runs from behind the first comma to the closing quote. If either is missing
    // on this line, the line is copied unchanged.
    const std::size_t comma = l.find(',', h);
    const std::size_t quote = comma == std::string::npos ? comma : l.find('"', comma + 1);
    if (quote == std::string::npos) {
      out.lines.push_back(l);
      continue;
    }
    const std::string image = base + "_image_" + std::to_string(counter + 1) + ext;
    if (!save_base64_to_file(std::string_view(l).substr(comma + 1, quote - comma - 1), image)) {
      out.lines.push_back(l);  // not Base64: the image stays embedded rather than linking nothing
      continue;
    }
    // Counted only after a successful save, so the image numbers have no gaps.
    ++counter;
    const std::size_t d = low.find("data:image");
    // The link holds the bare file name, so it keeps working when the SVG and its images are moved
    // together.
    out.lines.push_back(l.substr(0, d) + fs::path(image).filename().string() + l.substr(quote));
  }
  // With nothing extracted the source is copied as bytes instead of being rebuilt from its lines.
  if (counter == 0) return plain_copy();
  return save_line_file(destination, out);
}

int svg_optimize_file(const std::string& file) {
  if (!exists_file(file)) return 0;
  // Optimised beside the temporary files first: a failed rewrite leaves the file as it was.
  ScopedFile optimised(make_temp_name() + ".svg");
  try {
    TSVGOptimizer(0).OptimizeFile(file, optimised.path());
  } catch (const std::exception&) {
    return 0;
  }
  if (!exists_file(optimised.path())) return 0;
  try {
    // Text without an svg element comes back empty: it is no drawing to replace.
    const std::string text = platform::read_file_bytes(optimised.path());
    if (text.find("<svg") == std::string::npos) return 0;
    platform::write_file_atomic(file, text);
  } catch (const std::exception&) {
    return 0;
  }
  // 1 means that the file was written, not that it shrank: a drawing which the optimiser returns
  // unchanged also ends here.
  return 1;
}

}  // namespace pav
