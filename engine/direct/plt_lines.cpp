#include "engine/direct/plt_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <functional>

#include "engine/services/temp_names.h"
#include "platform/text.h"

namespace pav {

namespace {

using platform::TextEncoding;

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_pen_line(std::string_view l) { return starts(l, "PU") || starts(l, "PD"); }

// One number of a coordinate list, rounded half to even into the 32-bit range.
bool read_coordinate(std::string_view t, std::int32_t& out) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
  v = std::nearbyint(v);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// Calls take(v) for each number after the two command letters, up to the closing ";"; false
// at the first one that does not read.
template <class Take>
bool read_numbers(std::string_view rest, Take take) {
  if (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_separator(rest[j])) ++j;
    if (j > i) {
      std::int32_t v = 0;
      if (!read_coordinate(rest.substr(i, j - i), v)) return false;
      take(v);
    }
    i = j;
  }
  return true;
}

bool read_numbers(std::string_view rest, std::vector<std::int32_t>& values) {
  return read_numbers(rest, [&](std::int32_t v) { values.push_back(v); });
}

// The pairs of a PU, PD, PA or PS line appended to out, which is left as it was when the line
// holds none or a number does not read. Appending to one buffer keeps a plot-long run of steps
// from allocating per line.
bool append_plt_points(std::string_view line, std::vector<TPltPoint>& out) {
  if (!(starts(line, "PU") || starts(line, "PD") || starts(line, "PA") || starts(line, "PS"))) return false;
  const std::size_t before = out.size();
  std::int32_t x = 0;
  bool have_x = false;
  const bool read = read_numbers(line.substr(2), [&](std::int32_t v) {
    if (have_x) out.push_back({x, v});
    else x = v;
    have_x = !have_x;
  });
  if (read && out.size() > before) return true;
  out.resize(before);
  return false;
}

std::string point_text(std::string_view code, const std::vector<TPltPoint>& pts) {
  std::string r(code);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) r += ',';
    r += std::to_string(pts[i].x) + "," + std::to_string(pts[i].y);
  }
  return r + ";";
}

std::string pen_step(char pen, TPltPoint p) { return std::string("P") + pen + point_text("", {p}); }

// A file's lines cut into runs of positioned pen steps between the other lines.
struct PenLine {
  bool down = false;
  std::vector<TPltPoint> points;
  const std::string* text = nullptr;
};

template <class OnRun, class OnOther>
void walk_runs(const std::vector<std::string>& lines, OnRun on_run, OnOther on_other) {
  std::vector<PenLine> run;
  run.reserve(lines.size());  // no copying of a plot-long run as it grows
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    if (is_pen_line(l)) {
      std::vector<TPltPoint> pts = parse_plt_points(l);
      if (!pts.empty()) {
        run.push_back({starts(l, "PD"), std::move(pts), &l});
        continue;
      }
    }
    if (!run.empty()) on_run(run);
    run.clear();
    on_other(l);
  }
  if (!run.empty()) on_run(run);
}

// A path step without its points: whether the line holds at least one pair that reads.
bool is_positioned_step(std::string_view l) {
  if (!is_pen_line(l)) return false;
  std::size_t numbers = 0;
  return read_numbers(l.substr(2), [&](std::int32_t) { ++numbers; }) && numbers >= 2;
}

struct Segment {
  TPltPoint a, b;
};

std::uint64_t key_of(TPltPoint p) { return (std::uint64_t(std::uint32_t(p.x)) << 32) | std::uint32_t(p.y); }

// The strokes that start (or end) at each point, in stroke order: one sorted array, and per point
// a cursor past the strokes already taken, so that every lookup is a binary search.
class PointIndex {
 public:
  PointIndex(const std::vector<Segment>& segs, bool by_end) {
    entries_.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) entries_.push_back({key_of(by_end ? segs[i].b : segs[i].a), i});
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& l, const Entry& r) { return l.key != r.key ? l.key < r.key : l.pos < r.pos; });
    cursor_.resize(entries_.size());
    for (std::size_t i = 0; i < cursor_.size(); ++i) cursor_[i] = i;
  }
  // The first stroke at p not taken yet; npos when there is none.
  std::size_t first(TPltPoint p, const std::vector<char>& used) {
    const std::uint64_t k = key_of(p);
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                                     [](const Entry& e, std::uint64_t key) { return e.key < key; });
    if (it == entries_.end() || it->key != k) return npos;
    const std::size_t b = std::size_t(it - entries_.begin());
    std::size_t c = cursor_[b];
    while (c < entries_.size() && entries_[c].key == k && used[entries_[c].pos]) ++c;
    cursor_[b] = c;
    return c < entries_.size() && entries_[c].key == k ? entries_[c].pos : npos;
  }
  static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

 private:
  struct Entry {
    std::uint64_t key;
    std::size_t pos;
  };
  std::vector<Entry> entries_;
  std::vector<std::size_t> cursor_;
};

