#include "engine/services/svg_cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/services/content_probes.h"
#include "engine/services/line_file.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace {

constexpr std::size_t npos = std::string::npos;

// "<integer part>.<ten fraction digits>", or "<integer part>.0" for a whole number.
std::string points_text(float f) {
  const double v = f;
  const double ip = std::trunc(v);
  const long long frac = std::llround(std::fabs(v - ip) * 1e10);
  std::string t = (v < 0 && ip == 0 ? "-" : "") + std::to_string(static_cast<long long>(ip)) + ".";
  if (frac == 0) return t + "0";
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010lld", frac);
  return t + digits;
}

// Converts the millimetre or inch value after `key` ("width=" or "height=") to points in `line`;
// `low` is the lower-cased line before either conversion.
void size_to_points(std::string& line, const std::string& low, std::string_view key, std::string_view unit) {
  const std::size_t p = low.find(key);
  if (p == npos) return;
  const std::size_t start = p + key.size() + 1;  // after the opening quote
  const std::size_t m = low.find("mm", p);
  if (m != npos && m - p < 20 && m > start) {
    const std::string v = low.substr(start, m - start);
    long long n = 0;
    if (parse_decimal_int(v, n) && v.find_first_not_of("0123456789-+ ") == npos) {
      const float f = static_cast<float>(static_cast<double>(n) * 72 / 25.4);
      line = replace_all_nocase(line, v + "mm", points_text(f) + std::string(unit));
    }
  }
  const std::size_t i = low.find("in", p);
  if (i != npos && i - p < 20 && i > start) {
    const std::string v = low.substr(start, i - start);
    const float f = static_cast<float>(static_cast<double>(str_to_float_any(v)) * 72);
    line = replace_all_nocase(line, v + "in", points_text(f) + std::string(unit));
  }
}

// Replaces the first pair whose name stands within 20 characters after the font-family at c.
void replace_font(std::string& line, std::size_t c, const std::vector<TSVGReplaceFonts>& fonts) {
  const std::string low = lower_ascii(line);
  for (const TSVGReplaceFonts& p : fonts) {
    if (p.font1.empty()) continue;
    const std::string key = "'" + lower_ascii(p.font1) + "'";
    const std::size_t f = low.find(key);
    if (f == npos || f <= c || f - c >= 20) continue;
    // A quote that delimits the attribute itself stays, so the attribute stays well-formed.
    std::size_t b = f;
    while (b > c && line[b - 1] == ' ') --b;
    const bool delimiter = b > c && line[b - 1] == '=';
    line.replace(f, key.size(), delimiter ? "'" + p.font2 + "'" : p.font2);
    return;
  }
  for (const TSVGReplaceFonts& p : fonts) {
    if (p.font1.empty()) continue;
    const std::size_t f = low.find(lower_ascii(p.font1));
    if (f == npos || f <= c || f - c >= 20) continue;
    line.replace(f, p.font1.size(), p.font2);
    return;
  }
}

// Single quotes that enclose names inside font-family values are dropped; other quotes of the
// line (text such as "It's", attribute delimiters) stay.
void unquote_font_values(std::string& line) {
  std::size_t from = 0;
  for (std::size_t k = line.find("font-family"); k != npos; k = line.find("font-family", from)) {
    std::size_t i = k + 11;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || (line[i] != ':' && line[i] != '=')) {
      from = k + 11;
      continue;
    }
    const bool attribute = line[i] == '=';
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t end;
    if (attribute && i < line.size() && line[i] == '"') {
      end = line.find('"', i + 1);
      ++i;
    } else if (attribute && i < line.size() && line[i] == '\'') {
      from = i + 1;  // single-quoted attribute: its delimiters stay
      continue;
    } else {
      end = line.find_first_of(";\"}<>", i);
    }
    if (end == npos) end = line.size();
    // Remove each pair 'name' inside [i, end).
    std::size_t q = line.find('\'', i);
    while (q != npos && q < end) {
      const std::size_t r = line.find('\'', q + 1);
      if (r == npos || r >= end) break;
      line.erase(r, 1);
      line.erase(q, 1);
      end -= 2;
      q = line.find('\'', r - 1);
    }
    from = end;
  }
}

}  // namespace

int svg_normalize(const std::string& source, const std::string& destination,
                  const std::vector<TSVGReplaceFonts>& fonts, std::string_view unit) {
  std::optional<LineFile> f = load_line_file(source);
  if (!f) return 0;
  const bool inkscape = file_mentions_inkscape(source);
  bool view_box = false;
  for (std::string& line : f->lines) {
    line = replace_all(line, " = ", "=");
    const std::string low = lower_ascii(line);
    if (low.find("viewbox") != npos) {
      view_box = true;
      if (!inkscape) {
        size_to_points(line, low, "width=", unit);
        size_to_points(line, low, "height=", unit);
      }
    }
    line = replace_all_nocase(line, "fill=\"transparent\"", "fill=\"#FFFFFF\"");
    line = replace_all(line, " = ", "=");
    // Each pass marks one font-family as handled; a replacement name that itself holds
    // "font-family" cannot make the loop run on.
    for (int passes = count_substring("font-family", lower_ascii(line)); passes > 0; --passes) {
      const std::size_t c = lower_ascii(line).find("font-family");
      if (c == npos) break;
      line[c + 4] = '+';
      replace_font(line, c, fonts);
    }
    line = replace_all_nocase(line, "font+family", "font-family");
    if (line.find("font-family") != npos) unquote_font_values(line);
  }
  save_line_file(destination, *f);
  return view_box ? -1 : 0;
}

