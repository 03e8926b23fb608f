// SVG drawings drawn in an engine process of their own: the picture at the asked size (read back
// by ImageMagick), the renderer's reason for a drawing it cannot read, and many drawings asked
// for at once from a busy threaded process, each of which ends (a process forked from a threaded
// one without exec could wait for ever on a lock another thread held).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/svg_render.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace svg_render_test {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir = pav::test::unique_temp_dir("svg_render");
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
};

const char* const kDrawing =
    "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'>"
    "<rect width='30' height='20' fill='#ff0000'/><rect x='10' width='10' height='20' fill='#0000ff'/></svg>";

TEST(SvgRender, DrawingsComeOutAtTheirSizeOrWithTheRenderersReason) {
  if (!pav::test::on_path("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const Folder f;
  const std::string svg = f.write("a.svg", kDrawing);
  struct Case {
    const char* name;
    double dpi, zoom;
    const char* size;  // "" when it must fail
    const char* reason;
  };
  const Case cases[] = {
      {"as drawn", 96, 1, "30x20 255,0,0 0,0,255", ""},
      {"zoomed; pixel sizes keep their size at any dpi", 192, 1.5, "45x30 255,0,0 0,0,255", ""},
      {"no zoom", 96, 0, "", "the drawing's zoom is not above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = (f.dir / "a.png").string();
    const std::string why = pav::render_svg_to_png(svg, png, c.dpi, c.zoom);
    EXPECT_EQ(why, c.reason);
    if (*c.size == 0) {
      EXPECT_FALSE(fs::exists(png));
      continue;
    }
    // The left third red, the middle blue, as ImageMagick decodes the PNG.
    const std::string seen = pav::test::argv_output(
        {"convert", png, "-format", "%wx%h %[fx:int(255*p{1,1}.r)],%[fx:int(255*p{1,1}.g)],%[fx:int(255*p{1,1}.b)] "
                                    "%[fx:int(255*p{w/2,1}.r)],%[fx:int(255*p{w/2,1}.g)],%[fx:int(255*p{w/2,1}.b)]",
         "info:"});
    EXPECT_EQ(seen, c.size);
  }
  const std::string broken = f.write("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='3'");
  const std::string why = pav::render_svg_to_png(broken, (f.dir / "b.png").string(), 96, 1);
  EXPECT_NE(why.find("the drawing cannot be read"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(f.dir / "b.png"));
}

TEST(SvgRender, ManyDrawingsFromABusyThreadedProcessAllEnd) {
  const Folder f;
  const std::string svg = f.write("a.svg", kDrawing);
  std::atomic<bool> done{false};
  // Threads that allocate and free all the time, so that the allocator's locks are held at any
  // moment a drawing's process is started.
  std::vector<std::thread> churn;
  for (int t = 0; t < 2; ++t)
    churn.emplace_back([&] {
      while (!done)
        for (int i = 1; i < 64; ++i) std::make_unique<char[]>(std::size_t(i) * 97).get()[0] = 1;
    });
  constexpr int kCallers = 4, kEach = 50;
  std::vector<std::string> failures(kCallers);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string png = (f.dir / ("out" + std::to_string(t) + ".png")).string();
        // The limit bounds a call that hangs: it then fails instead of holding up the test.
        const std::string why = pav::render_svg_to_png(svg, png, 96, 1, 120);
        if (!why.empty() || !fs::exists(png)) failures[t] += "call " + std::to_string(i) + ": " + why + "\n";
      }
    });
  for (auto& c : callers) c.join();
  done = true;
  for (auto& c : churn) c.join();
  for (int t = 0; t < kCallers; ++t) EXPECT_EQ(failures[t], "") << "caller " << t;
}

}  // namespace svg_render_test
