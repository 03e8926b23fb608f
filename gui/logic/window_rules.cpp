/*
 * Computes window rectangles, limits how often a conversion starts, compares release numbers and
 * completes file names. The rectangle functions work on values alone, with right and bottom
 * derived from position plus size. StartGuard keeps the one piece of state, and complete_file_name
 * is the one function that looks at the disk.
 */
#include "gui/logic/window_rules.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pav::gui {

namespace fs = std::filesystem;

Bounds clamp_stored_bounds(Bounds b, Bounds area) {
  // The 250 is counted from the work area's own corner: on an area starting at 1920, a stored left
  // of 100 becomes 2170.
  if (b.left < area.left || b.left > area.right()) b.left = area.left + 250;
  if (b.top < area.top || b.top > area.bottom()) b.top = area.top + 250;
  if (b.width < kMinWindowWidth || b.width > 4000) b.width = kMinWindowWidth;
  if (b.height < kMinWindowHeight || b.height > 3000) b.height = kMinWindowHeight;
  return b;
}

Bounds first_start_bounds(Bounds area) {
  // An area of 1920 x 1040 at 0,0 gives left 585 and top 245.
  return {area.left + (area.width - kMinWindowWidth) / 2, area.top + (area.height - kMinWindowHeight) / 2,
          kMinWindowWidth, kMinWindowHeight};
}

Bounds job_window_bounds(Bounds visible, bool maximised, Bounds area) {
  if (maximised) return {area.left, area.top, area.width, area.height - 1};
  return {visible.left - kFrameMargin, visible.top - kFrameMargin, visible.width + 2 * kFrameMargin,
          visible.height + 2 * kFrameMargin};
}

Bounds grip_resize(int grip, Bounds start, int dx, int dy, int min_w, int min_h) {
  int x = start.left, y = start.top, w = start.width, h = start.height;
  // A corner grip belongs to two edges: 1 is left and top, 3 top and right, 5 right and bottom, 7
  // bottom and left.
  const bool left = grip == 1 || grip == 7 || grip == 8;
  const bool top = grip >= 1 && grip <= 3;
  const bool right = grip >= 3 && grip <= 5;
  const bool bottom = grip >= 5 && grip <= 7;
  if (left) x += dx, w -= dx;
  if (right) w += dx;
  if (top) y += dy, h -= dy;
  if (bottom) h += dy;
  if (h <= min_h) {
    h = min_h;
    if (top) y = start.bottom() - min_h;
  }
  if (w <= min_w) {
    w = min_w;
    // Left 100, width 800 and grip 8 pulled 200 to the right give width 600; it becomes 750 and x
    // becomes 900 - 750 = 150, so the right edge stays at 900.
    if (left) x = start.right() - min_w;
  }
  return {x, y, w, h};
}

int unmaximised_left(int left, int mouse_x, int maximised_width, int restore_width) {
  if (maximised_width <= 0) return left;
  // With left 0, the mouse at 960 of 1920 and a restore width of 750, the mouse belongs 375 into
  // the window, so left becomes 585.
  return left + mouse_x - round_half_away(double(mouse_x) * restore_width / maximised_width);
}

int round_half_away(double v) { return static_cast<int>(std::round(v)); }

bool StartGuard::accept(Clock::time_point now) {
  // The cast cuts off fractions, so 2.9 s counts as 2 and is refused. A refusal leaves last_
  // alone, so repeated clicks don't lengthen the wait.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - last_).count() < 3) return false;
  last_ = now;
  return true;
}

namespace {

// "8.1.5" → {8, 1, 5}; empty for anything but digits and single dots, or a part past 9 digits.
std::vector<long> version_parts(std::string_view v) {
  std::vector<long> parts;
  std::size_t i = 0;
  while (true) {
    std::size_t j = i;
    while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
    // An empty part covers empty text, "8..1" and a trailing dot. Nine digits fit even a 32-bit
    // long, so stol can't throw.
    if (j == i || j - i > 9) return {};
    parts.push_back(std::stol(std::string(v.substr(i, j - i))));
    if (j == v.size()) return parts;
    if (v[j] != '.') return {};
    i = j + 1;
  }
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

bool is_newer_release(std::string_view reply, std::string_view build, std::string* version) {
  const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
  const std::vector<long> got = version_parts(line), own = version_parts(build);
  if (got.empty() || own.empty() || got[0] != own[0]) return false;
  const std::size_t n = std::max(got.size(), own.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0: "8.1" equals "8.1.0", and "8.10" is newer than "8.9".
    const long a = i < got.size() ? got[i] : 0, b = i < own.size() ? own[i] : 0;
    if (a != b) {
      if (a < b) return false;
      if (version) *version = std::string(line);
      return true;
    }
  }
  return false;
}

std::string complete_file_name(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  // symlink_status doesn't follow links, so a link whose target is gone still counts as existing.
  if (fs::exists(fs::symlink_status(p, ec)) || !p.has_filename()) return path;
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string wanted = ascii_lower(p.filename().string());
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting makes the choice repeatable, so "photo" finds
  // photo.jpg before photo.png.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (ascii_lower(fs::path(name).stem().string()) == wanted)
      return (p.has_parent_path() ? (p.parent_path() / name) : fs::path(name)).string();
  return path;
}

}  // namespace pav::gui
