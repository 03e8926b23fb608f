// The views a 3D series asks for, and the check that keeps broken STL meshes from the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/readers/model_readers.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

TEST(ModelViewAngles, SeriesStepsEveryChangingAxisFromItsStart) {
  TMainSettings s;
  s.SetDefault();
  s.stl_x = 10, s.stl_y = 20, s.stl_z = 30;
  s.stl_multi_frames = false;
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{10, 20, 30}}));

  s.stl_multi_frames = true;
  s.stl_frames = 5;
  s.stl_change_x = s.stl_change_z = false;
  s.stl_change_y = true;
  s.stl_x_from = 15, s.stl_x_to = 99, s.stl_y_from = 0, s.stl_y_to = 360, s.stl_z_from = -5, s.stl_z_to = 99;
  EXPECT_EQ(model_view_angles(s),
            (std::vector<TViewAngles>{{15, 0, -5}, {15, 90, -5}, {15, 180, -5}, {15, 270, -5}, {15, 360, -5}}));
  // Steps of 2.5 degrees round to the even neighbour.
  s.stl_frames = 3;
  s.stl_y_to = 5;
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{15, 0, -5}, {15, 2, -5}, {15, 5, -5}}));
  // One view of a series stays at the start values.
  s.stl_frames = 1;
  EXPECT_EQ(model_view_angles(s), (std::vector<TViewAngles>{{15, 0, -5}}));
  for (int n : {0, -3, kMaxModelViews + 1}) {
    s.stl_frames = n;
    EXPECT_TRUE(model_view_angles(s).empty()) << n;
  }
}

TEST(ModelViewAngles, StlSizeMustHoldItsFacets) {
  const fs::path dir = test::unique_temp_dir("pav_stl_check");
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
  EXPECT_NE(stl_problem(binary("claims.stl", 0x80000000u, 2)), "");
  EXPECT_NE(stl_problem(binary("short.stl", 3, 2)), "");
  std::ofstream(dir / "ascii.stl") << "solid x\nendsolid x\n";
  EXPECT_EQ(stl_problem((dir / "ascii.stl").string()), "");
  std::ofstream(dir / "empty.stl");
  EXPECT_EQ(stl_problem((dir / "empty.stl").string()), "the model file is empty");
  EXPECT_NE(stl_problem((dir / "missing.stl").string()), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav
