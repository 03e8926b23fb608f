#include "engine/direct/hpgl_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace pav {

namespace {

constexpr char kEsc = 27;
constexpr double kUnitsPerCm = 400;  // 40 plotter units a millimetre
// A plot of more vertices than this is refused before it fills the memory.
constexpr std::size_t kMaxVertices = 20'000'000;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// Plotters without their own P1 and P2 take the corners of the largest sheet: line patterns and
// hatch spacings are parts of the diagonal between them.
constexpr double kSheetDiagonal = 58198.6;  // hypot(47520, 33600)
// A dot of a line pattern: a stroke this long, so that it shows whatever the pen.
constexpr double kDotLength = 10;

// The patterns of LT 1-8, as percentages of the pattern length: dash, gap, dash, gap ...
const std::vector<double>& line_pattern(int type) {
  static const std::vector<double> patterns[] = {{0, 100},         {50, 50},         {70, 30},
                                                 {80, 10, 0, 10}, {70, 10, 10, 10}, {50, 10, 10, 10, 10, 10},
                                                 {70, 10, 0, 10, 0, 10}, {50, 10, 0, 10, 10, 10, 0, 10}};
  return patterns[std::clamp(std::abs(type), 1, 8) - 1];
}

// The command stream: two-letter mnemonics, their numbers, label texts.
class Stream {
 public:
  explicit Stream(std::string_view t) : t_(t) {}

