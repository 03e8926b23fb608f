// Every row of the fidelity table: pavengine8's PNG of the input against ImageMagick's decode of
// the input (auto-oriented), pixel for pixel with alpha; lossy formats by PSNR. The inputs and
// the job are made once for the suite by fidelity_setup (a CTest fixture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/fidelity_table.h"
#include "tests/support/tool_skip.h"

namespace fidelity_e2e_test {

namespace fs = std::filesystem;
using pav::fidelity::Case;

// Decodes a case's reference picture and the PNG that pavengine8 made from its input into raw
// 8-bit RGBA buffers, then compares the two byte by byte. The case's status in made.txt is looked
// at first and decides whether the test skips, fails or goes on to compare. The limit comes from
// the row: a PSNR floor when min_psnr is above zero, otherwise a largest channel difference.
const fs::path kDir = PAV_FIDELITY_DIR;

struct Rgba {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
};

// ImageMagick's decode of the first image as 8-bit sRGB with alpha.
Rgba decode(const std::string& source) {
  Rgba r;
  const std::string raw = fs::temp_directory_path() / ("pav_fidelity_" + std::to_string(::getpid()) + ".rgba");
  // Raw RGBA has no header, so the size goes to standard output through -print while the pixels go
  // to the file.
  const std::string cmd = "convert '" + source + "[0]' -auto-orient -colorspace sRGB -print '%w %h' -depth 8 'rgba:" + raw + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[64] = {};
  // A failed command leaves the line empty, so the width stays 0 and the caller's check on want.w
  // stops the test.
  if (!std::fgets(line, sizeof line, p)) line[0] = 0;
  ::pclose(p);
  std::istringstream(line) >> r.w >> r.h;
  std::ifstream f(raw, std::ios::binary);
  r.px.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  fs::remove(raw);
  return r;
}

std::map<std::string, std::string> made() {
  std::map<std::string, std::string> m;
  std::ifstream f(kDir / "made.txt");
  for (std::string line; std::getline(f, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return m;
}

class Fidelity : public ::testing::TestWithParam<Case> {};

TEST_P(Fidelity, MatchesImageMagick) {
  const Case& c = GetParam();
  // Static, so that made.txt is read once per test process however many cases run in it.
  static const auto status = made();
  const auto it = status.find(c.name);
  ASSERT_NE(it, status.end()) << "the suite's inputs were not made (fidelity_setup)";
  if (it->second.rfind("missing", 0) == 0) PAV_SKIP_WITHOUT_TOOL() << it->second;
  ASSERT_EQ(it->second, "made") << "the input could not be made: " << c.make;

  const fs::path in = kDir / "in" / (std::string(c.name) + "." + c.ext);
  const fs::path out = kDir / "out" / (std::string(c.name) + ".png");
  ASSERT_TRUE(fs::exists(out)) << "pavengine8 wrote no " << out << " (log: " << (kDir / "job.log") << ")";
  // The prefix names the decoder, as in tga:/dir/in/tga_grey.tga, so ImageMagick does not have to
  // guess the format.
  std::string ref = c.ref ? std::string(c.ref) : std::string(c.ext) + ":" + in.string();
  for (const char* b : {"rgb", "rgba", "grey"})
    if (ref == std::string("{") + b + "}") ref = (kDir / "base" / (std::string(b) + ".png")).string();
  // Drops the five characters of {out} and keeps the rest: {out}.ref.png becomes the input's path
  // followed by .ref.png.
  if (ref.rfind("{out}", 0) == 0) ref = in.string() + ref.substr(5);
  const Rgba want = decode(ref), got = decode("png:" + out.string());
  ASSERT_GT(want.w, 0) << "ImageMagick cannot decode " << ref;
  ASSERT_EQ(got.w, want.w);
  ASSERT_EQ(got.h, want.h);
  ASSERT_EQ(got.px.size(), want.px.size());

  int worst = 0, worstAt = -1;
  double sq = 0;
  for (std::size_t i = 0; i < want.px.size(); i += 4) {
    // A pixel both call fully transparent has no colour to compare.
    const bool clear = want.px[i + 3] == 0 && got.px[i + 3] == 0;
    for (int k = clear ? 3 : 0; k < 4; ++k) {
      const int d = std::abs(int(want.px[i + k]) - int(got.px[i + k]));
      sq += double(d) * d;
      if (d > worst) worst = d, worstAt = int(i / 4);
    }
  }
  if (c.min_psnr > 0) {
    // The mean includes alpha: if red, green and blue are all off by 2 and alpha matches, the mean
    // square is 3, not 4, which gives about 43.4 dB.
    const double mse = sq / double(want.px.size());
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, c.min_psnr) << c.name;
  } else {
    EXPECT_LE(worst, c.max_diff) << c.name << ": largest difference " << worst << " at pixel (" << worstAt % want.w << ", "
                                 << worstAt / want.w << ")";
  }
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Fidelity, ::testing::ValuesIn(pav::fidelity::kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace fidelity_e2e_test
