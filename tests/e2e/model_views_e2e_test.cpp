// 3D models through the built pavengine8, drawn by the 3D viewer on the job's own X server:
// fixtures exported by assimp from an OBJ the test writes, the pictures measured by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace model_views_e2e_test {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }

// X servers started for this test's jobs: they carry its private TMPDIR. Servers of the other
// tests running beside it do not count.
int own_x_servers(const fs::path& tmpdir) {
  int n = 0;
  const std::string mark = "TMPDIR=" + tmpdir.string();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "Xvfb") continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t end = std::min(all.find('\0', at), all.size());
      if (all.compare(at, end - at, mark) == 0) ++n;
      at = end + 1;
    }
  }
  return n;
}

class ModelViews : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "compare", "assimp", "f3d", "Xvfb"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    EngineJobTest::SetUp();
    // A 2 x 1 x 1 box, faces outward, and assimp's exports of it, made once per build.
    static const char* kBox =
        "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\n"
        "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
    const fs::path made = pav::test::cached_fixture_dir("model_views_box", kBox, [](const fs::path& d) {
      std::ofstream(d / "box.obj") << kBox;
      for (const char* ext : {"stl", "stp", "glb"})
        if (sh("cd " + q(d) + " && assimp export box.obj " + q(d / (std::string("box.") + ext))) != 0) return false;
      return true;
    });
    ASSERT_FALSE(made.empty()) << "assimp could not export the box";
    for (const char* name : {"box.obj", "box.stl", "box.stp", "box.glb"})
      fs::copy_file(made / name, root / "in" / name);
  }
  pav::TMainSettings job() const {
    pav::TMainSettings s = job_settings("tif");
    s.multipage_option = 1;
    s.tif_compr = 0;
    return s;
  }
  std::string convert(const pav::TMainSettings& s, const std::vector<std::string>& sources) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return run_job(s, sources, 600000);
  }
  std::string convert(const pav::TMainSettings& s, const fs::path& source) { return convert(s, std::vector{source.string()}); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Width over height of what is drawn on the white page.
  double aspect(const std::string& page) {
    const std::string wh = out_of("convert " + q(page) + " -fuzz 3% -trim -format '%w %h' info:");
    const double w = std::atof(wh.c_str()), h = std::atof(wh.c_str() + wh.find(' ') + 1);
    return h > 0 ? w / h : -1;
  }
  std::string missing;
};

#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(ModelViews, AnglesTurnTheModelAlikeForEveryKind) {
  NEEDS_TOOLS();
  // Turned a quarter about z, the mesh, the STEP and the glTF form of the box in one job: stood
  // on its end, and alike.
  auto s = job();
  s.stl_x = s.stl_y = 0, s.stl_z = 90;
  fs::rename(root / "in" / "box.stp", root / "in" / "box_step.stp");
  fs::rename(root / "in" / "box.glb", root / "in" / "box_gltf.glb");
  std::string log = convert(s, {(root / "in" / "box.stl").string(), (root / "in" / "box_step.stp").string(),
                                (root / "in" / "box_gltf.glb").string()});
  ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
  EXPECT_NEAR(aspect(out("box.tif").string()), 0.5, 0.06) << log;
  for (const char* kind : {"box_step.tif", "box_gltf.tif"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(fs::exists(out(kind))) << log;
    EXPECT_GE(pav::test::magick_metric("PSNR", out(kind).string(), out("box.tif")), 30) << log;
  }
  // Unturned it shows its 2 x 1 front, a quarter about y its 1 x 1 end (two views of one series).
  s.stl_multi_frames = true;
  s.stl_frames = 2;
  s.stl_change_x = s.stl_change_z = false;
  s.stl_change_y = true;
  s.stl_x_from = s.stl_y_from = s.stl_z_from = 0;
  s.stl_y_to = 90;
  log = convert(s, root / "in" / "box.stl");
  ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
  EXPECT_NEAR(aspect(out("box.tif").string() + "[0]"), 2.0, 0.24) << log;
  EXPECT_NEAR(aspect(out("box.tif").string() + "[1]"), 1.0, 0.12) << log;
  EXPECT_EQ(own_x_servers(root / "tmp"), 0);
}