void svg_move_style_to_top(const std::string& source, const std::string& destination) {
  std::optional<LineFile> f = load_line_file(source);
  if (!f) return;
  std::vector<std::string>& lines = f->lines;
  std::string block;
  bool found = false, closed = false;
  for (std::string& l : lines) {
    if (!found) {
      const std::size_t s = lower_ascii(l).find("<style type=\"text/css\">");
      if (s == npos) continue;
      found = true;
      block = l.substr(s);
      l.resize(s);
      // The end tag may stand on the same line.
      const std::size_t e = lower_ascii(block).find("</style>");
      if (e != npos) {
        l += block.substr(e + 8);
        block.resize(e + 8);
        closed = true;
        break;
      }
      continue;
    }
    const std::size_t e = lower_ascii(l).find("</style>");
    if (e != npos) {
      block += l.substr(0, e) + "</style>";
      l.erase(0, e + 8);
      closed = true;
      break;
    }
    block += l;
    l.clear();
  }
  if (!closed) return;
  LineFile out = lines_like(*f);
  bool in_tag = false, placed = false;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    if (placed) {
      out.lines.push_back(l);
      continue;
    }
    std::size_t from = 0;
    if (!in_tag) {
      const std::size_t s = lower_ascii(l).find("<svg");
      if (s == npos) {
        out.lines.push_back(l);
        continue;
      }
      in_tag = true;
      from = s;
    }
    const std::size_t gt = l.find('>', from);
    if (gt == npos) {
      out.lines.push_back(l);
      continue;
    }
    out.lines.push_back(l.substr(0, gt + 1));
    out.lines.push_back(block);
    out.lines.push_back(l.substr(gt + 1));
    placed = true;
  }
  if (!placed) out.lines.push_back(block);  // no svg start tag: the block is kept at the end
  save_line_file(destination, out);
}

void svg_read_size_text(const std::string& file, std::string& width, std::string& height) {
  width = "100%";
  height = "100%";
  const std::optional<LineFile> f = load_line_file(file);
  if (!f) return;
  for (const std::string& l : f->lines) {
    const std::string low = lower_ascii(l);
    if (low.find("width=") == npos) continue;
    svg_parse_size(low, width, height);
    return;
  }
}

void svg_remove_background(const std::string& source, const std::string& destination) {
  std::string w, h;
  svg_read_size_text(source, w, h);
  std::optional<LineFile> f = load_line_file(source);
  if (!f) return;
  const std::string sw = "width=\"" + w + "\"", sh = "height=\"" + h + "\"";
  for (std::string& l : f->lines) {
    const std::string low = lower_ascii(l);
    const std::size_t r = low.find("<rect");
    if (r == npos) continue;
    const bool full = (low.find(sw) != npos && low.find(sh) != npos) ||
                      (low.find("width=\"100%\"") != npos && low.find("height=\"100%\"") != npos);
    if (!full) continue;
    // Only the rectangle goes when the line holds more (a file written on one line).
    const std::size_t gt = low.find('>', r);
    std::size_t end = npos;
    if (gt != npos && low[gt - 1] == '/') end = gt + 1;
    else if (gt != npos && low.find("</rect>", gt) != npos) end = low.find("</rect>", gt) + 7;
    if (end == npos) l.clear();
    else l.erase(r, end - r);
    if (trim_blanks(l).empty()) l.clear();
    break;
  }
  save_line_file(destination, *f);
}

void resolve_light_dark(const std::string& text, std::string& out) {
  static constexpr std::string_view kKey = "light-dark(";
  const std::string low = lower_ascii(text);
  // One pass pairs every "(" with its ")" and notes its first comma at its own depth, so
  // nested calls cost no rescans.
  std::vector<std::size_t> opens, closes, commas, stack;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '(') {
      stack.push_back(opens.size());
      opens.push_back(i);
      closes.push_back(npos);
      commas.push_back(npos);
    } else if (ch == ')' && !stack.empty()) {
      closes[stack.back()] = i;
      stack.pop_back();
    } else if (ch == ',' && !stack.empty() && commas[stack.back()] == npos) {
      commas[stack.back()] = i;
    }
  }
  std::string result;
  result.reserve(text.size());
  // Ranges still to copy: the first argument of a resolved call is scanned again (it may hold
  // further calls) before the text after that call.
  struct Range {
    std::size_t pos, limit;
  };
  std::vector<Range> pending;
  std::size_t pos = 0, limit = text.size();
  for (;;) {
    const std::size_t a = std::string_view(low).substr(pos, limit - pos).find(kKey);
    if (a == npos) {
      result.append(text, pos, limit - pos);
      if (pending.empty()) break;
      pos = pending.back().pos;
      limit = pending.back().limit;
      pending.pop_back();
      continue;
    }
    const std::size_t at = pos + a;
    result.append(text, pos, at - pos);
    const std::size_t paren = at + kKey.size() - 1;
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(opens.begin(), opens.end(), paren) - opens.begin());
    const std::size_t comma = commas[k], close = closes[k];
    if (comma == npos || close == npos || comma > close || close >= limit) {
      // Malformed: kept as written, the search goes on after it.
      result.append(text, at, kKey.size());
      pos = at + kKey.size();
      continue;
    }
    std::size_t first = paren + 1;
    while (first < comma && text[first] == ' ') ++first;
    std::size_t end = comma;
    while (end > first && text[end - 1] == ' ') --end;
    pending.push_back({close + 1, limit});
    pos = first;
    limit = end;
  }
  out = std::move(result);
}

void svg_resolve_light_dark(const std::string& source, const std::string& destination) {
  std::optional<LineFile> f = load_line_file(source);
  if (!f) return;
  std::string joined;
  for (const std::string& l : f->lines) joined += l + "\r\n";
  std::string resolved;
  resolve_light_dark(joined, resolved);
  f->lines = platform::split_lines(resolved);
  save_line_file(destination, *f);
}

}  // namespace pav