// Strokes in chaining order: after each stroke the earliest remaining stroke (in order of start
// x) that starts or ends where it ended, reversed in the second case; with none, the earliest
// remaining stroke.
std::vector<Segment> chain_segments(std::vector<Segment> segs) {
  std::stable_sort(segs.begin(), segs.end(), [](const Segment& l, const Segment& r) { return l.a.x < r.a.x; });
  const std::size_t n = segs.size();
  PointIndex by_start(segs, false), by_end(segs, true);
  std::vector<char> used(n, 0);
  std::vector<Segment> out;
  out.reserve(n);
  std::size_t next_free = 0;
  while (out.size() < n) {
    std::size_t k = PointIndex::npos;
    bool reverse = false;
    if (!out.empty()) {
      const TPltPoint e = out.back().b;
      const std::size_t s = by_start.first(e, used), t = by_end.first(e, used);
      reverse = t < s;
      k = reverse ? t : s;
    }
    if (k == PointIndex::npos) {
      while (used[next_free]) ++next_free;
      k = next_free;
    }
    used[k] = 1;
    out.push_back(reverse ? Segment{segs[k].b, segs[k].a} : segs[k]);
  }
  return out;
}

}  // namespace

std::vector<std::string> read_plt_lines(const std::string& path) {
  try {
    return platform::read_text_file(path, TextEncoding::Ansi).lines;
  } catch (...) {
    return {};
  }
}

void write_plt_lines(const std::string& path, const std::vector<std::string>& lines) {
  platform::write_text_file(path, lines, TextEncoding::Ansi);
}

std::vector<TPltPoint> parse_plt_points(std::string_view line) {
  std::vector<TPltPoint> pts;
  append_plt_points(line, pts);
  return pts;
}

bool parse_plt_point(std::string_view line, std::int32_t& x, std::int32_t& y) {
  x = y = -1;
  const std::vector<TPltPoint> p = parse_plt_points(line);
  if (p.empty()) return false;
  x = p.front().x;
  y = p.front().y;
  return true;
}

std::string scale_plt_line(std::string_view line, double factor) {
  const bool ip = starts(line, "IP");
  if (!ip && !(starts(line, "PU") || starts(line, "PD") || starts(line, "PA") || starts(line, "PS")))
    return std::string(line);
  const std::size_t head = ip ? 6 : 2;
  if (line.size() < head) return std::string(line);
  std::vector<std::int32_t> v;
  if (!read_numbers(line.substr(head), v) || v.size() < 2 || v.size() % 2) return std::string(line);
  std::string r(line.substr(0, head));
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double s = std::nearbyint(double(v[i]) * factor);
    if (!std::isfinite(s) || std::fabs(s) > 2147483647.0) return std::string(line);
    if (i) r += ',';
    r += std::to_string(static_cast<long long>(s));
  }
  return r + ";";
}