TEST_F(ModelViews, SeriesTurnsOnceRoundInItsPages) {
  NEEDS_TOOLS();
  auto s = job();
  s.stl_multi_frames = true;
  s.stl_frames = 5;
  s.stl_change_x = s.stl_change_z = false;  // the stored settings turn x by default
  s.stl_change_y = true;
  s.stl_x_from = s.stl_z_from = 0;
  s.stl_y_from = 0;
  s.stl_y_to = 360;
  s.stp_2d = true;  // edges on white faces
  const std::string log = convert(s, root / "in" / "box.stl");
  const std::string tif = out("box.tif").string();
  ASSERT_TRUE(fs::exists(tif)) << log;
  EXPECT_EQ(out_of("identify " + q(tif) + " | wc -l"), "5\n");
  EXPECT_GE(pav::test::magick_metric("PSNR", tif + "[0]", tif + "[4]"), 40);
  // The front, the end, the back, the other end: as wide, square, as wide, square. Every page is
  // measured by two ImageMagick runs over the whole file: the drawn size, and the tones.
  const double aspects[] = {2.0, 1.0, 2.0, 1.0};
  std::istringstream sizes(out_of("convert " + q(tif) + " -fuzz 3% -trim -format '%w %h\\n' info:"));
  std::istringstream tones(out_of("convert " + q(tif) + " -format '%[fx:mean] %[fx:minima]\\n' info:"));
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    double w = 0, h = 0, mean = 0, minima = 1;
    ASSERT_TRUE(sizes >> w >> h) << log;
    ASSERT_TRUE(tones >> mean >> minima) << log;
    EXPECT_NEAR(h > 0 ? w / h : -1, aspects[page], aspects[page] * 0.12) << log;
    // A drawing of lines: the faces are as white as the paper, the edges dark.
    EXPECT_GT(mean, 0.97);
    EXPECT_LT(minima, 0.2);
  }
  EXPECT_EQ(own_x_servers(root / "tmp"), 0);
}

TEST_F(ModelViews, StepNamingACurvedSurfaceIsDrawnFromItself) {
  NEEDS_TOOLS();
  // The faceted box twice: plain, and naming a curved surface in a comment. The viewer on the
  // PATH is a stand-in that notes the model it is given and starts the real one.
  const std::string real = out_of("command -v f3d");
  ASSERT_FALSE(real.empty());
  std::string text = pav::platform::read_file_bytes(root / "in" / "box.stp");
  text.insert(text.find('\n') + 1, "/* CYLINDRICAL_SURFACE */\n");
  std::ofstream(root / "in" / "curved.stp", std::ios::binary) << text;
  const fs::path shim = root / "shim", seen = root / "models.txt";
  fs::create_directories(shim);
  std::ofstream(shim / "f3d") << "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' \"$last\" >> " << q(seen)
                              << "\nexec " << real.substr(0, real.find('\n')) << " \"$@\"\n";
  fs::permissions(shim / "f3d", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (shim.string() + ":" + path).c_str(), 1);
  const std::string log = convert(job(), {(root / "in" / "box.stp").string(), (root / "in" / "curved.stp").string()});
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(fs::exists(out("box.tif"))) << log;
  ASSERT_TRUE(fs::exists(out("curved.tif"))) << log;
  EXPECT_GE(pav::test::magick_metric("PSNR", out("curved.tif").string(), out("box.tif")), 30) << log;
  std::istringstream models(pav::platform::read_file_bytes(seen));
  int curved = 0, meshes = 0, plain = 0;
  for (std::string m; std::getline(models, m);) {
    curved += m == (root / "in" / "curved.stp").string();
    plain += m == (root / "in" / "box.stp").string();
    meshes += fs::path(m).extension() == ".stl";
  }
  EXPECT_GT(curved, 0);
  EXPECT_GT(meshes, 0);
  EXPECT_EQ(plain, 0);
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
  EXPECT_EQ(own_x_servers(root / "tmp"), 0);
}

}  // namespace model_views_e2e_test