  // The next mnemonic in upper case; false at the end. Separators, stray bytes and escape
  // sequences of the plotter's device control are passed over.
  bool next(std::string& mnemonic) {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == kEsc) {
        skip_escape();
        continue;
      }
      if (is_letter(c) && i_ + 1 < t_.size() && is_letter(t_[i_ + 1])) {
        mnemonic = {upper(c), upper(t_[i_ + 1])};
        i_ += 2;
        return true;
      }
      ++i_;
    }
    return false;
  }

  // The numbers up to the command's end (";" or the next letter). Throws when one does not read.
  std::vector<double> numbers(const std::string& mnemonic) {
    std::vector<double> v;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ';') {
        ++i_;
        break;
      }
      if (is_blank(c)) {
        ++i_;
        continue;
      }
      if (!is_number_char(c)) break;
      std::size_t j = i_ + 1;
      while (j < t_.size() && ((t_[j] >= '0' && t_[j] <= '9') || t_[j] == '.')) ++j;
      std::string_view n = t_.substr(i_, j - i_);
      if (!n.empty() && n.front() == '+') n.remove_prefix(1);
      double d = 0;
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), d, std::chars_format::fixed);
      if (ec != std::errc() || end != n.data() + n.size() || !std::isfinite(d) || std::fabs(d) > 1e12)
        throw std::runtime_error("the HPGL command " + mnemonic + " has a number that does not read: \"" +
                                 std::string(t_.substr(i_, j - i_)) + "\"");
      v.push_back(d);
      i_ = j;
    }
    return v;
  }

  // A label's text up to its terminator, which is taken too.
  std::string label(char terminator) {
    const std::size_t end = t_.find(terminator, i_);
    std::string text(t_.substr(i_, end == std::string_view::npos ? std::string_view::npos : end - i_));
    i_ = end == std::string_view::npos ? t_.size() : end + 1;
    return text;
  }

  // DT: the character after the mnemonic is the new terminator; ";" alone restores ETX.
  char terminator() {
    if (i_ >= t_.size() || t_[i_] == ';') {
      if (i_ < t_.size()) ++i_;
      return '\x03';
    }
    const char c = t_[i_++];
    numbers("DT");  // the mode, and the closing ";"
    return c;
  }

  void skip_to_semicolon() {
    const std::size_t end = t_.find(';', i_);
    i_ = end == std::string_view::npos ? t_.size() : end + 1;
  }

  // A comment's quoted text, or the rest of the command.
  void skip_text() {
    while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
    if (i_ < t_.size() && t_[i_] == '"') {
      const std::size_t end = t_.find('"', i_ + 1);
      i_ = end == std::string_view::npos ? t_.size() : end + 1;
    }
    while (i_ < t_.size() && t_[i_] != ';' && !is_letter(t_[i_])) ++i_;
    if (i_ < t_.size() && t_[i_] == ';') ++i_;
  }

 private:
  void skip_escape() {
    ++i_;
    if (i_ >= t_.size()) return;
    const char kind = t_[i_++];
    if (kind == '.') {
      // Device control: ESC . letter, its parameters up to ":" where it has any.
      if (i_ < t_.size()) ++i_;
      const std::size_t colon = t_.find(':', i_);
      if (colon != std::string_view::npos && colon - i_ < 64) {
        bool params = true;
        for (std::size_t k = i_; k < colon; ++k)
          if (!(is_number_char(t_[k]) || t_[k] == ';' || is_blank(t_[k]))) params = false;
        if (params) i_ = colon + 1;
      }
    } else if (kind == '%') {
      // Printer-language switches: ESC % digits A or B.
      while (i_ < t_.size() && (is_number_char(t_[i_]))) ++i_;
      if (i_ < t_.size()) ++i_;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// The plotter's state between commands.
struct Plotter {
  THpglPlot plot;
  THpglPoint pos;
  bool down = false, absolute = true;
  int pen = 1;
  std::map<int, double> widths;
  std::map<int, int> colours;
  // Input scaling: user units to plotter units.
  bool have_p = false, scaled = false;
  double p1x = 0, p1y = 0, p2x = 0, p2y = 0;
  double sx = 1, sy = 1, ox = 0, oy = 0, ux = 0, uy = 0;
  double chord = 5;  // degrees
  char terminator = '\x03';
  double char_w = 0.187 * kUnitsPerCm, char_h = 0.269 * kUnitsPerCm, direction = 0;
  int origin = 1;
  std::size_t vertices = 0;
  // Polygon mode (PM): the moves build rings in a buffer instead of drawing; FP fills them,
  // EP draws their edges.
  bool in_polygon = false;
  std::vector<std::vector<THpglPoint>> rings;
  // The input window (IW): what lies outside it is not drawn.
  bool windowed = false;
  double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
  // Line type (LT): 0 solid; 1-8 fixed patterns carried on along the pen's path, -1 to -8 the
  // same fitted to each line; `dots` dots at the ends of every line. `phase` is how far into
  // the pattern the path is.
  int line_type = 0, saved_type = 0;
  bool dots = false, saved_dots = false;
  double pattern_len = 0, saved_len = 0, phase = 0;
  // Fill type (FT): 1 and 2 solid, 3 parallel hatch lines, 4 crossed ones; spacing in plotter
  // units (0: a hundredth of the diagonal), angle in degrees.
  int fill_type = 1;
  double hatch_space[2] = {0, 0}, hatch_angle[2] = {0, 0};  // of FT3 and FT4, each kept apart
  std::vector<std::string> noted;

  void note(const std::string& mnemonic, const std::string& what) {
    if (std::find(noted.begin(), noted.end(), mnemonic) != noted.end()) return;
    noted.push_back(mnemonic);
    plot.notes.push_back("the HPGL command " + mnemonic + " (" + what + ") is not drawn here and was passed over");
  }

  double diagonal() const {
    const double d = std::hypot(p2x - p1x, p2y - p1y);
    return have_p && d > 0 ? d : kSheetDiagonal;
  }

  void defaults() {
    line_type = saved_type = 0;
    dots = saved_dots = false;
    pattern_len = saved_len = phase = 0;
    fill_type = 1;
    hatch_space[0] = hatch_space[1] = hatch_angle[0] = hatch_angle[1] = 0;
    down = false;
    absolute = true;
    scaled = false;
    widths.clear();
    colours.clear();
    chord = 5;
    terminator = '\x03';
    char_w = 0.187 * kUnitsPerCm;
    char_h = 0.269 * kUnitsPerCm;
    direction = 0;
    origin = 1;
  }

  THpglPoint user_to_plot(double x, double y) const {
    if (!scaled) return {x, y};
    return {ox + (x - ux) * sx, oy + (y - uy) * sy};
  }
  THpglPoint target(double x, double y) const {
    if (absolute) return user_to_plot(x, y);
    return {pos.x + x * (scaled ? sx : 1), pos.y + y * (scaled ? sy : 1)};
  }
  double length(double v) const { return v * (scaled ? std::fabs(sx) : 1); }

  THpglItem item(THpglKind k) const {
    THpglItem it;
    it.kind = k;
    it.pen = pen;
    const auto w = widths.find(pen);
    if (w != widths.end()) it.width_mm = w->second;
    const auto c = colours.find(pen);
    if (c != colours.end()) it.colour = c->second;
    return it;
  }

  void count(std::size_t n) {
    vertices += n;
    if (vertices > kMaxVertices) throw std::runtime_error("the plot holds more than 20 million points");
  }

  // The path item of the pen as it is now: the last item, or a new one.
  THpglItem& current_path() {
    THpglItem* path = plot.items.empty() ? nullptr : &plot.items.back();
    const THpglItem want = item(THpglKind::path);
    if (!path || path->kind != THpglKind::path || path->pen != pen || path->width_mm != want.width_mm ||
        path->colour != want.colour) {
      plot.items.push_back(want);
      path = &plot.items.back();
    }
    return *path;
  }

  // The part of the line a-b inside the window (Liang-Barsky); false when none is.
  bool clip(THpglPoint& a, THpglPoint& b) const {
    if (!windowed) return true;
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - wx0, wx1 - a.x, a.y - wy0, wy1 - a.y};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        if (q[i] < 0) return false;
        continue;
      }
      const double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 > t1) return false;
    }
    const THpglPoint from = a;
    a = {from.x + t0 * dx, from.y + t0 * dy};
    b = {from.x + t1 * dx, from.y + t1 * dy};
    return true;
  }

  // A drawn stroke from a to b, inside the window.
  void stroke(THpglPoint a, THpglPoint b) {
    if (!clip(a, b)) return;
    count(2);
    THpglItem& path = current_path();
    if (path.steps.empty() || !(path.steps.back().p == a)) path.steps.push_back({false, a});
    path.steps.push_back({true, b});
  }

  void dot(THpglPoint at, double ux, double uy) {
    stroke({at.x - ux * kDotLength / 2, at.y - uy * kDotLength / 2}, {at.x + ux * kDotLength / 2, at.y + uy * kDotLength / 2});
  }

  // A line a-b in the line type: its dashes and dots, or the whole line.
  void line(THpglPoint a, THpglPoint b) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double ux = len > 0 ? (b.x - a.x) / len : 1, uy = len > 0 ? (b.y - a.y) / len : 0;
    if (dots) {
      dot(a, ux, uy);
      dot(b, ux, uy);
      return;
    }
    if (line_type == 0 || len == 0) {
      stroke(a, b);
      return;
    }
    const std::vector<double>& pat = line_pattern(line_type);
    double period = pattern_len > 0 ? pattern_len : 0.04 * diagonal();
    double at = phase;
    if (line_type < 0) {
      // Adaptive: a whole number of patterns on each line, which begins half way into a dash.
      period = len / std::max(1.0, std::round(len / period));
      at = pat[0] / 100 * period / 2;
    }
    if (period < 1) period = 1;
    // Where the walk starts inside the pattern.
    at = std::fmod(at, period);
    std::size_t k = 0;
    double into = at;
    while (into > pat[k] / 100 * period && k + 1 < pat.size()) into -= pat[k++] / 100 * period;
    double t = 0;
    // A line of a million dashes is drawn whole: the pattern would hide nothing at that scale.
    if (len / period > 1e6) {
      stroke(a, b);
      return;
    }
    while (t < len) {
      const double element = pat[k] / 100 * period;
      const double end = std::min(len, t + element - into);
      if (k % 2 == 0) {
        if (element == 0) dot({a.x + ux * t, a.y + uy * t}, ux, uy);
        else if (end > t) stroke({a.x + ux * t, a.y + uy * t}, {a.x + ux * end, a.y + uy * end});
      }
      if (t + element - into > len) {
        into += len - t;
        break;
      }
      t = end;
      into = 0;
      k = (k + 1) % pat.size();
    }
    // The pattern goes on where this line ended.
    double done = 0;
    for (std::size_t j = 0; j < k; ++j) done += pat[j] / 100 * period;
    phase = line_type > 0 ? done + into : 0;
  }

  // A step of the pen; with no pen selected it only moves.
  void step(bool pen_down, THpglPoint p) {
    count(1);
    const bool drawn = pen_down && pen != 0;
    if (drawn) {
      line(pos, p);
      // A line that ends in a gap, or outside the window: the pen still went there.
      THpglItem& path = current_path();
      if (path.steps.empty() || !(path.steps.back().p == p)) path.steps.push_back({false, p});
    } else {
      current_path().steps.push_back({false, p});
      phase = 0;
    }
    pos = p;
  }

  // The points of an arc around c from the angle a0 (radians) through `sweep` degrees.
  std::vector<THpglPoint> arc(THpglPoint c, double r, double a0, double sweep, double chord_deg) const {
    const double step = chord_deg > 0.5 && chord_deg <= 180 ? chord_deg : 5;
    const int n = std::max(1, int(std::ceil(std::fabs(sweep) / step)));
    std::vector<THpglPoint> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int k = 0; k <= n; ++k) {
      const double a = a0 + sweep * std::numbers::pi / 180 * k / n;
      pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
  }

  // A move of the pen as it stands: drawn, or in polygon mode a step of the rings.
  void move(THpglPoint p) {
    if (in_polygon) polygon_step(down, p);
    else step(down, p);
  }

  // A move in polygon mode: pen up starts a ring, pen down extends the current one.
  void polygon_step(bool pen_down, THpglPoint p) {
    count(1);
    if (!pen_down || rings.empty()) rings.push_back({p});
    else rings.back().push_back(p);
    pos = p;
  }

  void polygon_mode(int how) {
    if (how == 0) {
      in_polygon = true;
      rings.assign(1, {pos});
    } else if (!in_polygon) {
      throw std::runtime_error("the HPGL command PM" + std::to_string(how) + " comes outside polygon mode");
    } else if (how == 1) {
      rings.push_back({pos});
    } else {
      in_polygon = false;
    }
  }

  // The buffered rings with more than one point, each closed.
  std::vector<std::vector<THpglPoint>> closed_rings() const {
    std::vector<std::vector<THpglPoint>> out;
    for (const auto& r : rings) {
      if (r.size() < 2) continue;
      out.push_back(r);
      if (!(r.front() == r.back())) out.back().push_back(r.front());
    }
    return out;
  }

  void fill_polygon() { fill(closed_rings()); }

  void edge_polygon() {
    for (auto& r : closed_rings()) shape(THpglKind::outline, std::move(r));
  }

  // A ring cut to the window (Sutherland-Hodgman, one window edge after another).
  std::vector<THpglPoint> clip_ring(std::vector<THpglPoint> ring) const {
    auto cut = [&](auto inside, auto cross) {
      std::vector<THpglPoint> out;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const THpglPoint& a = ring[i];
        const THpglPoint& b = ring[(i + 1) % ring.size()];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) out.push_back(cross(a, b));
      }
      ring = std::move(out);
    };
    auto at_x = [](double x) {
      return [x](const THpglPoint& a, const THpglPoint& b) {
        return THpglPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
      };
    };
    auto at_y = [](double y) {
      return [y](const THpglPoint& a, const THpglPoint& b) {
        return THpglPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
      };
    };
    cut([&](const THpglPoint& p) { return p.x >= wx0; }, at_x(wx0));
    cut([&](const THpglPoint& p) { return p.x <= wx1; }, at_x(wx1));
    cut([&](const THpglPoint& p) { return p.y >= wy0; }, at_y(wy0));
    cut([&](const THpglPoint& p) { return p.y <= wy1; }, at_y(wy1));
    if (ring.size() >= 3) ring.push_back(ring.front());
    else ring.clear();
    return ring;
  }

  // Hatch lines at `angle` degrees, `space` apart through the plot's origin, inside the rings
  // (even-odd).
  void hatch(const std::vector<std::vector<THpglPoint>>& rs, double angle, double space) {
    const double a = angle * std::numbers::pi / 180, ux = std::cos(a), uy = std::sin(a);
    // Across the lines: n = (-uy, ux); a hatch line holds the points whose n-coordinate is k * space.
    double lo = 1e300, hi = -1e300;
    for (const auto& r : rs)
      for (const THpglPoint& p : r) {
        const double v = -uy * p.x + ux * p.y;
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
    if (!(hi > lo)) return;
    if ((hi - lo) / space > 1e6) space = (hi - lo) / 1e6;
    count(std::size_t((hi - lo) / space));
    for (double k = std::ceil(lo / space); k * space <= hi; ++k) {
      const double v = k * space;
      std::vector<double> cuts;  // positions along the line where it crosses an edge
      for (const auto& r : rs)
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
          const double va = -uy * r[i].x + ux * r[i].y, vb = -uy * r[i + 1].x + ux * r[i + 1].y;
          if ((va <= v) == (vb <= v)) continue;
          const double t = (v - va) / (vb - va);
          const THpglPoint c{r[i].x + (r[i + 1].x - r[i].x) * t, r[i].y + (r[i + 1].y - r[i].y) * t};
          cuts.push_back(ux * c.x + uy * c.y);
        }
      std::sort(cuts.begin(), cuts.end());
      for (std::size_t i = 0; i + 1 < cuts.size(); i += 2)
        stroke({ux * cuts[i] - uy * v, uy * cuts[i] + ux * v}, {ux * cuts[i + 1] - uy * v, uy * cuts[i + 1] + ux * v});
    }
  }

  // A filled area of one or more rings, in the fill type, inside the window.
  void fill(std::vector<std::vector<THpglPoint>> rs) {
    if (pen == 0 || rs.empty()) return;
    for (const auto& r : rs) count(r.size());
    if (fill_type == 3 || fill_type == 4) {
      const int k = fill_type - 3;
      const double space = hatch_space[k] > 0 ? hatch_space[k] : 0.01 * diagonal();
      hatch(rs, hatch_angle[k], space);
      if (fill_type == 4) hatch(rs, hatch_angle[k] + 90, space);
      return;
    }
    std::vector<THpglPoint> pts;
    std::vector<std::size_t> starts;
    for (auto& r : rs) {
      if (windowed) r = clip_ring(std::move(r));
      if (r.empty()) continue;
      if (!pts.empty()) starts.push_back(pts.size());
      pts.insert(pts.end(), r.begin(), r.end());
    }
    if (pts.empty()) return;
    THpglItem it = item(THpglKind::fill);
    it.points = std::move(pts);
    it.ring_starts = std::move(starts);
    plot.items.push_back(std::move(it));
  }

  void shape(THpglKind k, std::vector<THpglPoint> pts) {
    if (pen == 0 || pts.empty()) return;
    if (k == THpglKind::fill) {
      fill({std::move(pts)});
      return;
    }
    count(pts.size());
    if (windowed || line_type != 0 || dots) {
      // Edges in the line type, or cut by the window: drawn as strokes.
      phase = 0;
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) line(pts[i], pts[i + 1]);
      phase = 0;
      return;
    }
    THpglItem it = item(k);
    it.points = std::move(pts);
    plot.items.push_back(std::move(it));
  }

  void label(const std::string& text) {
    const double a = direction * std::numbers::pi / 180;
    const double ca = std::cos(a), sa = std::sin(a);
    const THpglPoint start = pos;
    double line = 0;  // lines below the first, in line spacings
    std::string run;
    THpglPoint run_at = pos;
    auto flush = [&] {
      const bool shown = !windowed || (run_at.x >= wx0 && run_at.x <= wx1 && run_at.y >= wy0 && run_at.y <= wy1);
      if (!run.empty() && pen != 0 && shown) {
        count(run.size());
        THpglItem it = item(THpglKind::label);
        it.text = run;
        it.at = run_at;
        it.char_height = char_h;
        it.char_width = char_w;
        it.angle = direction;
        it.origin = origin;
        plot.items.push_back(std::move(it));
      }
      // The pen ends after the run: a character cell is 1.5 character widths.
      const double adv = 1.5 * char_w * double(run.size());
      run_at = {run_at.x + adv * ca, run_at.y + adv * sa};
      run.clear();
    };
    for (char c : text) {
      if (c == '\r') {
        flush();
        run_at = {start.x + 2 * char_h * line * sa, start.y - 2 * char_h * line * ca};
      } else if (c == '\n') {
        flush();
        ++line;
        run_at = {run_at.x + 2 * char_h * sa, run_at.y - 2 * char_h * ca};
      } else if (static_cast<unsigned char>(c) >= 32) {
        run += c;
      }
    }
    flush();
    if (origin <= 3) pos = run_at;
  }
};

