#pragma once
// The main window's placement rules, free of any toolkit: clamps of stored bounds, the first
// start, the bounds a job hands to the runner, the edge grips, the drag out of the maximised
// state, the guard between conversion starts and the release check.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/product.h"

namespace pav::gui {

struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  bool operator==(const Bounds&) const = default;
};

inline constexpr int kMinWindowWidth = 750;
inline constexpr int kMinWindowHeight = 550;
// The runner is told the bounds of a window with a 12 px margin around the visible one.
inline constexpr int kFrameMargin = 12;

// Stored bounds brought back into the work area: a left or top outside it becomes 250 from its
// corner, a width outside 750...4000 750, a height outside 550...3000 550.
Bounds clamp_stored_bounds(Bounds stored, Bounds area);
// No settings yet: the design size 750 x 550 centred in the work area.
Bounds first_start_bounds(Bounds area);
// [Window] of a job: the visible window grown by the margin; maximised, the work area with its
// height less one.
Bounds job_window_bounds(Bounds visible, bool maximised, Bounds area);

// Edge grips, numbered clockwise from the top-left corner (1) to the left edge (8). `start` is
// the window when the press began, dx/dy the mouse travel since. Past the minimum the edge
// opposite the grip stays where it was.
Bounds grip_resize(int grip, Bounds start, int dx, int dy, int min_w = kMinWindowWidth, int min_h = kMinWindowHeight);

// Dragging a maximised window restores it under the mouse: the new left edge keeps the mouse at
// the same fraction of the window's width (`mouse_x` relative to the window).
int unmaximised_left(int left, int mouse_x, int maximised_width, int restore_width);

// Rounding of capture rectangles: halves away from zero.
int round_half_away(double v);

// A conversion start is accepted only when 3 whole seconds have passed since the last accepted
// one, or since the window was built.
class StartGuard {
 public:
  using Clock = std::chrono::steady_clock;
  explicit StartGuard(Clock::time_point built) : last_(built) {}
  bool accept(Clock::time_point now);

 private:
  Clock::time_point last_;
};

inline constexpr std::string_view kBuildVersion = product::kVersion;
// The first line of a version reply names a strictly newer release of the same major version
// (digits and dots only, compared part by part as numbers). `version` gets that line.
bool is_newer_release(std::string_view reply, std::string_view build = kBuildVersion, std::string* version = nullptr);

// A name chosen without extension: the path itself when it exists, else the first entry of its
// folder (by name) whose name without extension matches, ignoring case; else the path unchanged.
std::string complete_file_name(const std::string& path);

}  // namespace pav::gui