void split_plt_commands(const std::string& source, const std::string& destination) {
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  char buf[8192];
  std::string chunk;
  while (in) {
    in.read(buf, sizeof buf);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    chunk.clear();
    for (std::streamsize i = 0; i < got; ++i) {
      chunk += buf[i];
      if (buf[i] == ';') chunk += "\r\n";
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

void plt_fix_one_line(const std::string& file) {
  const std::string tmp = make_temp_name() + ".plt";
  std::error_code ec;
  split_plt_commands(file, tmp);
  if (fs::exists(tmp, ec)) {
    fs::copy_file(tmp, file, fs::copy_options::overwrite_existing, ec);
    fs::remove(tmp, ec);
  }
}

void plt_remove_dublicated(const std::string& file) {
  // The kept lines move down over the dropped ones, in place: a line only ever moves to an
  // earlier place, after every decision about it is made.
  std::vector<std::string> lines = read_plt_lines(file);
  std::size_t kept = 0;
  const auto keep_line = [&](std::size_t i) {
    if (i != kept) lines[kept] = std::move(lines[i]);
    ++kept;
  };
  // The steps of the current run as line numbers, and its groups as [first, last) in steps:
  // each positioned pen-up starts one. Nothing else of a line is kept, so the pass touches
  // little memory beyond the lines themselves.
  std::vector<std::uint32_t> steps;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> table;
  const auto text = [&](std::uint32_t step) -> const std::string& { return lines[steps[step]]; };
  const auto same = [&](std::uint32_t a, std::uint32_t b) {
    const auto [a0, a1] = groups[a];
    const auto [b0, b1] = groups[b];
    if (hashes[a] != hashes[b] || a1 - a0 != b1 - b0) return false;
    for (std::uint32_t i = 0; i < a1 - a0; ++i)
      if (text(a0 + i) != text(b0 + i)) return false;
    return true;
  };
  const auto flush = [&] {
    if (steps.empty()) return;
    hashes.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::uint64_t h = groups[g].second - groups[g].first;
      for (std::uint32_t i = groups[g].first; i < groups[g].second; ++i)
        h = (h ^ std::hash<std::string_view>{}(text(i))) * 0x9E3779B97F4A7C15ull;
      hashes[g] = h;
    }
    // From the last group back: a group is kept when no later one is the same. The groups seen
    // so far sit in an open-addressed table of group numbers + 1 (0 = free), at most half full,
    // so a lookup costs a probe or two whatever the size of the plot.
    std::size_t slots = 16;
    while (slots < 2 * groups.size()) slots *= 2;
    table.assign(slots, 0);
    std::vector<char> keep(groups.size(), 0);
    for (std::size_t g = groups.size(); g-- > 0;) {
      std::size_t at = std::size_t(hashes[g] >> 7) & (slots - 1);
      while (table[at] != 0 && !same(table[at] - 1, std::uint32_t(g))) at = (at + 1) & (slots - 1);
      if (table[at] != 0) continue;  // the same group comes again later in this run
      table[at] = std::uint32_t(g + 1);
      keep[g] = 1;
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (keep[g])
        for (std::uint32_t i = groups[g].first; i < groups[g].second; ++i) keep_line(steps[i]);
    steps.clear();
    groups.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    if (is_positioned_step(l)) {
      const std::uint32_t at = std::uint32_t(steps.size());
      if (!starts(l, "PD") || groups.empty()) groups.push_back({at, at + 1});
      else groups.back().second = at + 1;
      steps.push_back(std::uint32_t(i));
      continue;
    }
    flush();
    keep_line(i);
  }
  flush();
  lines.resize(kept);
  write_plt_lines(file, lines);
}

void plt_optimize(const std::string& file) {
  const std::vector<std::string> lines = read_plt_lines(file);
  std::vector<std::string> out;
  out.reserve(lines.size());
  TPltPoint pen{0, 0};
  std::vector<std::string> restore;  // put back before the next command that follows a run
  walk_runs(
      lines,
      [&](const std::vector<PenLine>& run) {
        restore.clear();  // the run starts with a move of its own
        std::vector<Segment> segs;
        for (const PenLine& l : run)
          for (TPltPoint p : l.points) {
            if (l.down) segs.push_back({pen, p});
            pen = p;
          }
        const bool ended_down = run.back().down;
        bool at_end = false, down = false;
        const std::vector<Segment> chained = chain_segments(std::move(segs));
        for (std::size_t i = 0; i < chained.size(); ++i) {
          if (i == 0 || !(chained[i].a == chained[i - 1].b)) out.push_back(pen_step('U', chained[i].a));
          out.push_back(pen_step('D', chained[i].b));
        }
        if (!chained.empty()) {
          at_end = chained.back().b == pen;
          down = true;
        }
        // The commands after the run find the pen where, and as, the run left it.
        if (!at_end || down != ended_down) {
          restore.push_back(pen_step('U', pen));
          if (ended_down) restore.push_back("PD;");
        }
      },
      [&](const std::string& l) {
        // Pen, line and speed selections do not care where the pen is.
        if (!(starts(l, "SP") || starts(l, "LT") || starts(l, "PW") || starts(l, "VS"))) {
          out.insert(out.end(), restore.begin(), restore.end());
          restore.clear();
        }
        out.push_back(l);
        if (starts(l, "PA")) {
          const std::vector<TPltPoint> p = parse_plt_points(l);
          if (!p.empty()) pen = p.back();
        }
      });
  write_plt_lines(file, out);
}

void plt_rotate(const std::string& file, int direction) {
  std::vector<std::string> lines = read_plt_lines(file);
  auto turnable = [](const std::string& l) { return starts(l, "PU") || starts(l, "PD") || starts(l, "PA"); };
  std::int64_t maxx = 0, maxy = 0;
  for (const std::string& l : lines)
    if (turnable(l))
      for (TPltPoint p : parse_plt_points(l)) {
        maxx = std::max<std::int64_t>(maxx, p.x);
        maxy = std::max<std::int64_t>(maxy, p.y);
      }
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    std::vector<TPltPoint> pts = turnable(l) ? parse_plt_points(l) : std::vector<TPltPoint>{};
    if (pts.empty() || (direction != 1 && direction != 2)) {
      out.push_back(l);
      continue;
    }
    bool fits = true;
    for (TPltPoint& p : pts) {
      const std::int64_t x = direction == 1 ? p.y : maxy - p.y;
      const std::int64_t y = direction == 1 ? maxx - p.x : p.x;
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) fits = false;
      p = {std::int32_t(x), std::int32_t(y)};
    }
    out.push_back(fits ? point_text(l.substr(0, 2), pts) : l);
  }
  write_plt_lines(file, out);
}

}  // namespace pav
