// The views a 3D series asks for, and the check that keeps broken STL meshes from the viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/readers/model_readers.h"
#include "imagecore/container/bitmap.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// Works on one settings object changed step by step, so each expectation also depends on the
// values set before it.
TEST(ModelViewAngles, SeriesStepsEveryChangingAxisFromItsStart) {
  TMainSettings s;
  s.SetDefault();
  s.stl_x = 10, s.stl_y = 20, s.stl_z = 30;
  s.stl_multi_frames = false;
  // Without the multi-frame switch the result is a single view, taken from stl_x, stl_y and stl_z.
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{10, 20, 30}}));

  s.stl_multi_frames = true;
  s.stl_frames = 5;
  s.stl_change_x = s.stl_change_z = false;
  s.stl_change_y = true;
  s.stl_x_from = 15, s.stl_x_to = 99, s.stl_y_from = 0, s.stl_y_to = 360, s.stl_z_from = -5, s.stl_z_to = 99;
  // Both ends are included: five views over 0 to 360 make four steps of 90. X and z have their
  // change flags off, so they stay at their start values and the end value 99 is ignored.
  EXPECT_EQ(model_view_angles(s),
            (std::vector<TViewAngles>{{15, 0, -5}, {15, 90, -5}, {15, 180, -5}, {15, 270, -5}, {15, 360, -5}}));
  // Steps of 2.5 degrees round to the even neighbour.
  s.stl_frames = 3;
  s.stl_y_to = 5;
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{15, 0, -5}, {15, 2, -5}, {15, 5, -5}}));
  // One view of a series stays at the start values.
  s.stl_frames = 1;
  // A single view leaves no interval to divide, so y stays at 0 although its change flag is on and
  // its end is 5.
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{15, 0, -5}}));
  // A count below one or above the limit gives an empty list, not a clamped series.
  for (int n : {0, -3, kMaxModelViews + 1}) {
    s.stl_frames = n;
    EXPECT_TRUE(model_view_angles(s).empty()) << n;
  }
}

