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

[[noreturn]] void refuse(const std::string& mnemonic, const std::string& what) {
  throw std::runtime_error("the plot uses the HPGL command " + mnemonic + " (" + what + "), which is not drawn here");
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
  // A clipping window (IW) is followed only while it cuts nothing that is drawn.
  bool windowed = false;
  double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;

  void inside_window(const THpglPoint& p) const {
    if (windowed && (p.x < wx0 - 0.5 || p.x > wx1 + 0.5 || p.y < wy0 - 0.5 || p.y > wy1 + 0.5))
      refuse("IW", "a clipping window that cuts the drawing");
  }

  void defaults() {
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

  // A step of the pen; with no pen selected it only moves.
  void step(bool pen_down, THpglPoint p) {
    count(1);
    const bool drawn = pen_down && pen != 0;
    THpglItem* path = plot.items.empty() ? nullptr : &plot.items.back();
    if (drawn) inside_window(p);
    if (!path || path->kind != THpglKind::path || path->pen != pen || path->width_mm != item(THpglKind::path).width_mm ||
        path->colour != item(THpglKind::path).colour) {
      plot.items.push_back(item(THpglKind::path));
      path = &plot.items.back();
      // The pen goes on from where it stands.
      if (drawn) path->steps.push_back({false, pos});
    }
    path->steps.push_back({drawn, p});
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

  void fill_polygon() {
    std::vector<THpglPoint> pts;
    std::vector<std::size_t> starts;
    for (auto& r : closed_rings()) {
      if (!pts.empty()) starts.push_back(pts.size());
      pts.insert(pts.end(), r.begin(), r.end());
    }
    const std::size_t before = plot.items.size();
    shape(THpglKind::fill, std::move(pts));
    if (plot.items.size() > before) plot.items.back().ring_starts = std::move(starts);
  }

  void edge_polygon() {
    for (auto& r : closed_rings()) shape(THpglKind::outline, std::move(r));
  }

  void shape(THpglKind k, std::vector<THpglPoint> pts) {
    if (pen == 0 || pts.empty()) return;
    count(pts.size());
    for (const THpglPoint& p : pts) inside_window(p);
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
      if (!run.empty() && pen != 0) {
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
      if (pl.in_polygon) refuse(m, "inside polygon mode");
      pl.label(in.label(pl.terminator));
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
    if (m == "PE" || m == "BL" || m == "WD" || m == "LM") refuse(m, "encoded or buffered text");
    const std::vector<double> v = in.numbers(m);
    if (m == "PM") {
      const int how = v.empty() ? 0 : int(v[0]);
      if (how < 0 || how > 2) throw std::runtime_error("the HPGL command PM has a mode out of range");
      pl.polygon_mode(how);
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
          m != "PC" && m != "FT" && m != "CT")
        refuse(m, "inside polygon mode");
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
        if (v.size() > 4 && v[4] != 0) refuse(m, "isotropic or point-factor scaling");
        if (!pl.have_p) refuse(m, "scaling without its IP points");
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
      if (!v.empty() && v[0] != 1 && v[0] != 2) refuse(m, "hatched or patterned fills");
    } else if (m == "LT") {
      if (!v.empty()) refuse(m, "dashed or dotted line types");
    } else if (m == "IW") {
      pl.windowed = !v.empty();
      if (pl.windowed) {
        need(v, 4, m);
        pl.wx0 = std::min(v[0], v[2]), pl.wx1 = std::max(v[0], v[2]);
        pl.wy0 = std::min(v[1], v[3]), pl.wy1 = std::max(v[1], v[3]);
      }
    } else if (m == "RO") {
      if (!v.empty() && v[0] != 0) refuse(m, "a turned plot");
    } else if (m == "WU") {
      if (!v.empty() && v[0] != 0) refuse(m, "pen widths relative to the page");
    } else if (m == "SL") {
      if (!v.empty() && v[0] != 0) refuse(m, "slanted characters");
    } else if (m == "SM" || m == "SV") {
      if (!v.empty() && v[0] != 0) refuse(m, m == "SM" ? "symbol mode" : "screened lines");
    } else if (m == "DR") {
      if (!v.empty()) refuse(m, "label directions relative to the page");
    } else if (m == "CR") {
      if (!v.empty()) refuse(m, "a colour range of its own");
    } else if (m == "BP" || m == "CS" || m == "CA" || m == "SS" || m == "SA" || m == "AD" || m == "SD" || m == "NP" ||
               m == "VS" || m == "FS" || m == "AS" || m == "EC" || m == "PG" || m == "NR" || m == "OP" || m == "OH" ||
               m == "OI" || m == "OS" || m == "OA" || m == "OE" || m == "OO" || m == "OF" || m == "OC" || m == "OW" ||
               m == "OD" || m == "OL" || m == "OT" || m == "ES" || m == "QL" || m == "MC" || m == "TR" || m == "PS" ||
               m == "LA" || m == "PT" || m == "AC" || m == "UL" || m == "KY" || m == "CV" || m == "IM" || m == "RP" ||
               m == "MG" || m == "BF" || m == "GC" || m == "IV") {
      // Settings of the device, fonts, speeds and outputs: no change to what is drawn.
    } else {
      refuse(m, "no drawing of it here");
    }
  }
  return std::move(pl.plot);
}

}  // namespace pav
