// 3D models to STL through assimp and pavmesh (facets counted by admesh), the STEP and X3D
// text routines, and the EMF header bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/services/model_routines.h"
#include "engine/services/temp_names.h"
#include "engine/services/tests/vector_test_support.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

class ModelRoutines : public test::VectorFiles {
 protected:
  void SetUp() override {
    VectorFiles::SetUp();
    // pavmesh stands in the build's utl/ folder, where the engine looks first.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (std::string(PAV_BIN_DIR) + "/utl:" + old_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    VectorFiles::TearDown();
  }
  std::string old_path;
};

long long facets(const std::string& stl) {
  const std::string r = test::shell_output("admesh '" + stl + "'");
  const std::size_t p = r.find("Number of facets");
  if (p == std::string::npos) return -1;
  const std::size_t c = r.find(':', p);
  return std::atoll(r.c_str() + c + 1);
}

TEST_F(ModelRoutines, ObjTextBecomesStl) {
  if (!test::have_tools({"assimp", "admesh"})) PAV_SKIP_WITHOUT_TOOL() << "needs assimp-utils and admesh";
  spit(path("cube.obj"),
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
       "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n");
  EXPECT_EQ(model_to_stl(path("cube.obj"), path("cube.stl"), 4), 0);
  EXPECT_EQ(facets(path("cube.stl")), 12);
  spit(path("junk.obj"), "not a model\n");
  EXPECT_EQ(model_to_stl(path("junk.obj"), path("junk.stl"), 4), 1);
  EXPECT_FALSE(fs::exists(path("junk.stl")));
  spit(path("empty.glb"), "");
  model_to_stl(path("empty.glb"), path("glb.stl"), 4);
  EXPECT_FALSE(fs::exists(path("glb.stl")));
}

TEST_F(ModelRoutines, StepAndIgesTessellateByLevel) {
  const std::string fixture = (fs::path(PAV_BIN_DIR).parent_path() / "tests" / "pavmesh_fixture").string();
  if (!test::have_tools({"admesh", "pavmesh"})) PAV_SKIP_WITHOUT_TOOL() << "needs admesh and pavmesh";
  ASSERT_EQ(test::run_argv({fixture, path("cyl.stp")}), 0);
  ASSERT_EQ(test::run_argv({fixture, path("cyl.igs")}), 0);
  EXPECT_TRUE(step_has_curved_surfaces(path("cyl.stp")));
  EXPECT_EQ(model_to_stl(path("cyl.stp"), path("l1.stl"), 1), 0);
  EXPECT_EQ(model_to_stl(path("cyl.stp"), path("l7.stl"), 7), 0);
  const long long coarse = facets(path("l1.stl")), fine = facets(path("l7.stl"));
  EXPECT_GT(coarse, 10);
  EXPECT_GT(fine, coarse);
  EXPECT_EQ(model_to_stl(path("cyl.igs"), path("i.stl"), 7), 0);
  EXPECT_GT(facets(path("i.stl")), 10);
  spit(path("bad.step"), "ISO-10303-21;\nDATA;\n#1=GARBAGE(\n");
  EXPECT_EQ(model_to_stl(path("bad.step"), path("bad.stl"), 4), 0);
  EXPECT_FALSE(fs::exists(path("bad.stl")));
  EXPECT_TRUE(fs::is_empty(root / "tmp"));  // temporary copies are gone
}

TEST_F(ModelRoutines, LevelTablesAndTextRoutines) {
  EXPECT_EQ(model_step_tolerance(0), "0.01");
  EXPECT_EQ(model_step_tolerance(7), "0.001");
  EXPECT_EQ(model_3mf_detail(5), "22");
  EXPECT_EQ(model_3mf_detail(9), "16");
  spit(path("plane.stp"), "#1=PLANE('',#2);\n");
  EXPECT_FALSE(step_has_curved_surfaces(path("plane.stp")));
  spit(path("s.stp"), "#7=b_spline_surface_with_knots(...);\n");
  EXPECT_TRUE(step_has_curved_surfaces(path("s.stp")));
  spit(path("m.x3d"), "<X3D>\n\n<meta content=\"NIST STP2X3D Translator 1.02\"/>\n</X3D>\n");
  EXPECT_EQ(x3d_set_generator(path("m.x3d")), 0);
  EXPECT_EQ(slurp(path("m.x3d")), "<X3D>\r\n<meta content=\"Pictavo\"/>\r\n</X3D>\r\n");
  EXPECT_EQ(x3d_set_generator(path("none.x3d")), 1);
}

std::string emf_header(int left, int top, int right, int bottom) {
  std::string b(40, '\0');
  const int v[] = {1, 40, left, top, right, bottom};
  for (int i = 0; i < 6; ++i) std::memcpy(b.data() + 4 * i, &v[i], 4);
  return b;
}

