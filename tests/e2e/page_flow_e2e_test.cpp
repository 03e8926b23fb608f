// How pages travel through the built pavengine8: decoded pages held in memory give the same
// files, byte for byte, as the intermediate-file path (memory budget 0); a multi-page output
// holds every page (tiffinfo, ImageMagick); a source whose later page cannot be read leaves
// no output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pav::platform::TextEncoding;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Little-endian TIFF of two 4x4 RGB pages; the second names a compression no reader knows.
void write_tiff_with_bad_second_page(const fs::path& p) {
  std::string t("II*\0\x08\0\0\0", 8);
  auto u16 = [&](unsigned v) { t += char(v & 255), t += char(v >> 8); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  auto page = [&](unsigned compression, bool last) {
    const unsigned ifd = static_cast<unsigned>(t.size()), entries = 9;
    const unsigned after = ifd + 2 + entries * 12 + 4, bits = after, data = bits + 6;
    u16(entries);
    auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) { u16(tag), u16(type), u32(count), u32(value); };
    entry(256, 3, 1, 4);
    entry(257, 3, 1, 4);
    entry(258, 3, 3, bits);
    entry(259, 3, 1, compression);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, data);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, 4);
    entry(279, 4, 1, 48);
    u32(last ? 0 : data + 48);
    u16(8), u16(8), u16(8);
    for (int i = 0; i < 48; ++i) t += char(i * 5);
  };
  page(1, false);
  page(9999, true);
  std::ofstream(p, std::ios::binary) << t;
}

class PageFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_e2e_pages");
    fs::remove_all(root);
    for (const char* d : {"tmp", "home", "in", "pics"}) fs::create_directories(root / d);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root / "pics").c_str(), 1);
    temp = root / "tmp" / ("Pictavo8-" + std::to_string(::getuid()));
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::owner_all);
  }
  pav::TMainSettings base(const std::string& ext, const fs::path& out) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.lower_case_ext = true;
    s.replace_ask_skip = 1;
    s.copy_if_same = false;
    s.save_places.clear();
    s.save_places.push_back({"local", out.string(), "", 2, 0});
    return s;
  }
  std::string run(pav::TMainSettings s, const std::vector<std::string>& sources) {
    fs::create_directories(s.save_places[0].folder);
    pav::platform::write_text_file(temp / "qvpjob.txt", sources, TextEncoding::Utf16LE);
    s.use_file_list = (temp / "qvpjob.txt").string();
    const fs::path cfg = temp / "qvpjob.cfg";
    s.write_ini_settings(cfg.string(), pav::kIniJob);
    const fs::path log = root / "job.log";
    fs::remove(log);
    std::vector<std::string> argv{std::string(PAV_BIN_DIR) + "/pavengine8", "1", cfg.string(), log.string()};
    std::error_code ec;
    pav::platform::SpawnOptions o;
    o.out = pav::platform::Redirect::null();
    o.err = pav::platform::Redirect::null();
    auto child = pav::platform::ChildProcess::spawn(argv, o, ec);
    EXPECT_TRUE(child.valid()) << ec.message();
    child.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(120000));
    return pav::platform::utf16le_to_utf8(pav::platform::read_file_bytes(log));
  }
  // The log's lines in sorted order (workers interleave them) without the timings.
  static std::string steady(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string l = log.substr(at, nl - at);
      if (l.find("time") == std::string::npos) lines.push_back(l);
    }
    std::sort(lines.begin(), lines.end());
    std::string r;
    for (const auto& l : lines) r += l + "\n";
    return r;
  }
  fs::path root, temp;
};

