/*
 * Pins the arithmetic and the limits of the window rules with tables of worked values: placing,
 * resizing and dragging windows, the start guard, release comparison, rounding and file-name
 * completion. The rules get areas, times and version texts as arguments, so no window, clock or
 * network is needed. Only the file-name test touches the disk, in a temporary folder of its own.
 */
#include "gui/logic/window_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A size outside 750x550 to 4000x3000 falls back to 750x550, not to the nearer limit: 4001x3001
// gives 750x550. A position outside the area becomes 250, 250. The limits themselves pass, as the
// last two rows show.
TEST(WindowRules, StoredBoundsAreClampedToTheWorkArea) {
  const Bounds area{0, 0, 1280, 800};
  struct Case {
    Bounds stored, want;
  } cases[] = {
      {{100, 100, 4001, 3001}, {100, 100, 750, 550}},
      {{100, 100, 749, 549}, {100, 100, 750, 550}},
      {{-1, -1, 800, 600}, {250, 250, 800, 600}},
      {{1281, 801, 800, 600}, {250, 250, 800, 600}},
      {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}},
      {{1280, 800, 750, 550}, {1280, 800, 750, 550}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_stored_bounds(c.stored, area), c.want) << c.stored.left;
  // A work area away from the origin keeps the fallback inside it.
  EXPECT_EQ(clamp_stored_bounds({0, 0, 800, 600}, {1280, 30, 1920, 1050}), (Bounds{1530, 280, 800, 600}));
}

TEST(WindowRules, FirstStartCentresTheDesignSize) {
  EXPECT_EQ(first_start_bounds({0, 0, 800, 600}), (Bounds{25, 25, 750, 550}));
  // Half of the spare room is added to the area's origin: 100 + (1280 - 750) / 2 = 365, and 27 +
  // (773 - 550) / 2 = 138 with the half pixel dropped.
  EXPECT_EQ(first_start_bounds({100, 27, 1280, 773}), (Bounds{365, 138, 750, 550}));
}

TEST(WindowRules, JobWindowBoundsCarryTheMargin) {
  const Bounds area{0, 27, 1280, 773};
  // A margin of 12 on every side: 100 - 12 = 88, 50 - 12 = 38, 800 + 24 = 824, 600 + 24 = 624.
  EXPECT_EQ(job_window_bounds({100, 50, 800, 600}, false, area), (Bounds{88, 38, 824, 624}));
  // With true the stored bounds are ignored and the work area is used, one pixel less high.
  EXPECT_EQ(job_window_bounds({100, 50, 800, 600}, true, area), (Bounds{0, 27, 1280, 772}));
}

// Grips are numbered clockwise from the top-left corner: odd ones are corners, even ones are
// edges. Moving a left or top edge changes position and size together, so the minimum must be
// applied to the position too: for grip 8, 1000 - 750 = 250.
TEST(WindowRules, GripsMoveTheirOwnEdgesAndStopAtTheMinimum) {
  const Bounds s{100, 100, 900, 700};
  struct Case {
    int grip, dx, dy;
    Bounds want;
  } cases[] = {
      {1, 10, 20, {110, 120, 890, 680}}, {2, 10, 20, {100, 120, 900, 680}},
      {3, 10, 20, {100, 120, 910, 680}}, {4, 10, 20, {100, 100, 910, 700}},
      {5, 10, 20, {100, 100, 910, 720}}, {6, 10, 20, {100, 100, 900, 720}},
      {7, 10, 20, {110, 100, 890, 720}}, {8, 10, 20, {110, 100, 890, 700}},
      // Past the minimum: the opposite edges stay.
      {8, 400, 0, {250, 100, 750, 700}},   // right edge 1000 kept
      {1, 400, 400, {250, 250, 750, 550}},  // bottom-right 1000, 800 kept
      {5, -400, -400, {100, 100, 750, 550}},
      {2, 0, 400, {100, 250, 900, 550}},
  };
  for (const Case& c : cases) EXPECT_EQ(grip_resize(c.grip, s, c.dx, c.dy), c.want) << "grip " << c.grip;
}

TEST(WindowRules, DragFromMaximisedKeepsTheMouseFraction) {
  // The mouse is halfway along 1280, so it must be halfway along 800 afterwards: 640 - 400 = 240.
  EXPECT_EQ(unmaximised_left(0, 640, 1280, 800), 240);
  EXPECT_EQ(unmaximised_left(100, 0, 1280, 800), 100);
  EXPECT_EQ(unmaximised_left(0, 1280, 1280, 800), 480);
}

TEST(WindowRules, StartGuardNeedsThreeWholeSeconds) {
  // Made-up times are passed in, so the test does not have to sleep.
  const auto t0 = StartGuard::Clock::time_point{} + 1000s;
  StartGuard g(t0);
  EXPECT_FALSE(g.accept(t0 + 2999ms));
  EXPECT_TRUE(g.accept(t0 + 3s));
  // The accepted start at 3 s restarts the count, so 4 s is too early and 6 s is the next to pass.
  EXPECT_FALSE(g.accept(t0 + 4s));
  EXPECT_TRUE(g.accept(t0 + 6s));
}

// Parts compare as numbers, so 8.0.10 beats 8.0.1. Only the first line counts, and it must be
// digits and single dots throughout; a part too large for a number makes the reply invalid instead
// of new.
TEST(WindowRules, OnlyAStrictlyNewerReleaseOfTheSameMajorCounts) {
  struct Case {
    const char* reply;
    bool newer;
  } cases[] = {
      {"8.0.1", false}, {"8.0.0", false}, {"9.0.1", false}, {"8.0", false}, {"8.1.5 beta", false},
      {"<b>8.1</b>", false}, {"", false}, {"8..2", false}, {"8.1.", false}, {"8.99999999999", false},
      {"8.1.5", true}, {"8.0.10", true}, {"8.1.5\r\nx", true}, {"8.1", true}, {"8.0.1.1", true},
  };
  for (const Case& c : cases) {
    std::string v;
    EXPECT_EQ(is_newer_release(c.reply, "8.0.1", &v), c.newer) << c.reply;
    if (c.newer) EXPECT_EQ(v, std::string(c.reply).substr(0, std::string(c.reply).find('\r')));
  }
}

TEST(WindowRules, CaptureRoundingIsHalfAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5), 3);
  // Adding 0.5 and rounding down would give -2 here.
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(2.49), 2);
  EXPECT_EQ(round_half_away(-2.49), -2);
}

TEST(WindowRules, NamesWithoutExtensionAreCompletedFromTheFolder) {
  const fs::path dir = test::unique_temp_dir("pav_complete");
  for (const char* n : {"photo.png", "photo.jpg", "other.tif"}) std::ofstream(dir / n) << "x";
  // The name matches in any case, and jpg is expected to win over png. The other calls get their
  // text back unchanged: an extension is present, nothing matches, or the folder does not exist.
  EXPECT_EQ(complete_file_name((dir / "PHOTO").string()), (dir / "photo.jpg").string());
  EXPECT_EQ(complete_file_name((dir / "other.tif").string()), (dir / "other.tif").string());
  EXPECT_EQ(complete_file_name((dir / "none").string()), (dir / "none").string());
  EXPECT_EQ(complete_file_name((dir / "gone" / "photo").string()), (dir / "gone" / "photo").string());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav::gui