TEST_F(ModelRoutines, EmfBounds) {
  struct Case {
    int l, t;
    int want_l, want_t;
  };
  for (const Case& c : {Case{-3, -2, 0, 0}, Case{5, -1, 0, 0}, Case{5, 7, 5, 7}, Case{-16777217, 4, 0, 0},
                        Case{3, -16777217, 0, 0}}) {
    spit(path("a.emf"), emf_header(c.l, c.t, 800, 600));
    emf_fix_bounds(path("a.emf"), path("b.emf"));
    EXPECT_EQ(slurp(path("b.emf")), emf_header(c.want_l, c.want_t, 800, 600)) << c.l << "," << c.t;
    EXPECT_EQ(slurp(path("a.emf")), emf_header(c.l, c.t, 800, 600));
    int r = 0, b = 0;
    emf_read_bounds(path("b.emf"), r, b);
    EXPECT_EQ(r, 800);
    EXPECT_EQ(b, 600);
  }
  spit(path("short.emf"), emf_header(-1, -1, 8, 6).substr(0, 23));
  fs::remove(path("c.emf"));
  emf_fix_bounds(path("short.emf"), path("c.emf"));
  EXPECT_FALSE(fs::exists(path("c.emf")));
  int r = 1, b = 1;
  emf_read_bounds(path("short.emf"), r, b);
  EXPECT_EQ(r + b, 0);
}

// A reference device of 1000 x 800 pixels on 200 x 160 mm: five pixels a millimetre.
TEST_F(ModelRoutines, EmfFrameBecomesThePictureSize) {
  std::string h = emf_header(3, 4, 612, 423);
  h.resize(88, '\0');
  const auto put = [&](std::size_t at, std::int32_t v) { std::memcpy(h.data() + at, &v, 4); };
  put(24, 10), put(28, 20), put(32, 1299), put(36, 899);
  h.replace(40, 4, " EMF");
  put(72, 1000), put(76, 800), put(80, 200), put(84, 160);
  spit(path("a.emf"), h + "records");
  ASSERT_TRUE(emf_set_frame(path("a.emf"), 12.03, 8.02));
  const std::string b = slurp(path("a.emf"));
  const auto at = [&](std::size_t i) {
    std::int32_t v;
    std::memcpy(&v, b.data() + i, 4);
    return v;
  };
  // Inclusive rectangles from the same top left corners: 60.15 and 40.1 pixels, 1203 and 802
  // hundredths of a millimetre.
  EXPECT_EQ(at(16), 3 + 60 - 1);
  EXPECT_EQ(at(20), 4 + 40 - 1);
  EXPECT_EQ(at(32), 10 + 1203 - 1);
  EXPECT_EQ(at(36), 20 + 802 - 1);
  EXPECT_EQ(b.substr(0, 16) + b.substr(24, 8) + b.substr(40), h.substr(0, 16) + h.substr(24, 8) + h.substr(40) + "records");
  // No EMF, no reference device, no size: the file stays as it was.
  spit(path("b.emf"), h.substr(0, 80));
  EXPECT_FALSE(emf_set_frame(path("b.emf"), 12, 8));
  put(80, 0);
  spit(path("c.emf"), h);
  EXPECT_FALSE(emf_set_frame(path("c.emf"), 12, 8));
  EXPECT_EQ(slurp(path("c.emf")), h);
  put(80, 200);
  spit(path("d.emf"), h);
  EXPECT_FALSE(emf_set_frame(path("d.emf"), 0, 8));
  EXPECT_FALSE(emf_set_frame(path("d.emf"), 1e12, 8));
  EXPECT_EQ(slurp(path("d.emf")), h);
}

TEST(GltfRenameUri, NamesTheNewFileAsAJsonStringAndLeavesOtherUrisAlone) {
  const std::string text = "{\"buffers\":[{\"uri\":\"qvp1_2.bin\"},{\"uri\":\"other.bin\"}],"
                           "\"images\":[{\"uri\":\"qvp1_2.bin.png\"}]}";
  // Quotes and backslashes are escaped for JSON; "%", "#" and "?" encoded, as a URI reader would
  // otherwise take them for an escape, a fragment or a query.
  EXPECT_EQ(gltf_rename_uri(text, "qvp1_2.bin", "my \"model\" \\ 100%#?.bin"),
            "{\"buffers\":[{\"uri\":\"my \\\"model\\\" \\\\ 100%25%23%3F.bin\"},{\"uri\":\"other.bin\"}],"
            "\"images\":[{\"uri\":\"qvp1_2.bin.png\"}]}");
}

}  // namespace
}  // namespace pav