TEST_F(PageFlow, PagesInMemoryWriteTheSameBytesAsTheIntermediateFile) {
  const std::string in = (root / "in").string();
  // Sources the hub decodes into pages (PSD with alpha, icon) and sources it reads page by page.
  ASSERT_EQ(sh("convert -size 64x48 plasma:fractal -seed 4 \\( -size 64x48 gradient: \\) -alpha off -compose "
               "copy_opacity -composite -depth 8 '" + in + "/layered.psd'"), 0);
  ASSERT_EQ(sh("convert -size 32x32 gradient:red-blue '" + in + "/icon.ico'"), 0);
  ASSERT_EQ(sh("convert -size 50x40 plasma:fractal -seed 2 -quality 90 '" + in + "/photo.jpg'"), 0);
  ASSERT_EQ(sh("convert -size 30x20 xc:red xc:lime xc:blue -depth 8 '" + in + "/three.tif'"), 0);
  const std::vector<std::string> sources = {in + "/layered.psd", in + "/icon.ico", in + "/photo.jpg", in + "/three.tif"};

  for (const char* ext : {"png", "tif", "gif", "bmp", "jpg"}) {
    auto s = base(ext, root / "mem" / ext);
    s.copy_alpha = true;
    const std::string mem_log = run(s, sources);
    s = base(ext, root / "file" / ext);
    s.copy_alpha = true;
    s.page_memory_mb = 0;
    const std::string file_log = run(s, sources);
    std::string a = steady(mem_log), b = steady(file_log);
    for (std::string* l : {&a, &b})
      for (const char* d : {"/mem/", "/file/"})
        for (std::size_t p = l->find(d); p != std::string::npos; p = l->find(d, p)) l->replace(p, std::string(d).size(), "/out/");
    EXPECT_EQ(a, b) << ext;
    int files = 0;
    for (const auto& e : fs::directory_iterator(root / "mem" / ext)) {
      ++files;
      const fs::path twin = root / "file" / ext / e.path().filename();
      ASSERT_TRUE(fs::exists(twin)) << twin << file_log;
      EXPECT_TRUE(bytes_of(e.path()) == bytes_of(twin)) << e.path();
    }
    EXPECT_GE(files, 4) << ext << mem_log;
  }
  // The multi-page TIFF kept its three pages, each readable by libtiff.
  const std::string info = out_of("tiffinfo -D '" + (root / "mem" / "tif" / "three.tif").string() + "'");
  EXPECT_EQ(out_of("tiffinfo '" + (root / "mem" / "tif" / "three.tif").string() + "' | grep -c 'Image Width'"), "3\n");
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  EXPECT_NE(out_of("identify -format '%A' '" + (root / "mem" / "png" / "layered.png").string() + "'"), "Undefined");
}

TEST_F(PageFlow, ManyPagesAppendedToOneTiffAndASourceFailingOnALaterPageLeavesNothing) {
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 16x12 plasma:fractal -seed 1 -duplicate 299 -depth 8 '" + in + "/many.tif'"), 0);
  auto s = base("tif", root / "out");
  std::string log = run(s, {in + "/many.tif"});
  EXPECT_NE(log.find("(300 of 300 pages)"), std::string::npos) << log;
  EXPECT_EQ(out_of("tiffinfo '" + (root / "out" / "many.tif").string() + "' | grep -c 'Image Width'"), "300\n");
  EXPECT_EQ(sh("test \"$(compare -metric AE '" + in + "/many.tif[299]' '" + (root / "out" / "many.tif").string() +
               "[299]' null: 2>&1)\" = 0"),
            0);

  // A source whose second page cannot be read fails and leaves no output at all.
  write_tiff_with_bad_second_page(root / "in" / "broken.tif");
  ASSERT_EQ(sh("convert -size 8x8 xc:blue '" + in + "/good.png'"), 0);
  s = base("tif", root / "one");
  log = run(s, {in + "/broken.tif", in + "/good.png"});
  EXPECT_NE(log.find("TIFF compression 9999 is not supported"), std::string::npos) << log;
  EXPECT_NE(log.find(" _fail\r\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "one" / "broken.tif")) << log;
  EXPECT_TRUE(fs::exists(root / "one" / "good.tif")) << log;
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_NE(e.path().extension(), ".tif") << "working file left: " << e.path();
}

// All sources into one file: a source that fails on a later page takes back the pages it had
// added, for TIFF and for GIF, and the sources before and after it stay whole.
TEST_F(PageFlow, CombinedFileKeepsNoPartOfASourceThatFails) {
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 8x6 xc:red xc:lime -depth 8 '" + in + "/a.tif'"), 0);
  write_tiff_with_bad_second_page(root / "in" / "broken.tif");
  ASSERT_EQ(sh("convert -size 8x6 xc:blue 'png24:" + in + "/c.png'"), 0);
  for (const char* ext : {"tif", "gif"}) {
    auto s = base(ext, root / "all" / ext);
    s.multipage_option = 2;
    s.normalise_options();
    const std::string log = run(s, {in + "/a.tif", in + "/broken.tif", in + "/c.png"});
    EXPECT_NE(log.find("TIFF compression 9999 is not supported"), std::string::npos) << ext << log;
    std::vector<fs::path> outs;
    for (const auto& e : fs::directory_iterator(root / "all" / ext)) outs.push_back(e.path());
    ASSERT_EQ(outs.size(), 1u) << ext << log;
    const std::string out = outs[0].string();
    // Red and lime from a.tif, then blue from c.png: nothing of broken.tif's first page.
    EXPECT_EQ(out_of("identify -format '%[pixel:p{0,0}]\\n' '" + out + "'"), "srgb(255,0,0)\nsrgb(0,255,0)\nsrgb(0,0,255)\n") << ext << log;
    if (std::string(ext) == "tif") EXPECT_EQ(sh("tiffinfo -D '" + out + "' >/dev/null 2>&1"), 0);
  }
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_TRUE(e.path().extension() != ".tif" && e.path().extension() != ".gif") << "working file left: " << e.path();
}

}  // namespace
