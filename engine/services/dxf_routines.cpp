/*
 * Reads and edits ASCII DXF drawings as plain lists of lines, without a model of the drawing. The
 * size routines take extents and units from the header and turn to the entities when the header
 * leaves a side at 0. The layer routines start at a line LAYER and compare group codes with their
 * padding. The editing routines replace single value lines, so codes and values stay paired, and
 * then save the whole list.
 */
#include "engine/services/dxf_routines.h"

#include <cmath>
#include <optional>

#include "engine/services/gdal_vector.h"
#include "engine/services/line_file.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace {

// The millimetres of one drawing unit; 0 for codes that are not supported.
double mm_per_unit(int units) {
  switch (units) {
    case 0: return 1;  // unitless drawings count as millimetres
    case 1: return 25.4;
    case 2: return 304.8;
    case 4: return 1;
    case 5: return 10;
    case 6: return 1000;
    default: return 0;
  }
}

// nearbyint does the rounding, in the default mode with halves to even: 2.5 gives 2 and 3.5 gives
// 4. llround only converts, and values it could not hold give 0.
long long round_even(double v) { return std::isfinite(v) && std::fabs(v) < 9e18 ? std::llround(std::nearbyint(v)) : 0; }

}  // namespace

void dxf_read_extents(const std::string& file, float& width, float& height, int& units) {
  // 0 is a real code, so a header without units needs a value of its own; mm_per_unit does not
  // support -99.
  units = -99;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  width = height = 0;
  const std::optional<LineFile> f = load_line_file(file);
  if (f) {
    const std::vector<std::string>& lines = f->lines;
    std::size_t i = 0;
    auto next = [&](std::string_view& s) {
      if (i >= lines.size()) return false;
      s = lines[i++];
      return true;
    };
    auto key = [](std::string_view s) { return upper_ascii(trim_blanks(s)); };
    // Reads "10"/value, then "20"/value after a $EXTMIN or $EXTMAX line.
    auto point = [&](std::string_view& s, float& x, float& y) {
      if (!next(s)) return;
      if (trim_blanks(s) == "10") {
        if (!next(s)) return;
        x = str_to_float_any(trim_blanks(s));
      }
      if (!next(s)) return;
      if (trim_blanks(s) == "20") {
        if (!next(s)) return;
        y = str_to_float_any(trim_blanks(s));
      }
    };
    std::string_view s;
    for (int pass = 0; pass < 2000 && next(s); ++pass) {
      if (key(s) == "$EXTMIN") point(s, min_x, min_y);
      // point moves s on, so after a $EXTMIN this test and the next look at the last line it read.
      if (key(s) == "$EXTMAX") point(s, max_x, max_y);
      if (key(s) == "$INSUNITS") {
        if (next(s) && trim_blanks(s) == "70" && next(s)) {
          long long u = 0;
          if (parse_decimal_int(trim_blanks(s), u) && u >= -1000000 && u <= 1000000) units = static_cast<int>(u);
        }
        // The scan ends here even when the value could not be read; extents count only when they
        // stand before $INSUNITS.
        break;
      }
    }
  }
  width = max_x - min_x;
  height = max_y - min_y;
  // Written as a negation so that NaN becomes 0 too.
  if (!(width >= 0)) width = 0;
  if (!(height >= 0)) height = 0;
}

