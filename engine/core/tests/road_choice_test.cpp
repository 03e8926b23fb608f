// Which road a source takes: raster, direct, direct and vector, or a plain copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/road_choice.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

TEST(RoadChoice, Table) {
  const fs::path root = test::unique_temp_dir("pav_road");
  fs::remove_all(root);
  fs::create_directories(root);
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return (root / name).string();
  };
  struct Case {
    std::string src, bytes, dest;
    bool actions, direct, vector, copy;
  };
  const Case cases[] = {
      {"a.cr3", "x", "jpg", false, true, false, false},
      {"a.cr3", "x", "png", false, false, false, false},
      {"a.ai", "%PDF-1.5\n", "jpg", false, true, false, false},
      {"b.ai", "%!PS-Adobe-3.0\n", "jpg", false, false, false, false},
      {"a.pdf", "%PDF-1.4\n/Font\n", "png", false, false, false, false},  // no route for the pair
      {"a.pdf", "%PDF-1.4\n", "svg", false, true, true, false},
      // Dropping a direct route keeps the vector flag for the reader.
      {"i.pdf", "%PDF-1.4\n/Subtype /Image\n", "dxf", false, false, true, false},  // holds images
      {"a.svg", "<svg/>", "dxf", false, true, true, false},
      {"a.svg", "<svg/>", "pcl", false, false, true, false},  // PCL always takes the raster road
      {"a.svg", "<svg/>", "dxf", true, false, true, false},   // actions need the raster road
      {"noext", "plain", "dxf", false, false, false, false},    // ";;" is in no list
      {"a.png", "\x89PNG\r\n", "png", false, false, false, false},
  };
  for (const Case& c : cases) {
    TMainSettings s;
    s.SetDefault();
    s.dest_ext = c.dest;
    s.copy_if_same = false;
    const std::string p = file(c.src, c.bytes);
    const TRoad r = choose_road(p, p, s, c.actions);
    EXPECT_EQ(r.direct, c.direct) << c.src << " -> " << c.dest;
    EXPECT_EQ(r.vector2vector, c.vector) << c.src << " -> " << c.dest;
    EXPECT_EQ(r.copy_same, c.copy) << c.src << " -> " << c.dest;
  }
  TMainSettings s;
  s.SetDefault();
  s.dest_ext = "png";
  s.copy_if_same = true;
  const std::string p = file("c.png", "\x89PNG\r\n");
  const TRoad r = choose_road(p, p, s, true);
  EXPECT_TRUE(r.copy_same && r.direct);
  EXPECT_TRUE(choose_road(file("x.nef", "x"), "", s, false).from_raw);
  fs::remove_all(root);
}

}  // namespace
}  // namespace pav