double gap(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(ModelViewCamera, AnglesTurnTheModelBeforeAFixedCamera) {
  // A centre off the origin and a distance other than 1 expose a camera that leaves out either of
  // them.
  const TModelFrame frame{{1, 0.5, 0.5}, 4};
  struct Row {
    TViewAngles a;
    std::array<double, 3> back, up;  // camera position from the centre over the distance; view up
  } rows[] = {
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{0, 90, 0}, {-1, 0, 0}, {0, 1, 0}},  {{0, 0, 90}, {0, 0, 1}, {1, 0, 0}},
      {{90, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{180, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{0, 360, 0}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.a.x) + " " + std::to_string(r.a.y) + " " + std::to_string(r.a.z));
    const TViewCamera c = view_camera(r.a, frame);
    EXPECT_EQ(c.focal, frame.focal);
    std::array<double, 3> back{};
    // Undoes centre and distance to leave a unit direction: for {0, 90, 0} the camera stands at
    // (-3, 0.5, 0.5), which gives (-1, 0, 0).
    for (std::size_t i = 0; i < 3; ++i) back[i] = (c.position[i] - frame.focal[i]) / frame.distance;
    EXPECT_LT(gap(back, r.back), 1e-9);
    EXPECT_LT(gap(c.up, r.up), 1e-9);
  }
  // Every axis turns once round in steps of a degree without a jump, even over the poles, and the
  // up direction stays square to the line of sight.
  for (int axis = 0; axis < 3; ++axis)
    for (int deg = 0; deg < 360; ++deg) {
      // The two axes not being swept keep oblique angles, so the sweep also covers combined
      // rotations.
      TViewAngles a{30, 45, 10}, b = a;
      int* pa = axis == 0 ? &a.x : axis == 1 ? &a.y : &a.z;
      int* pb = axis == 0 ? &b.x : axis == 1 ? &b.y : &b.z;
      *pa = deg, *pb = deg + 1;
      const TViewCamera ca = view_camera(a, frame), cb = view_camera(b, frame);
      // One degree moves the camera by at most about 0.01745 of the distance, just under the limit
      // of 0.02; a flipped up vector would give a gap of 2.
      ASSERT_LT(gap(ca.position, cb.position), frame.distance * 0.02) << axis << " " << deg;
      ASSERT_LT(gap(ca.up, cb.up), 0.02) << axis << " " << deg;
      double along = 0;
      for (std::size_t i = 0; i < 3; ++i) along += ca.up[i] * (ca.position[i] - frame.focal[i]);
      ASSERT_NEAR(along, 0, 1e-9);
    }
}

TEST(ModelViewCamera, LineDrawingIsWhereTheEdgesChangedTheWhiteModel) {
  // A dark face and a light one, an edge across both, and the background.
  TPxBitmap plain(6, 1, px24RGB), edged(6, 1, px24RGB), out;
  // Only pixels 2 (90 to 0) and 4 (200 to 20) differ between the two, so only they turn black; the
  // unchanged shades of the faces become white.
  const std::uint8_t shade[6] = {255, 90, 90, 200, 200, 255}, with_edge[6] = {255, 90, 0, 200, 20, 255};
  for (int x = 0; x < 6; ++x) {
    *plain.GetPPixels_px24RGB(x, 0) = {shade[x], shade[x], shade[x]};
    *edged.GetPPixels_px24RGB(x, 0) = {with_edge[x], with_edge[x], with_edge[x]};
  }
  ASSERT_TRUE(edge_drawing(plain, edged, out));
  ASSERT_EQ(out.GetPixelFormat(), px8g);
  const std::vector<int> expect = {255, 255, 0, 255, 0, 255};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(out.GetPixels_px8(x, 0), expect[std::size_t(x)]) << x;
  TPxBitmap other(5, 1, px24RGB);
  // Bitmaps of different widths, 6 and 5, are refused.
  EXPECT_FALSE(edge_drawing(plain, other, out));
}

TEST(ModelViewAngles, StlSizeMustHoldItsFacets) {
  const fs::path dir = test::unique_temp_dir("pav_stl_check");
  // Writes a binary STL: 80 header bytes, a little-endian facet count, then 50 bytes per facet.
  // The claimed count and the facets really stored are separate arguments so that they can
  // disagree.
  auto binary = [&](const char* name, std::uint32_t count, std::size_t facets) {
    std::ofstream f(dir / name, std::ios::binary);
    f << std::string(80, 'x');
    const unsigned char n[4] = {std::uint8_t(count), std::uint8_t(count >> 8), std::uint8_t(count >> 16),
                                std::uint8_t(count >> 24)};
    f.write(reinterpret_cast<const char*>(n), 4);
    f << std::string(facets * 50, '\0');
    return (dir / name).string();
  };
  EXPECT_EQ(stl_problem(binary("two.stl", 2, 2)), "");
  // 0x80000000 facets of 50 bytes are a multiple of 2^32, so a size computed in 32 bits would wrap
  // to 0 and the claim would seem to fit.
  EXPECT_NE(stl_problem(binary("claims.stl", 0x80000000u, 2)), "");
  // Three facets need 234 bytes, but the file has 184.
  EXPECT_NE(stl_problem(binary("short.stl", 3, 2)), "");
  std::ofstream(dir / "ascii.stl") << "solid x\nendsolid x\n";
  EXPECT_EQ(stl_problem((dir / "ascii.stl").string()), "");
  // The temporary stream creates the file and closes it at the end of the statement, leaving zero
  // bytes.
  std::ofstream(dir / "empty.stl");
  EXPECT_EQ(stl_problem((dir / "empty.stl").string()), "the model file is empty");
  EXPECT_NE(stl_problem((dir / "missing.stl").string()), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav
