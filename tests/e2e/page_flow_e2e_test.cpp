// How pages travel through the built pavengine8: decoded pages held in memory give the same
// files, byte for byte, as the intermediate-file path (memory budget 0); the engine's own
// readers hand their pages over in memory; a multi-page output holds every page (tiffinfo,
// ImageMagick); a source whose first page cannot be decoded fails its reading line, one whose
// later page cannot be read leaves no output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/readers/tests/swf_fixture.h"
#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/e2e/own_reader_sources.h"
#include "tests/support/engine_job.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace page_flow_e2e_test {

namespace fs = std::filesystem;
using pav::platform::TextEncoding;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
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
  // `wrapper` runs in front of the engine (a tracer and its options).
  std::string run(pav::TMainSettings s, const std::vector<std::string>& sources,
                  const std::vector<std::string>& wrapper = {}) {
    fs::create_directories(s.save_places[0].folder);
    pav::platform::write_text_file(temp / "qvpjob.txt", sources, TextEncoding::Utf16LE);
    s.use_file_list = (temp / "qvpjob.txt").string();
    const fs::path cfg = temp / "qvpjob.cfg";
    s.write_ini_settings(cfg.string(), pav::kIniJob);
    const fs::path log = root / "job.log";
    fs::remove(log);
    std::vector<std::string> argv = wrapper;
    // The wrapper is strace. The leak check cannot stop the threads of a traced process, so a
    // sanitizer build runs the traced engine without it.
    if (!wrapper.empty()) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      argv.insert(argv.begin() + 1, {"-E", std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                               "detect_leaks=0"});
    }
    for (const std::string a : {std::string(PAV_BIN_DIR) + "/pavengine8", std::string("1"), cfg.string(), log.string()})
      argv.push_back(a);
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
      EXPECT_TRUE(pav::platform::read_file_bytes(e.path()) == pav::platform::read_file_bytes(twin)) << e.path();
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

// All sources into one file (for DCX one group of sources): a source that fails on a later page
// takes back the pages it had added, for TIFF, GIF and DCX, and the sources before and after it
// stay whole.
TEST_F(PageFlow, CombinedFileKeepsNoPartOfASourceThatFails) {
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 8x6 xc:red xc:lime -depth 8 '" + in + "/a.tif'"), 0);
  write_tiff_with_bad_second_page(root / "in" / "broken.tif");
  ASSERT_EQ(sh("convert -size 8x6 xc:blue 'png24:" + in + "/c.png'"), 0);
  for (const char* ext : {"tif", "gif", "dcx"}) {
    auto s = base(ext, root / "all" / ext);
    s.multipage_option = 2;
    // DCX keeps one file per page for a source; a group of sources makes one file.
    if (std::string(ext) == "dcx") s.multipage_option = 4, s.multipage_group = 3;
    s.normalise_options();
    const std::string log = run(s, {in + "/a.tif", in + "/broken.tif", in + "/c.png"});
    EXPECT_NE(log.find("TIFF compression 9999 is not supported"), std::string::npos) << ext << log;
    std::vector<fs::path> outs;
    for (const auto& e : fs::directory_iterator(root / "all" / ext)) outs.push_back(e.path());
    ASSERT_EQ(outs.size(), 1u) << ext << log;
    const std::string out = outs[0].string();
    // Red and lime from a.tif, then blue from c.png: nothing of broken.tif's first page.
    EXPECT_EQ(out_of("identify -format '%[pixel:p{0,0}]\\n' '" + std::string(ext) + ":" + out + "'"),
              "srgb(255,0,0)\nsrgb(0,255,0)\nsrgb(0,0,255)\n")
        << ext << log;
    if (std::string(ext) == "tif") EXPECT_EQ(sh("tiffinfo -D '" + out + "' >/dev/null 2>&1"), 0);
  }
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_TRUE(e.path().extension() != ".tif" && e.path().extension() != ".gif" && e.path().extension() != ".dcx")
        << "working file left: " << e.path();
}

// All sources into one GIF: the loop extension is there once, with "loop forever", only when
// the job asks for looping; frames added to the file never bring one of their own.
TEST_F(PageFlow, CombinedGifLoopsOnlyWhenAsked) {
  if (sh("command -v gifsicle >/dev/null 2>&1") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs gifsicle";
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 8x6 xc:red xc:lime -depth 8 '" + in + "/a.tif'"), 0);
  ASSERT_EQ(sh("convert -size 8x6 xc:blue 'png24:" + in + "/c.png'"), 0);
  for (const bool loop : {false, true}) {
    const fs::path dest = root / (loop ? "loop" : "still");
    auto s = base("gif", dest);
    s.multipage_option = 2;
    s.gif_loop = loop;
    s.normalise_options();
    const std::string log = run(s, {in + "/a.tif", in + "/c.png"});
    std::vector<fs::path> outs;
    for (const auto& e : fs::directory_iterator(dest)) outs.push_back(e.path());
    ASSERT_EQ(outs.size(), 1u) << log;
    const std::string info = out_of("gifsicle --info '" + outs[0].string() + "'");
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    if (loop) EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    else EXPECT_EQ(info.find("loop"), std::string::npos) << info;
    const std::string bytes = pav::platform::read_file_bytes(outs[0]);
    std::size_t blocks = 0;
    for (auto at = bytes.find("NETSCAPE2.0"); at != std::string::npos; at = bytes.find("NETSCAPE2.0", at + 1)) ++blocks;
    EXPECT_EQ(blocks, loop ? 1u : 0u) << info;
  }
}

// What a traced job did to files: per path the opens (and whether one created it), the renames.
struct FileTrace {
  std::map<std::string, int> opens;
  std::set<std::string> created;
  std::vector<std::pair<std::string, std::string>> renames;
};
// `trace` is the prefix strace -ff was given: one file per thread, so that no call is split
// over two lines by another thread's.
FileTrace read_trace(const fs::path& trace) {
  FileTrace t;
  std::string all;
  for (const auto& e : fs::directory_iterator(trace.parent_path()))
    if (e.path().filename().string().rfind(trace.filename().string() + ".", 0) == 0) all += pav::platform::read_file_bytes(e.path());
  std::istringstream f(all);
  const std::regex open_re(R"re(openat\([^"]*"([^"]+)", ([A-Z_|]+)[^=]*= (-?\d+))re");
  const std::regex rename_re(R"re(rename(?:at2?)?\((?:[A-Z_]+, )?"([^"]+)", (?:[A-Z_]+, )?"([^"]+)"[^=]*= 0)re");
  std::smatch m;
  for (std::string line; std::getline(f, line);) {
    if (std::regex_search(line, m, open_re) && std::stoi(m[3]) >= 0) {
      ++t.opens[m[1]];
      if (m[2].str().find("O_CREAT") != std::string::npos) t.created.insert(m[1]);
    } else if (std::regex_search(line, m, rename_re)) {
      t.renames.emplace_back(m[1], m[2]);
    }
  }
  return t;
}

TEST_F(PageFlow, SourcesOpenedOnceForPixelsResultsWrittenOnceAndRenamedIntoPlace) {
  if (sh("command -v strace >/dev/null 2>&1") != 0 || sh("strace -f -qq -o /dev/null true") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs strace (and the right to trace)";
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 40x30 xc:red xc:lime xc:blue -depth 8 '" + in + "/three.psd'"), 0);
  ASSERT_EQ(sh("convert -size 50x40 plasma:fractal -seed 3 -quality 90 '" + in + "/photo.jpg'"), 0);
  ASSERT_EQ(sh("convert -size 30x20 xc:red xc:lime xc:blue -depth 8 '" + in + "/pages.tif'"), 0);
  struct Job {
    const char* source;
    const char* ext;
  };
  // A multi-page source too: its pages are read through the one open for pixels.
  for (const Job& job : {Job{"three.psd", "png"}, Job{"photo.jpg", "tif"}, Job{"pages.tif", "gif"}}) {
    const std::string source = in + "/" + job.source;
    const fs::path out = root / "mem" / job.ext, trace = root / (std::string(job.ext) + ".trace");
    auto s = base(job.ext, out);
    s.copy_exif = false;  // no metadata tool reading the source besides the engine
    const std::string log = run(s, {source}, {"strace", "-ff", "-qq", "-e", "trace=openat,rename,renameat,renameat2",
                                              "-o", trace.string()});
    ASSERT_NE(log.find(" _done"), std::string::npos) << log;
    const FileTrace t = read_trace(trace);
    // The source: one open for its pixels, one for the look at its first bytes and header.
    EXPECT_EQ(t.opens.count(source) ? t.opens.at(source) : 0, 2) << job.source;
    // Every file the job created is a result on its way: created once under a temporary name,
    // renamed, and at the end of its renames in the destination folder. Nothing else is written.
    std::map<std::string, std::string> moved;
    for (const auto& [from, to] : t.renames) moved[from] = to;
    std::set<std::string> results;
    for (const std::string& c : t.created) {
      // The log and the job's own lists are no results.
      if (c == (root / "job.log").string() || fs::path(c).extension() == ".txt") continue;
      ASSERT_TRUE(moved.count(c)) << c << " was written and never renamed\n" << log;
      std::string at = c;
      for (int hops = 0; moved.count(at) && hops < 4; ++hops) at = moved[at];
      EXPECT_EQ(fs::path(at).parent_path(), out) << c << " ends at " << at;
      EXPECT_EQ(t.opens.at(c), 1) << c;
      results.insert(at);
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(out)) {
      ++files;
      EXPECT_TRUE(results.count(e.path().string())) << e.path();
    }
    EXPECT_GE(files, 1);
    if (std::string(job.source) == "pages.tif")
      EXPECT_EQ(out_of("identify -format '%[pixel:p{0,0}]\\n' '" + (out / "pages.gif").string() + "'"),
                "srgb(255,0,0)\nsrgb(0,255,0)\nsrgb(0,0,255)\n");

    // Budget 0: the same job through the intermediate file, the same log and the same bytes.
    s = base(job.ext, root / "file" / job.ext);
    s.copy_exif = false;
    s.page_memory_mb = 0;
    const std::string file_log = run(s, {source});
    std::string a = steady(log), b = steady(file_log);
    for (std::size_t p = b.find("/file/"); p != std::string::npos; p = b.find("/file/", p)) b.replace(p, 6, "/mem/");
    EXPECT_EQ(a, b);
    for (const auto& e : fs::directory_iterator(out))
      EXPECT_TRUE(pav::platform::read_file_bytes(e.path()) == pav::platform::read_file_bytes(root / "file" / job.ext / e.path().filename())) << e.path();
  }
}

TEST_F(PageFlow, CheckDecodesEveryPageOnceAndTheConversionUsesThem) {
  if (sh("command -v strace >/dev/null 2>&1") != 0 || sh("strace -f -qq -o /dev/null true") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs strace (and the right to trace)";
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 30x20 xc:red xc:lime xc:blue -depth 8 '" + in + "/three.tif'"), 0);
  write_tiff_with_bad_second_page(root / "in" / "broken.tif");
  auto s = base("png", root / "out");
  s.check_files = true;
  s.copy_exif = false;  // no metadata tool reading the source besides the engine
  const fs::path trace = root / "check.trace";
  const std::string log = run(s, {in + "/three.tif", in + "/broken.tif"},
                              {"strace", "-ff", "-qq", "-e", "trace=openat", "-o", trace.string()});
  // A page that cannot be decoded fails the check, so nothing of that source is converted.
  EXPECT_NE(log.find("Checking file...   Reading file...Done#Fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "broken.png")) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "broken_page_1.png")) << log;
  // The good source: checked, converted from the pages the check decoded (one open for its first
  // bytes and header, one for the pixels of every page, none after the check; no intermediate
  // file), one PNG per page with ImageMagick's pixels.
  const FileTrace t = read_trace(trace);
  EXPECT_EQ(t.opens.at(in + "/three.tif"), 2) << log;
  for (const std::string& c : t.created) EXPECT_NE(fs::path(c).extension(), ".tif") << c;
  int pngs = 0;
  for (const auto& e : fs::directory_iterator(root / "out")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("three", 0) != 0) continue;
    ++pngs;
    const std::string frame = "[" + std::to_string(name[name.size() - 5] - '1') + "]";  // three_page_0N.png
    EXPECT_EQ(sh("test \"$(compare -metric AE '" + in + "/three.tif" + frame + "' '" + e.path().string() +
                 "' null: 2>&1)\" = 0"),
              0)
        << name;
  }
  EXPECT_EQ(pngs, 3) << log;
}


// A large page with transparency to a format without it: the cores flatten it onto white in
// bands, and every pixel is ImageMagick's flatten (within its rounding).
TEST_F(PageFlow, LargePageWithAlphaFlattenedOnWhiteLikeImageMagick) {
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 700x600 plasma:fractal -seed 5 \\( -size 700x600 gradient: \\) -alpha off -compose "
               "copy_opacity -composite -depth 8 'png32:" + in + "/alpha.png'"),
            0);
  const std::string log = run(base("pcx", root / "out"), {in + "/alpha.png"});
  ASSERT_NE(log.find(" _done"), std::string::npos) << log;
  const std::string out = (root / "out" / "alpha.pcx").string();
  ASSERT_EQ(sh("convert '" + in + "/alpha.png' -background white -flatten 'png24:" + in + "/flat.png'"), 0);
  EXPECT_EQ(sh("test \"$(compare -metric AE -fuzz 0.5% '" + in + "/flat.png' '" + out + "' null: 2>&1)\" = 0"), 0);
  // Transparency really was there to flatten: the opaque top row keeps its colours, the
  // transparent bottom row is white.
  EXPECT_EQ(out_of("convert '" + out + "' -crop 700x1+0+0 -format '%[fx:mean>0.9]' info:"), "0");
  EXPECT_EQ(out_of("convert '" + out + "' -crop 700x1+0+599 -format '%[fx:mean>0.9]' info:"), "1");
}

// Sources the hub decodes itself rather than reading in place (16 bits a sample, with and
// without alpha; JPEG-coded strips) keep every page: three pages in, three pages out, each
// with its own colour and, where the source had it, its alpha (libtiff, ImageMagick).
TEST_F(PageFlow, DeepAndJpegCodedTiffSourcesKeepEveryPage) {
  const std::string in = (root / "in").string();
  const struct {
    const char* name;
    const char* make;  // ImageMagick options after the three pages
    bool alpha;  // half transparent
  } rows[] = {
      {"rgba16.tif", "-alpha set -channel A -evaluate set 50% +channel -depth 16", true},
      {"rgb16.tif", "-depth 16", false},
      {"jpeg.tif", "-depth 8 -compress jpeg", false},
  };
  std::vector<std::string> sources;
  for (const auto& r : rows) {
    ASSERT_EQ(sh("convert -size 24x16 xc:red xc:lime xc:blue " + std::string(r.make) + " '" + in + "/" + r.name + "'"), 0);
    sources.push_back(in + "/" + r.name);
  }
  auto s = base("tif", root / "out");
  s.copy_alpha = true;
  const std::string log = run(s, sources);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = (root / "out" / r.name).string();
    EXPECT_EQ(out_of("tiffinfo '" + out + "' 2>&1 | grep -c 'Image Width'"), "3\n") << log;
    // The colour of each page, in order, and the alpha where the source had it.
    EXPECT_EQ(out_of("convert '" + out + "' -format '%[fx:round(mean.r)]%[fx:round(mean.g)]%[fx:round(mean.b)]\\n' info:"),
              "100\n010\n001\n");
    if (r.alpha)
      EXPECT_EQ(out_of("convert '" + out + "' -alpha extract -format '%[fx:round(mean*4)/4]\\n' info:"),
                "0.5\n0.5\n0.5\n");
  }
}


// Programs a traced job started, by their file names (strace -f -e trace=execve).
std::vector<std::string> programs_started(const fs::path& trace) {
  std::vector<std::string> names;
  std::string all;
  for (const auto& e : fs::directory_iterator(trace.parent_path()))
    if (e.path().filename().string().rfind(trace.filename().string(), 0) == 0) all += pav::platform::read_file_bytes(e.path());
  std::istringstream f(all);
  const std::regex exec_re(R"re(execve\("([^"]+)".*= 0)re");
  std::smatch m;
  for (std::string line; std::getline(f, line);)
    if (std::regex_search(line, m, exec_re)) names.push_back(fs::path(m[1].str()).filename().string());
  return names;
}

// The tags a photo tool gave the source, as exiftool reads them back (numbers as numbers).
std::string photo_tags(const std::string& file, bool iptc) {
  std::string tags = "-EXIF:Artist -EXIF:Make -EXIF:Model -EXIF:DateTimeOriginal -EXIF:CreateDate -EXIF:GPSLatitude "
                     "-EXIF:GPSLatitudeRef -EXIF:GPSLongitude -EXIF:GPSLongitudeRef -XMP-dc:Title -XMP-dc:Creator "
                     "-ICC_Profile:ProfileDescription -ICC_Profile:ProfileCopyright";
  if (iptc) tags += " -IPTC:Keywords -IPTC:City -IPTC:By-line";
  return out_of("exiftool -q -q -n -S " + tags + " '" + file + "'");
}
std::string icc_bytes(const std::string& file) { return out_of("exiftool -q -q -b -ICC_Profile '" + file + "' | md5sum"); }
// The tags without the profile's: a colour-managed decode converts the pixels to sRGB, after
// which the source's profile no longer describes them and stays out of the outputs.
std::string without_profile(const std::string& tags) {
  std::istringstream in(tags);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Profile", 0) != 0) out += line + "\n";
  return out;
}

// A camera photo (cjpeg, tags and a colour profile by exiftool) with the job's default settings:
// the engine itself puts the source's EXIF (GPS included), IPTC and XMP into PNG, JPEG, TIFF,
// WebP and AVIF outputs, with no exiftool process, and exiftool reads them back as in the source.
// WebP has no place for IPTC. The colour profile, applied to the pixels by the default colour
// management, is in none of them.
TEST_F(PageFlow, PhotoTagsTravelIntoEveryCoreFormatWithoutTheMetadataTool) {
  if (sh("command -v strace >/dev/null 2>&1") != 0 || sh("strace -f -qq -o /dev/null true") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs strace (and the right to trace)";
  const std::string in = (root / "in").string();
  const std::string photo = in + "/photo.jpg";
  ASSERT_EQ(sh("convert -size 64x48 plasma:fractal -seed 7 ppm:- | cjpeg -quality 90 > '" + photo + "'"), 0);
  ASSERT_EQ(sh("exiftool -q -overwrite_original -Artist='Ann Author' -Make=Acme -Model='Cam 1' "
               "-DateTimeOriginal='2024:05:06 07:08:09' -CreateDate='2024:05:06 07:08:09' -GPSLatitude=48.5 "
               "-GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=W -IPTC:Keywords=alpha -IPTC:City=Town "
               "-IPTC:By-line='Ann Author' -XMP-dc:Title='A title' -XMP-dc:Creator='Ann' "
               "'-ICC_Profile<=/usr/share/color/icc/ghostscript/srgb.icc' '" + photo + "'"),
            0);
  const std::string want = photo_tags(photo, true), no_icc = out_of("printf '' | md5sum");
  ASSERT_NE(want.find("ProfileDescription"), std::string::npos) << want;
  ASSERT_NE(want.find("GPSLongitudeRef: W"), std::string::npos) << want;
  for (const char* ext : {"png", "jpg", "tif", "webp", "avif"}) {
    SCOPED_TRACE(ext);
    const fs::path out = root / "out" / ext, trace = root / (std::string(ext) + ".exec");
    const std::string log = run(base(ext, out), {photo}, {"strace", "-f", "-qq", "-e", "trace=execve", "-o", trace.string()});
    ASSERT_NE(log.find(" _done"), std::string::npos) << log;
    for (const std::string& p : programs_started(trace)) EXPECT_EQ(p.find("exiftool"), std::string::npos) << p;
    const std::string result = (out / (std::string("photo.") + ext)).string();
    const bool iptc = std::string(ext) != "webp" && std::string(ext) != "avif";
    EXPECT_EQ(photo_tags(result, iptc), without_profile(photo_tags(photo, iptc)));
    EXPECT_EQ(icc_bytes(result), no_icc);
  }
  // A PNG source gives its tags back in the same way (the PNG reader takes eXIf, iCCP, XMP and
  // the IPTC profile).
  const fs::path again = root / "again";
  run(base("png", again), {(root / "out" / "png" / "photo.png").string()});
  run(base("jpg", again), {(again / "photo.png").string()});
  EXPECT_EQ(photo_tags((again / "photo.jpg").string(), true), without_profile(want));
  EXPECT_EQ(icc_bytes((again / "photo.jpg").string()), no_icc);
}

// With the default settings (metadata copy on) a QOI source and a layered PSD are each opened
// once for their pixels, no intermediate file is written and no exiftool process runs for
// JPEG, TIFF, PNG or WebP output.
TEST_F(PageFlow, QoiAndLayeredPsdSourcesReadOnceWithoutIntermediateOrMetadataTool) {
  if (sh("command -v strace >/dev/null 2>&1") != 0 || sh("strace -f -qq -o /dev/null true") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs strace (and the right to trace)";
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 8 -alpha set -channel A -evaluate set 60% +channel "
               "'png32:" + in + "/pic.png' && qoiconv '" + in + "/pic.png' '" + in + "/pic.qoi' >/dev/null"),
            0);
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 9 \\( -size 20x15 xc:red \\) \\( -size 20x15 xc:blue \\) -depth 8 "
               "'" + in + "/layers.psd'"),
            0);
  ASSERT_EQ(sh("exiftool -q -overwrite_original -XMP-dc:Title='Layers' '" + in + "/layers.psd'"), 0);
  for (const char* source : {"pic.qoi", "layers.psd"}) {
    for (const char* ext : {"jpg", "tif", "png", "webp"}) {
      SCOPED_TRACE(std::string(source) + " -> " + ext);
      const std::string src = in + "/" + source;
      const fs::path out = root / "out" / (std::string(source) + ext), trace = root / (std::string(source) + ext + ".trace");
      const std::string log = run(base(ext, out), {src}, {"strace", "-ff", "-qq", "-e", "trace=openat,execve", "-o", trace.string()});
      ASSERT_NE(log.find(" _done"), std::string::npos) << log;
      const FileTrace t = read_trace(trace);
      // One open for the first bytes and header, one for the pixels.
      EXPECT_EQ(t.opens.count(src) ? t.opens.at(src) : 0, 2);
      for (const std::string& c : t.created) {
        const std::string e = fs::path(c).extension().string();
        EXPECT_TRUE(e != ".tif" || fs::path(c).parent_path() == out) << "intermediate file " << c;
      }
      for (const std::string& p : programs_started(trace)) EXPECT_EQ(p.find("exiftool"), std::string::npos) << p;
      const std::string result = (out / (fs::path(source).stem().string() + "." + ext)).string();
      EXPECT_EQ(out_of("identify -format '%wx%h' '" + result + "'"), "40x30");
      // The pixels, both laid on white: the layered PSD's merged picture as ImageMagick reads it,
      // the QOI's reference PNG; and the PSD's XMP.
      const bool psd = std::string(source) == "layers.psd";
      const std::string ref = psd ? src + "[0]" : in + "/pic.png", a = (root / "a.ppm").string(), b = (root / "b.ppm").string();
      ASSERT_EQ(sh("convert '" + ref + "' -background white -flatten '" + a + "' && convert '" + result +
                   "' -background white -flatten '" + b + "'"),
                0);
      const std::string psnr = out_of("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1 || true");
      EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) > 25) << psnr;
      if (psd) {
        EXPECT_EQ(out_of("exiftool -q -q -s3 -XMP-dc:Title '" + result + "'"), "Layers\n");
      }
    }
  }
}

// Sources of the engine's own readers, made here byte by byte or from ImageMagick's pictures.
using namespace pav::test::own_sources;
void put_le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }
Bytes bytes_of(const fs::path& p) {
  const std::string s = pav::platform::read_file_bytes(p);
  return Bytes(s.begin(), s.end());
}
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every page of `file` as ImageMagick decodes it: the sizes, then the RGBA samples' digest.
std::string decoded_pixels(const std::string& file) {
  return out_of("identify -format '%wx%h ' '" + file + "' && convert '" + file + "' -depth 8 rgba:- | md5sum");
}

// Each own reader's pages go to the page list: no intermediate file is written, and the job's
// results are the same pixels (ImageMagick) with the default page budget as with budget 0, which
// keeps every page in the list's own file.
TEST_F(PageFlow, OwnReadersHandTheirPagesOverInMemoryWithTheSamePixelsAsThroughTheFile) {
  if (sh("command -v strace >/dev/null 2>&1") != 0 || sh("strace -f -qq -o /dev/null true") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs strace (and the right to trace)";
  for (const char* tool : {"qoiconv", "zip", "rsvg-convert"})
    if (sh(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs " << tool;
  const fs::path in = root / "in", work = root / "work";
  fs::create_directories(work);
  auto w = [&](const char* name) { return "'" + (work / name).string() + "'"; };
  ASSERT_EQ(sh("convert -size 24x16 plasma:fractal -seed 11 -depth 8 png24:" + w("pic.png") +
               " && convert -size 20x14 gradient:red-blue -quality 90 " + w("a.jpg") +
               " && convert -size 22x12 plasma:fractal -seed 12 -quality 85 " + w("b.jpg") +
               " && convert -size 18x12 plasma:fractal -seed 13 -depth 8 bmp3:" + w("pic.bmp") +
               " && convert -size 30x10 plasma:fractal -seed 14 -depth 8 png24:" + w("strip.png") +
               " && convert -size 16x12 gradient:'#ff0000ff-#0000ff40' png32:" + w("alpha.png") +
               " && qoiconv " + w("alpha.png") + " " + w("alpha.qoi") + " >/dev/null" +
               " && convert -size 40x30 plasma:fractal -seed 9 \\( -size 20x15 xc:red \\) \\( -size 20x15 xc:blue \\)"
               " -depth 8 '" + (in / "layers.psd").string() + "'" +
               " && convert " + w("pic.png") + " -depth 8 rgb:" + w("pic.rgb")),
            0);
  const Bytes png = bytes_of(work / "pic.png"), jpg_a = bytes_of(work / "a.jpg"), jpg_b = bytes_of(work / "b.jpg"),
              bmp = bytes_of(work / "pic.bmp"), strip = bytes_of(work / "strip.png");
  Bytes car = {'S', 'N', 1, 0, 0, 0};
  put_le32(car, std::uint32_t(strip.size()));
  le16(car, 3);  // three frames of 10 x 10
  car.insert(car.end(), strip.begin(), strip.end());
  Bytes upi = bmp;
  upi[0] = 'X', upi[1] = 'Y';
  const Bytes rgb = bytes_of(work / "pic.rgb");
  ASSERT_EQ(rgb.size(), 24u * 16 * 3);
  const Bytes swf = pav::test::swf_file({pav::test::lossless_rgb(1, 24, 16, rgb), pav::test::lossless_rgb(3, 24, 16, rgb, 128)}, true);
  // Each source with the reader it is for. `once`: that reader is the first the chain tries, so
  // the source is opened twice in all (its header look, the reader); other sources are tried by
  // readers before theirs.
  struct Made {
    std::string name;
    Bytes bytes;
    bool once;
  };
  const std::vector<Made> made = {
      {"hatch.pat", hatch(), false},                                     // hatch pattern
      {"tiles.pat", photoshop_pattern(), false},                         // 8BPT patterns
      {"stitch.dst", embroidery(), true},                                // DST embroidery
      {"clear.rgb", rgb_alpha(), false},                                 // raw pixels with alpha
      {"grey.scn", scanner(), false},                                    // headered scan
      {"page.sspl", bitmap_page(), true},                                // bitmap page
      {"strip.car", car, true},                                          // embedded stream, frames
      {"patched.upi", upi, true},                                        // embedded stream, patched head
      {"frame.dat", joined({text_bytes("frames: "), png}), false},       // embedded stream by signature
      {"second.psp", joined({jpg_a, jpg_b}), true},                      // second JFIF picture
      {"found.psf", joined({text_bytes("psf head "), bmp}), true},       // first bitmap that loads
      {"thumbs.db", joined({Bytes(64, 'z'), png, Bytes(40, 'q'), jpg_a, Bytes(16, 'q')}), true},  // carved
      {"movie.swf", swf, true},                                          // Flash pictures
      {"drawing.svg", text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" "
                                 "height=\"20\" fill=\"#28c\"/><circle cx=\"15\" cy=\"10\" r=\"6\" fill=\"#e50\"/></svg>"),
       true},
  };
  std::vector<std::string> sources;
  std::set<std::string> once = {(in / "layers.psd").string()};
  for (const Made& m : made) {
    write_bytes(in / m.name, m.bytes);
    sources.push_back((in / m.name).string());
    if (m.once) once.insert(sources.back());
  }
  // An archive whose QOI member its nested reader decodes, beside a plain PNG member; the layered
  // PSD read layer by layer.
  ASSERT_EQ(sh("cd '" + work.string() + "' && zip -q -X '" + (in / "album.cbz").string() + "' pic.png alpha.qoi"), 0);
  sources.push_back((in / "album.cbz").string());
  sources.push_back((in / "layers.psd").string());

  auto job = [&](const fs::path& out, int budget_mb) {
    auto s = base("tif", out);
    s.copy_alpha = true;
    s.copy_exif = false;
    s.psd_load_layers = true;
    s.swf_extract_images = true;
    s.page_memory_mb = budget_mb;
    return s;
  };
  const fs::path trace = root / "own.trace";
  const std::string mem_log = run(job(root / "mem", -1), sources,
                                  {"strace", "-ff", "-qq", "-e", "trace=openat,rename,renameat,renameat2", "-o", trace.string()});
  const std::string file_log = run(job(root / "file", 0), sources);
  const FileTrace t = read_trace(trace);
  // Every TIFF the job wrote (under a temporary name first) is a result on its way to the
  // destination folder.
  std::map<std::string, std::string> moved;
  for (const auto& [from, to] : t.renames) moved[from] = to;
  int tiffs = 0;
  for (const std::string& c : t.created) {
    if (fs::path(c).filename().string().find(".tif") == std::string::npos) continue;
    ++tiffs;
    std::string at = c;
    for (int hops = 0; moved.count(at) && hops < 4; ++hops) at = moved[at];
    EXPECT_EQ(fs::path(at).parent_path(), root / "mem") << "intermediate file " << c;
  }
  EXPECT_GE(tiffs, int(sources.size()));
  for (const std::string& source : sources) {
    const std::string name = fs::path(source).filename().string(), stem = fs::path(source).stem().string();
    SCOPED_TRACE(name);
    EXPECT_NE(pav::test::log_entry(mem_log, source).find(" _done"), std::string::npos) << mem_log;
    EXPECT_NE(pav::test::log_entry(file_log, source).find(" _done"), std::string::npos) << file_log;
    const std::string a = decoded_pixels((root / "mem" / (stem + ".tif")).string());
    EXPECT_NE(a.find('x'), std::string::npos) << a;
    EXPECT_EQ(a, decoded_pixels((root / "file" / (stem + ".tif")).string()));
    // The source itself is opened for its header look and by its reader, and not again.
    if (once.count(source)) EXPECT_EQ(t.opens.count(source) ? t.opens.at(source) : 0, 2);
  }
  // 16-bit raw pixels: their TIFF goes out as the pages' own file (a writer that places a file),
  // the same pixels from both budgets.
  write_bytes(in / "planes.raw", headered_raw());
  const std::string raw_mem = run(job(root / "mem16", -1), {(in / "planes.raw").string()});
  run(job(root / "file16", 0), {(in / "planes.raw").string()});
  const std::string a = decoded_pixels((root / "mem16" / "planes.tif").string());
  EXPECT_NE(a.find("3x2"), std::string::npos) << a << raw_mem;
  EXPECT_EQ(a, decoded_pixels((root / "file16" / "planes.tif").string()));
  // Pages as many as the readers give: a page per member, per layer.
  EXPECT_EQ(out_of("identify -format '%wx%h ' '" + (root / "mem" / "album.tif").string() + "'"), "16x12 24x16 ");
  EXPECT_EQ(out_of("identify -format '%wx%h ' '" + (root / "mem" / "layers.tif").string() + "'"), "20x15 20x15 ");
  EXPECT_EQ(out_of("identify -format '%wx%h ' '" + (root / "mem" / "strip.tif").string() + "'"), "10x10 10x10 10x10 ");
}

// A PNG cut short fails in the read step with the decoder's reason: its reading line never says
// "Done", nothing is converted and no output is left; the whole PNG beside it converts.
TEST_F(PageFlow, CutShortPngFailsItsReadingLine) {
  const std::string in = (root / "in").string();
  ASSERT_EQ(sh("convert -size 64x64 plasma:fractal -seed 21 -depth 8 png24:'" + in + "/whole.png'"), 0);
  const std::string whole = pav::platform::read_file_bytes(root / "in" / "whole.png");
  std::ofstream(root / "in" / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
  for (const int budget : {-1, 0}) {
    auto s = base("jpg", root / ("out" + std::to_string(budget)));
    s.page_memory_mb = budget;
    const std::string log = run(s, {in + "/cut.png", in + "/whole.png"});
    const std::string cut = pav::test::log_entry(log, in + "/cut.png");
    EXPECT_NE(cut.find("Reading file... Error: Could not read file ("), std::string::npos) << cut;
    EXPECT_EQ(cut.find("Reading file...Done"), std::string::npos) << cut;
    EXPECT_EQ(cut.find("Converting to"), std::string::npos) << cut;
    EXPECT_NE(cut.find(" _fail"), std::string::npos) << cut;
    EXPECT_FALSE(fs::exists(root / ("out" + std::to_string(budget)) / "cut.jpg"));
    const std::string ok = pav::test::log_entry(log, in + "/whole.png");
    EXPECT_NE(ok.find("Reading file...Done"), std::string::npos) << ok;
    EXPECT_NE(ok.find(" _done"), std::string::npos) << ok;
  }
}

}  // namespace page_flow_e2e_test