std::vector<double> need(const std::vector<double>& v, std::size_t n, const std::string& m) {
  if (v.size() < n) throw std::runtime_error("the HPGL command " + m + " lacks its numbers");
  return v;
}

}  // namespace

THpglPlot read_hpgl_plot(std::string_view text) {
  Stream in(text);
  Plotter pl;
  std::string m;
  while (in.next(m)) {
    if (m == "LB") {
      const std::string text = in.label(pl.terminator);
      if (pl.in_polygon) pl.note(m, "a label inside polygon mode");
      else pl.label(text);
      continue;
    }
    if (m == "DT") {
      pl.terminator = in.terminator();
      continue;
    }
    if (m == "CO") {
      in.skip_text();
      continue;
    }
    if (m == "PE") {
      // Encoded polylines: their data runs to the next ";" and may hold any letter.
      in.skip_to_semicolon();
      pl.note(m, "encoded polylines");
      continue;
    }
    if (m == "BL" || m == "WD") {
      in.label(pl.terminator);
      pl.note(m, m == "BL" ? "a buffered label" : "text for the plotter's display");
      continue;
    }
    const std::vector<double> v = in.numbers(m);
    if (m == "PM") {
      const int how = v.empty() ? 0 : int(v[0]);
      if (how < 0 || how > 2) pl.note(m, "a mode out of range");
      else if (how != 0 && !pl.in_polygon) pl.note(m, "PM" + std::to_string(how) + " outside polygon mode");
      else pl.polygon_mode(how);
      continue;
    }
    if (m == "FP") {
      pl.fill_polygon();
      continue;
    }
    if (m == "EP") {
      pl.edge_polygon();
      continue;
    }
    if (pl.in_polygon) {
      // Inside polygon mode only the moves, arcs and circles that build rings take effect, and
      // the pen and fill settings FP and EP use.
      if (m == "CI") {
        need(v, 1, m);
        const THpglPoint centre = pl.pos;
        std::vector<THpglPoint> pts =
            pl.arc(centre, std::fabs(pl.length(v[0])), 0, 360, v.size() > 1 ? v[1] : pl.chord);
        pl.count(pts.size());
        pl.rings.push_back(std::move(pts));
        pl.rings.push_back({centre});
        continue;
      }
      if (m != "PU" && m != "PD" && m != "PA" && m != "PR" && m != "AA" && m != "AR" && m != "SP" && m != "PW" &&
          m != "PC" && m != "FT" && m != "CT" && m != "LT") {
        pl.note(m, "inside polygon mode");
        continue;
      }
    }
    if (m == "PU" || m == "PD" || m == "PA" || m == "PR") {
      if (m == "PU") pl.down = false;
      if (m == "PD") pl.down = true;
      if (m == "PA") pl.absolute = true;
      if (m == "PR") pl.absolute = false;
      if (v.size() % 2) throw std::runtime_error("the HPGL command " + m + " has an odd count of coordinates");
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) pl.move(pl.target(v[k], v[k + 1]));
    } else if (m == "IN" || m == "DF") {
      pl.defaults();
      pl.windowed = false;
      if (m == "IN") {
        pl.pos = {};
        pl.have_p = false;
      }
    } else if (m == "SP") {
      pl.pen = v.empty() ? 0 : std::max(0, int(v[0]));
    } else if (m == "PW") {
      const double w = v.empty() ? 0.35 : v[0];
      if (!(w >= 0 && w <= 1000)) throw std::runtime_error("the HPGL command PW has a width out of range");
      if (v.size() >= 2) pl.widths[int(v[1])] = w;
      else
        for (int p = 0; p <= 256; ++p) pl.widths[p] = w;
    } else if (m == "PC") {
      if (v.empty()) pl.colours.clear();
      else if (v.size() < 4) pl.colours.erase(int(v[0]));
      else {
        auto c = [](double x) { return std::clamp(int(std::lround(x)), 0, 255); };
        pl.colours[int(v[0])] = c(v[1]) << 16 | c(v[2]) << 8 | c(v[3]);
      }
    } else if (m == "IP") {
      if (v.empty()) {
        pl.have_p = false;
      } else {
        need(v, 2, m);
        const double w = pl.p2x - pl.p1x, h = pl.p2y - pl.p1y;
        pl.p1x = v[0], pl.p1y = v[1];
        if (v.size() >= 4) pl.p2x = v[2], pl.p2y = v[3];
        else pl.p2x = v[0] + w, pl.p2y = v[1] + h;
        pl.have_p = v.size() >= 4 || pl.have_p;
      }
    } else if (m == "SC") {
      if (v.empty()) {
        pl.scaled = false;
      } else {
        need(v, 4, m);
        if (v.size() > 4 && v[4] != 0) {
          pl.note(m, "isotropic or point-factor scaling");
          continue;
        }
        if (!pl.have_p) {
          pl.note(m, "scaling without its IP points");
          continue;
        }
        if (v[1] == v[0] || v[3] == v[2]) throw std::runtime_error("the HPGL command SC has an empty range");
        pl.scaled = true;
        pl.ux = v[0], pl.uy = v[2];
        pl.ox = pl.p1x, pl.oy = pl.p1y;
        pl.sx = (pl.p2x - pl.p1x) / (v[1] - v[0]);
        pl.sy = (pl.p2y - pl.p1y) / (v[3] - v[2]);
      }
    } else if (m == "CI") {
      need(v, 1, m);
      const double r = pl.length(v[0]);
      std::vector<THpglPoint> pts = pl.arc(pl.pos, std::fabs(r), 0, 360, v.size() > 1 ? v[1] : pl.chord);
      pl.shape(THpglKind::outline, std::move(pts));
    } else if (m == "AA" || m == "AR") {
      need(v, 3, m);
      const THpglPoint c = m == "AA" ? pl.user_to_plot(v[0], v[1])
                                     : THpglPoint{pl.pos.x + pl.length(v[0]), pl.pos.y + pl.length(v[1])};
      const double r = std::hypot(pl.pos.x - c.x, pl.pos.y - c.y);
      const double a0 = std::atan2(pl.pos.y - c.y, pl.pos.x - c.x);
      const std::vector<THpglPoint> pts = pl.arc(c, r, a0, v[2], v.size() > 3 ? v[3] : pl.chord);
      for (std::size_t k = 1; k < pts.size(); ++k) pl.move(pts[k]);
    } else if (m == "EA" || m == "ER" || m == "RA" || m == "RR") {
      need(v, 2, m);
      const THpglPoint a = pl.pos;
      const THpglPoint b = m[1] == 'A' ? pl.user_to_plot(v[0], v[1])
                                       : THpglPoint{a.x + pl.length(v[0]), a.y + pl.length(v[1])};
      std::vector<THpglPoint> pts{a, {b.x, a.y}, b, {a.x, b.y}, a};
      pl.shape(m[0] == 'E' ? THpglKind::outline : THpglKind::fill, std::move(pts));
    } else if (m == "EW" || m == "WG") {
      need(v, 3, m);
      const double r = std::fabs(pl.length(v[0]));
      std::vector<THpglPoint> pts{pl.pos};
      for (const THpglPoint& p : pl.arc(pl.pos, r, v[1] * std::numbers::pi / 180, v[2], v.size() > 3 ? v[3] : pl.chord))
        pts.push_back(p);
      pts.push_back(pl.pos);
      pl.shape(m == "EW" ? THpglKind::outline : THpglKind::fill, std::move(pts));
    } else if (m == "SI") {
      if (v.empty()) {
        pl.char_w = 0.187 * kUnitsPerCm, pl.char_h = 0.269 * kUnitsPerCm;
      } else {
        need(v, 2, m);
        pl.char_w = std::fabs(v[0]) * kUnitsPerCm;
        pl.char_h = std::fabs(v[1]) * kUnitsPerCm;
      }
    } else if (m == "DI") {
      pl.direction = v.size() >= 2 && (v[0] != 0 || v[1] != 0) ? std::atan2(v[1], v[0]) * 180 / std::numbers::pi : 0;
    } else if (m == "LO") {
      int o = v.empty() ? 1 : int(v[0]);
      if (o > 10) o -= 10;
      if (o < 1 || o > 9) throw std::runtime_error("the HPGL command LO has an origin out of range");
      pl.origin = o;
    } else if (m == "CT") {
      // Chord tolerance as an angle is what the arcs use; a deviation form keeps the default.
      if (!v.empty() && v[0] != 0) pl.chord = 5;
    } else if (m == "FT") {
      const int type = v.empty() ? 1 : int(v[0]);
      if (type == 3 || type == 4) {
        pl.fill_type = type;
        if (v.size() > 1 && v[1] > 0) pl.hatch_space[type - 3] = pl.length(v[1]);
        if (v.size() > 2) pl.hatch_angle[type - 3] = v[2];
      } else {
        // Shading and user patterns are filled solid.
        if (type != 1 && type != 2) pl.note(m, "shaded or patterned fills, filled solid");
        pl.fill_type = 1;
      }
    } else if (m == "LT") {
      if (v.empty()) {
        pl.saved_type = pl.line_type, pl.saved_dots = pl.dots, pl.saved_len = pl.pattern_len;
        pl.line_type = 0, pl.dots = false;
      } else if (int(v[0]) == 99) {
        std::swap(pl.line_type, pl.saved_type);
        std::swap(pl.dots, pl.saved_dots);
        std::swap(pl.pattern_len, pl.saved_len);
      } else {
        pl.saved_type = pl.line_type, pl.saved_dots = pl.dots, pl.saved_len = pl.pattern_len;
        const int type = int(v[0]);
        pl.dots = type == 0;
        pl.line_type = type == 0 ? 0 : std::clamp(type, -8, 8);
        // The length: a percentage of the diagonal, or (mode 1) millimetres; without one the
        // last length stays.
        if (v.size() > 1 && v[1] > 0)
          pl.pattern_len = v.size() > 2 && v[2] == 1 ? v[1] * kUnitsPerCm / 10 : v[1] / 100 * pl.diagonal();
        if (std::abs(type) > 8) pl.note(m, "line type " + std::to_string(type) + ", drawn as the nearest one");
      }
      pl.phase = 0;
    } else if (m == "IW") {
      pl.windowed = !v.empty();
      if (pl.windowed) {
        need(v, 4, m);
        const THpglPoint a = pl.user_to_plot(v[0], v[1]), b = pl.user_to_plot(v[2], v[3]);
        pl.wx0 = std::min(a.x, b.x), pl.wx1 = std::max(a.x, b.x);
        pl.wy0 = std::min(a.y, b.y), pl.wy1 = std::max(a.y, b.y);
      }
    } else if (m == "RO") {
      if (!v.empty() && v[0] != 0) pl.note(m, "a turned plot");
    } else if (m == "WU") {
      if (!v.empty() && v[0] != 0) pl.note(m, "pen widths relative to the page");
    } else if (m == "SL") {
      if (!v.empty() && v[0] != 0) pl.note(m, "slanted characters");
    } else if (m == "SM" || m == "SV") {
      if (!v.empty() && v[0] != 0) pl.note(m, m == "SM" ? "symbol mode" : "screened lines");
    } else if (m == "DR") {
      if (!v.empty()) pl.note(m, "label directions relative to the page");
    } else if (m == "CR") {
      if (!v.empty()) pl.note(m, "a colour range of its own");
    } else if (m == "LM") {
      if (!v.empty() && v[0] != 0) pl.note(m, "two-byte labels");
    } else if (m == "BP" || m == "CS" || m == "CA" || m == "SS" || m == "SA" || m == "AD" || m == "SD" || m == "NP" ||
               m == "VS" || m == "FS" || m == "AS" || m == "EC" || m == "PG" || m == "NR" || m == "OP" || m == "OH" ||
               m == "OI" || m == "OS" || m == "OA" || m == "OE" || m == "OO" || m == "OF" || m == "OC" || m == "OW" ||
               m == "OD" || m == "OL" || m == "OT" || m == "ES" || m == "QL" || m == "MC" || m == "TR" || m == "PS" ||
               m == "LA" || m == "PT" || m == "AC" || m == "UL" || m == "KY" || m == "CV" || m == "IM" || m == "RP" ||
               m == "MG" || m == "BF" || m == "GC" || m == "IV") {
      // Settings of the device, fonts, speeds and outputs: no change to what is drawn.
    } else {
      pl.note(m, "no drawing of it here");
    }
  }
  return std::move(pl.plot);
}

}  // namespace pav
