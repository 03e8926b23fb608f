// 3D models through the built pavengine8, drawn by the 3D viewer on the job's own X server:
// fixtures exported by assimp from an OBJ the test writes, the pictures measured by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }

// Our servers carry this screen size; nobody else's do.
int own_x_servers() { return std::atoi(out_of("pgrep -c -f '[X]vfb -displayfd 1 -screen 0 1600x1200x24' || true").c_str()); }

class ModelViews : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "compare", "assimp", "f3d", "Xvfb"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    root = pav::test::unique_temp_dir("pav_e2e_models");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(root / "in");
    // A 2 x 1 x 1 box, faces outward.
    std::ofstream(root / "in" / "box.obj")
        << "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\n"
           "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
    for (const char* ext : {"stl", "stp", "glb"})
      ASSERT_EQ(sh("cd " + q(root / "in") + " && assimp export box.obj " + q(root / "in" / (std::string("box.") + ext))), 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  pav::TMainSettings job() {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = "tif";
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.multipage_option = 1;
    s.tif_compr = 0;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    return s;
  }
  std::string convert(const pav::TMainSettings& s, const fs::path& source) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return pav::test::run_engine_job(s, {source.string()}, temp, root / "job.log", 600000);
  }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Width over height of what is drawn on the white page.
  double aspect(const std::string& page) {
    const std::string wh = out_of("convert " + q(page) + " -fuzz 3% -trim -format '%w %h' info:");
    const double w = std::atof(wh.c_str()), h = std::atof(wh.c_str() + wh.find(' ') + 1);
    return h > 0 ? w / h : -1;
  }
  std::string missing;
  fs::path root, temp;
};

#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(ModelViews, AnglesTurnTheModelAlikeForEveryKind) {
  NEEDS_TOOLS();
  struct Row {
    int x, y, z;
    double aspect;
  } rows[] = {{0, 0, 0, 2.0}, {0, 0, 90, 0.5}, {0, 90, 0, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.z));
    auto s = job();
    s.stl_x = r.x, s.stl_y = r.y, s.stl_z = r.z;
    const std::string log = convert(s, root / "in" / "box.stl");
    ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
    EXPECT_NEAR(aspect(out("box.tif").string()), r.aspect, r.aspect * 0.12) << log;
  }
  // The STEP and glTF forms of the model look the same at the same angles.
  auto s = job();
  s.stl_z = 90;
  convert(s, root / "in" / "box.stl");
  fs::rename(out("box.tif"), root / "stl.tif");
  for (const char* kind : {"stp", "glb"}) {
    SCOPED_TRACE(kind);
    const std::string log = convert(s, root / "in" / (std::string("box.") + kind));
    ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
    EXPECT_GE(pav::test::magick_metric("PSNR", out("box.tif").string(), root / "stl.tif"), 30) << log;
  }
  EXPECT_EQ(own_x_servers(), 0);
}

TEST_F(ModelViews, SeriesTurnsOnceRoundInItsPages) {
  NEEDS_TOOLS();
  auto s = job();
  s.stl_multi_frames = true;
  s.stl_frames = 5;
  s.stl_change_y = true;
  s.stl_y_from = 0;
  s.stl_y_to = 360;
  s.stp_2d = true;  // edges on white faces
  const std::string log = convert(s, root / "in" / "box.stl");
  ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
  EXPECT_EQ(out_of("identify " + q(out("box.tif")) + " | wc -l"), "5\n");
  EXPECT_GE(pav::test::magick_metric("PSNR", out("box.tif").string() + "[0]", out("box.tif").string() + "[4]"), 40);
  EXPECT_NEAR(aspect(out("box.tif").string() + "[2]"), 2.0, 0.25);  // turned half round: the back, as wide
  EXPECT_NEAR(aspect(out("box.tif").string() + "[1]"), 1.0, 0.15);  // a quarter round: the end
  EXPECT_EQ(own_x_servers(), 0);
}

TEST_F(ModelViews, HostileModelsFailWithTheirReason) {
  NEEDS_TOOLS();
  std::ofstream(root / "in" / "empty.stl");
  {
    std::ofstream f(root / "in" / "huge.stl", std::ios::binary);
    std::string head(80, ' ');
    f << head;
    const unsigned char n[4] = {0, 0, 0, 0x80};  // 2^31 facets, none there
    f.write(reinterpret_cast<const char*>(n), 4);
    f << std::string(100, '\0');
  }
  std::ofstream(root / "in" / "garbage.step") << "ISO-10303-21;\nHEADER;\nthis is no model\n";
  std::ofstream(root / "in" / "-dash name 'q'.stl") << "";
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"empty.stl", "the model file is empty"},
      {"huge.stl", "its size does not match its facet count"},
      {"garbage.step", "the model could not be read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string log = convert(job(), root / "in" / r.name);
    const std::string entry = pav::test::log_entry(log, (root / "in" / r.name).string());
    EXPECT_NE(entry.find(r.reason), std::string::npos) << log;
    EXPECT_NE(entry.find("_fail"), std::string::npos);
  }
  // A name that looks like an option reaches the viewer as a file.
  fs::copy_file(root / "in" / "box.stl", root / "in" / "-dash name 'q'.stl", fs::copy_options::overwrite_existing);
  const std::string log = convert(job(), root / "in" / "-dash name 'q'.stl");
  EXPECT_TRUE(fs::exists(out("-dash name 'q'.tif"))) << log;
  EXPECT_EQ(own_x_servers(), 0);
}

}  // namespace