void dxf_drawing_size(const std::string& file, int& width, int& height, std::string& size_text, float factor,
                      int units_choice) {
  size_text.clear();
  width = height = -1;
  float w = 0, h = 0;
  int units = -99;
  dxf_read_extents(file, w, h, units);
  if (w == 0 || h == 0) {
    // No header extents: the entities' own extent tells the size.
    if (const std::optional<VectorExtent> e = dxf_entities_extent(file)) {
      w = static_cast<float>(e->max_x - e->min_x);
      h = static_cast<float>(e->max_y - e->min_y);
      if (!(w >= 0)) w = 0;
      if (!(h >= 0)) h = 0;
      // A file of entities alone (no header, as small exporters write) names no units: it is
      // unitless, as a drawing whose header says 0.
      if (units == -99) units = 0;
    }
  }
  // Maps units_choice to $INSUNITS codes: choice 3, feet, gives code 2 and so 304.8 mm. Slot 0 is
  // not read.
  static constexpr int kChoiceUnits[] = {0, 4, 1, 2, 6, 5};
  if (units_choice >= 1 && units_choice <= 5) units = kChoiceUnits[units_choice];
  // The factor 10000 keeps four decimals in the whole numbers of size_text. A width of 10 inches
  // at factor 1 gives 100000 here and 100000 * 25.4 / 10000 = 254 mm below.
  const float a = static_cast<float>(static_cast<double>(w) * 10000 * factor);
  const float b = static_cast<float>(static_cast<double>(h) * 10000 * factor);
  const double k = mm_per_unit(units);
  if (k == 0) return;
  const long long mw = round_even(static_cast<double>(a) * k / 10000);
  const long long mh = round_even(static_cast<double>(b) * k / 10000);
  if (mw > 2000000000 || mh > 2000000000) return;  // not a size any page can take
  width = static_cast<int>(mw);
  height = static_cast<int>(mh);
  // A side that rounds to 0 mm leaves the text empty, although width and height are set.
  if (width != 0 && height != 0) size_text = std::to_string(round_even(a)) + " " + std::to_string(round_even(b));
}

void dxf_list_layers(const std::string& file, std::vector<std::string>& names) {
  names.clear();
  const std::optional<LineFile> f = load_line_file(file);
  if (!f) return;
  bool inside = false;
  const std::vector<std::string>& lines = f->lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    if (s == "LAYER") inside = true;
    if (!inside) continue;
    // The name is stepped over as it is read, so a layer called ENDTAB does not end the table. The
    // table's own name LAYER is not listed, because inside is still false at the code before it.
    if (s == "  2" && i + 1 < lines.size()) names.push_back(lines[++i]);
    else if (s == "ENDTAB") break;
  }
}

int dxf_show_only_layer(const std::string& source, const std::string& destination, const std::string& layer) {
  std::optional<LineFile> f = load_line_file(source);
  if (!f) return 1;
  std::vector<std::string>& lines = f->lines;
  bool inside = false, done = false;
  std::string current;
  const std::string wanted = lower_ascii(layer);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    if (s == "LAYER") {
      inside = true;
    } else if (inside && s == "  2" && i + 1 < lines.size()) {
      current = std::string(trim_blanks(lines[++i]));
    } else if (inside && !done && !current.empty() && s == " 62" && i + 1 < lines.size()) {
      std::string& value = lines[++i];
      long long colour = -1;
      if (!parse_decimal_int(trim_blanks(value), colour) || colour < -32768 || colour > 32767) colour = -1;
      // A negative colour means the layer is off. Taking the absolute value first makes the result
      // independent of the old state: -7 becomes 7 for the wanted layer and stays -7 for another.
      // An unreadable colour counts as 1.
      colour = std::llabs(colour);
      value = std::to_string(lower_ascii(current) == wanted ? colour : -colour);
    } else if (inside && s == "ENDTAB") {
      done = true;
    }
  }
  return save_line_file(destination, *f) ? 0 : 1;
}

bool dxf_set_unitless(const std::string& file) {
  std::optional<LineFile> f = load_line_file(file);
  if (!f) return false;
  std::vector<std::string>& lines = f->lines;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    // Only the first section is searched; without $INSUNITS there the file is not written.
    if (upper_ascii(trim_blanks(lines[i])) == "ENDSEC") return false;
    if (upper_ascii(trim_blanks(lines[i])) == "$INSUNITS" && trim_blanks(lines[i + 1]) == "70") {
      lines[i + 2] = "0";
      return save_line_file(file, *f);
    }
  }
  return false;
}

}  // namespace pav
