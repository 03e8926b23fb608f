// Raster, camera, video and large-raster routes as a user meets them: a job through the built
// pavengine8, the outputs read back by independent tools (gifsicle, ImageMagick, ffprobe).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "platform/ini.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/temp_dir.h"

namespace raster_routes_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;
using pav::test::run_argv;

// Each test makes its sources with outside tools or writes their bytes directly, runs a job over
// them and checks the outputs, the log entry and what remains in the temporary folder. run() does
// by hand what a plain job helper would do, because some keys have to be added to the settings
// file after it is written and before the engine reads it. Tests that run several jobs clear "out"
// between them, so that a file from an earlier job cannot satisfy a later check.
class RasterRouteJob : public pav::test::EngineJobTest {
 protected:
  pav::TMainSettings base(const std::string& dest) { return job_settings(dest); }
  // The job with keys the engine reads but never writes set in its settings file.
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources,
                  const std::vector<std::array<std::string, 3>>& extra_keys = {}) {
    // The engine gets its sources through this list file, whose path goes into the settings as
    // use_file_list.
    pav::platform::write_text_file(temp / "qvpjob.txt", sources, pav::platform::TextEncoding::Utf16LE);
    // A copy, so that a test can pass the same settings to several runs without the list path
    // ending up in them.
    pav::TMainSettings job = s;
    job.use_file_list = (temp / "qvpjob.txt").string();
    const fs::path cfg = temp / "qvpjob.cfg";
    job.write_ini_settings(cfg.string(), pav::kIniJob);
    // The extra keys are patched into the finished file; writing the settings afterwards would
    // lose them. Each entry is section, key and value, such as "Video", "Rate", "10".
    if (!extra_keys.empty()) {
      pav::platform::IniFile ini;
      ini.load(cfg, pav::platform::TextEncoding::Utf16LE);
      for (const auto& k : extra_keys) ini.set(k[0], k[1], k[2]);
      ini.save(cfg, 0600);
    }
    const fs::path log = root / "job.log";
    std::error_code ec;
    // Without this, an engine that wrote no log would hand the test the log of the run before. The
    // error code takes care of the first run, when there is nothing to remove.
    fs::remove(log, ec);
    pav::test::run_engine({"1", cfg.string(), log.string()}, 300000);
    // The log is UTF-16LE on disk; the tests search it as UTF-8.
    return pav::platform::utf16le_to_utf8(pav::platform::read_file_bytes(log));
  }
  // Bare file names, sorted because directory order is not fixed.
  std::vector<std::string> outputs() {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(root / "out")) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  // Empties the folder but keeps it, as the next job writes there again.
  void clear_outputs() {
    for (const auto& e : fs::directory_iterator(root / "out")) fs::remove_all(e.path());
  }
  // Nothing left behind in the engine's temporary folder but the job's own files.
  std::vector<std::string> temp_leftovers() {
    std::vector<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(temp)) {
      const std::string n = e.path().filename().string();
      // rfind with position 0 tests for a prefix. It lets qvpjob.txt and qvpjob.cfg from run()
      // pass; any other name, at any depth, is reported.
      if (n.rfind("qvpjob", 0) != 0) r.push_back(n);
    }
    return r;
  }
};

int gif_frames(const fs::path& gif, const fs::path& scratch) {
  // Kept in a variable because the match results point into this string. The pattern accepts both
  // "1 image" and "20 images", and -1 comes back when gifsicle reports no count.
  const std::string info = program_output({"gifsicle", "--info", gif.string()}, scratch);
  std::smatch m;
  return std::regex_search(info, m, std::regex("(\\d+) images?")) ? std::stoi(m[1]) : -1;
}

// ---- video to GIF ----

TEST_F(RasterRouteJob, VideoToGifTakesFramesAtTheJobsRate) {
  if (!have_program("ffmpeg") || !have_program("gifsicle")) PAV_SKIP_WITHOUT_TOOL() << "needs ffmpeg, gifsicle";
  const std::string mp4 = (root / "in" / "clip.mp4").string();
  // 2 seconds at 25 frames per second, so 50 frames in all.
  ASSERT_EQ(run_argv({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
                      "-pix_fmt", "yuv420p", mp4}),
            0);
  pav::TMainSettings s = base("gif");
  s.gif_delay = 7;
  // The frame count is the rate times the 2 seconds: 10 gives 20, 25 gives 50, and "7,5" with a
  // decimal comma gives 15. Zero, a number with text after it and 1001 have to be refused.
  const struct {
    const char* rate;
    int frames;  // -1: the file fails
  } cases[] = {{"10", 20}, {"25", 50}, {"7,5", 15}, {"0", -1}, {"10;x", -1}, {"1001", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    clear_outputs();
    const std::string log = run(s, {mp4}, {{"Video", "Rate", c.rate}});
    const std::string entry = pav::test::log_entry(log, mp4);
    const fs::path gif = root / "out" / "clip.gif";
    if (c.frames < 0) {
      EXPECT_FALSE(fs::exists(gif)) << entry;
      EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
      // The log must name the frame rate as the reason, so that a failure from some other cause
      // does not pass.
      EXPECT_NE(entry.find("frame rate"), std::string::npos) << entry;
      continue;
    }
    ASSERT_TRUE(fs::exists(gif)) << log;
    EXPECT_EQ(gif_frames(gif, root), c.frames);
    const std::string info = program_output({"gifsicle", "--info", gif.string()}, root);
    // gif_delay counts hundredths of a second, so 7 appears as 0.07s.
    EXPECT_NE(info.find("delay 0.07s"), std::string::npos) << info.substr(0, 600);
    // No frame may have a zero delay. "0.07s" does not contain "0.0s", so the frames that are
    // right do not trip this.
    EXPECT_EQ(info.find("delay 0.0s"), std::string::npos);
  }
  // The first frame is the clip's first frame at rate 10, as ImageMagick decodes both.
  clear_outputs();
  run(s, {mp4}, {{"Video", "Rate", "10"}});
  const std::string ref = (root / "ref.png").string();
  ASSERT_EQ(run_argv({"ffmpeg", "-loglevel", "error", "-i", mp4, "-frames:v", "1", ref}), 0);
  // "[0]" picks the first frame; without it compare would be given the whole animation.
  const std::string psnr = program_output(
      {"compare", "-metric", "PSNR", (root / "out" / "clip.gif").string() + "[0]", ref, "null:"}, root, true);
  // A GIF frame holds at most 256 colours, so the match with the full-colour frame can only be
  // approximate.
  EXPECT_GT(std::atof(psnr.c_str()), 20.0) << psnr;
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(RasterRouteJob, LongVideoStopsAtThreeThousandFrames) {
  if (!have_program("ffmpeg") || !have_program("gifsicle")) PAV_SKIP_WITHOUT_TOOL() << "needs ffmpeg, gifsicle";
  // 130 seconds at 25 frames per second make 3250 frames, 250 more than the limit being tested.
  const std::string mp4 = (root / "in" / "long.mp4").string();
  ASSERT_EQ(run_argv({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=130:size=32x24:rate=25",
                      "-pix_fmt", "yuv420p", mp4}),
            0);
  run(base("gif"), {mp4}, {{"Video", "Rate", "25"}});
  EXPECT_EQ(gif_frames(root / "out" / "long.gif", root), 3000);
}

TEST_F(RasterRouteJob, DamagedVideosFailWithoutOutput) {
  if (!have_program("ffmpeg")) PAV_SKIP_WITHOUT_TOOL() << "needs ffmpeg";
  // Made outside "in", since it is only raw material for the damaged files.
  const std::string mp4 = (root / "good.mp4").string();
  ASSERT_EQ(run_argv({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=25",
                      "-pix_fmt", "yuv420p", mp4}),
            0);
  const std::string bytes = get_file(mp4);
  const std::string cut = (root / "in" / "cut.mp4").string(), noise = (root / "in" / "noise.avi").string();
  // ffmpeg writes the index of an MP4 at its end by default, so the first half lacks it.
  put_file(cut, bytes.substr(0, bytes.size() / 2));
  // The RIFF size reads 0x7FFFFFFF, about 2 GiB, in a file of 3016 bytes. The literal is split
  // after \x7f because the A of "AVI" would otherwise be read as another hex digit.
  put_file(noise, "RIFF\xff\xff\xff\x7f" "AVI LIST" + std::string(3000, '\x7f'));
  const std::string log = run(base("gif"), {cut, noise}, {{"Video", "Rate", "10"}});
  for (const std::string& src : {cut, noise}) {
    const std::string entry = pav::test::log_entry(log, src);
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
  }
  EXPECT_TRUE(outputs().empty());
}


// ---- comic-book archives ----

// A zip written member by member: (name, bytes, unix mode); mode 0120777 makes a link.
void write_zip(const fs::path& zip, const fs::path& scratch, const std::vector<std::array<std::string, 3>>& members,
               const std::string& lie_about = {}) {
  // The arguments are the zip, the name to lie about, then triples of member name, data file and
  // octal mode. The mode goes into the upper 16 bits of external_attr, where Unix modes are kept.
  // For the lie, each occurrence of the name is checked for a header signature in front of it: 30
  // bytes back for the local header, 46 for the central directory. In both, the uncompressed size
  // is overwritten with 0xF0000000, so that the two records agree on the false 3.75 GiB.
  std::string script =
      "import sys, zipfile, struct\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "args = sys.argv[3:]\n"
      "for i in range(0, len(args), 3):\n"
      "    info = zipfile.ZipInfo(args[i])\n"
      "    info.external_attr = int(args[i + 2], 8) << 16\n"
      "    info.compress_type = zipfile.ZIP_DEFLATED\n"
      "    z.writestr(info, open(args[i + 1], 'rb').read())\n"
      "z.close()\n"
      "lie = sys.argv[2]\n"
      "if lie:\n"
      "    b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "    n = lie.encode()\n"
      "    at = 0\n"
      "    while True:\n"
      "        at = b.find(n, at + 1)\n"
      "        if at < 0: break\n"
      "        if b[at - 30:at - 26] == b'PK\\x03\\x04': b[at - 8:at - 4] = struct.pack('<I', 0xF0000000)\n"
      "        if b[at - 46:at - 42] == b'PK\\x01\\x02': b[at - 22:at - 18] = struct.pack('<I', 0xF0000000)\n"
      "    open(sys.argv[1], 'wb').write(b)\n";
  const fs::path py = scratch / "mkzip.py";
  put_file(py, script);
  // lie_about keeps its place even when no lie is wanted, as the script counts the triples from
  // its third argument on.
  std::vector<std::string> argv = {"/usr/bin/python3", py.string(), zip.string(), lie_about};
  int n = 0;
  for (const auto& m : members) {
    // The bytes travel in files because a program argument cannot hold the zero bytes that JPEG
    // data contains.
    const fs::path data = scratch / ("member" + std::to_string(n++));
    put_file(data, m[1]);
    argv.insert(argv.end(), {m[0], data.string(), m[2]});
  }
  // In a helper, ASSERT leaves only the helper; the calling test records the failure and
  // continues.
  ASSERT_EQ(run_argv(argv), 0);
}

// The pictures of the job's pages, by page number: width x height as ImageMagick reads them.
std::vector<std::string> page_sizes(const fs::path& folder, const fs::path& scratch) {
  // Each entry is file name, format and size, for example a name followed by "JPEG 30x30". Sorting
  // by path puts the pages in the order of their numbers.
  std::vector<std::string> r;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
    r.push_back(f.filename().string() + " " + program_output({"identify", "-format", "%m %wx%h", f.string()}, scratch));
  return r;
}

TEST_F(RasterRouteJob, ComicPagesFollowTheMembersPaths) {
  if (!have_program("bsdtar") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs bsdtar, ImageMagick";
  const fs::path tree = root / "tree";
  fs::create_directories(tree / "a");
  fs::create_directories(tree / "b");
  // Each page has its own size, so that the output tells which member it came from.
  const struct {
    const char* name;
    const char* size;
  } pics[] = {{"10.jpg", "10x10"}, {"2.jpg", "20x20"}, {"1.png", "30x30"}, {"a/3.jpg", "40x40"}, {"b/3.jpg", "50x50"}};
  for (const auto& p : pics) ASSERT_EQ(run_argv({"convert", "-size", p.size, "xc:orange", (tree / p.name).string()}), 0);
  put_file(tree / "notes.txt", "not a page\n");
  const std::string cbz = (root / "in" / "book.cbz").string();
  // The members are stored in another order than the pages expected, so the order in the output
  // cannot come from the archive itself. a/3.jpg and b/3.jpg share a file name, so losing their
  // folders would lose a page.
  ASSERT_EQ(run_argv({"bsdtar", "--format", "zip", "-cf", cbz, "-C", tree.string(), "10.jpg", "2.jpg", "1.png",
                      "a/3.jpg", "b/3.jpg", "notes.txt"}),
            0);
  const std::string log = run(base("jpg"), {cbz});
  const std::vector<std::string> got = page_sizes(root / "out", root);
  // Path order without case: 1.png, 10.jpg, 2.jpg, a/3.jpg, b/3.jpg (notes.txt gives no page).
  const std::vector<std::string> sizes = {"30x30", "10x10", "20x20", "40x40", "50x50"};
  // By character code "." comes before "0" and "1" before "2", so 1.png precedes 10.jpg, which
  // precedes 2.jpg: the order is not numeric.
  ASSERT_EQ(got.size(), sizes.size()) << log;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_NE(got[i].find("JPEG " + sizes[i]), std::string::npos) << got[i];
  }
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(RasterRouteJob, HostileComicMembersStayInTheirFolder) {
  // Looked up by full path because write_zip starts exactly that interpreter.
  if (!have_program("/usr/bin/python3") || !have_program("convert"))
    PAV_SKIP_WITHOUT_TOOL() << "needs python3, ImageMagick";
  const std::string jpg = (root / "p.jpg").string();
  ASSERT_EQ(run_argv({"convert", "-size", "16x12", "xc:teal", jpg}), 0);
  const std::string page = get_file(jpg);
  const fs::path cbz = root / "in" / "evil.cbz";
  // All four members are named .jpg, so the name alone does not set any of them aside. The data of
  // a link member is its target, so link.jpg would point at /etc/passwd if it were unpacked as a
  // link.
  write_zip(cbz, root,
            {{{"../x.jpg", page, "100644"}},
             {{"link.jpg", "/etc/passwd", "120777"}},
             {{"huge.jpg", page, "100644"}},
             {{"/abs/y.jpg", page, "100644"}}},
            "huge.jpg");
  const std::string log = run(base("jpg"), {cbz.string()});
  // The two plain members become pages; the link and the member claiming 3.75 GiB do not.
  const std::vector<std::string> got = page_sizes(root / "out", root);
  // All members built from the page have the same size, so the check is on how many pages came
  // out, not on which member gave which.
  ASSERT_EQ(got.size(), 2u) << log;
  for (const auto& g : got) EXPECT_NE(g.find("JPEG 16x12"), std::string::npos) << g;
  // Where "../x.jpg" would land when counted from "in", from a folder inside "in", or from the
  // engine's temporary folder.
  EXPECT_FALSE(fs::exists(root / "x.jpg"));
  EXPECT_FALSE(fs::exists(root / "in" / "x.jpg"));
  EXPECT_FALSE(fs::exists(temp.parent_path() / "x.jpg"));
  EXPECT_TRUE(temp_leftovers().empty());
}

// ---- PDF pages to JPEG ----

TEST_F(RasterRouteJob, PdfPagesToJpegTakeTheWantedPagesAndEnd) {
  if (!have_program("convert") || !have_program("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, Ghostscript";
  // Ten pages, page n with a width of 10 n points.
  std::string ps = "%!PS\n";
  // Filling the clip path paints the whole page grey, whatever its width.
  for (int n = 1; n <= 10; ++n)
    ps += "<< /PageSize [" + std::to_string(10 * n) + " 20] >> setpagedevice 0.5 setgray clippath fill showpage\n";
  put_file(root / "ten.ps", ps);
  const std::string pdf = (root / "in" / "ten.pdf").string();
  ASSERT_EQ(run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                      (root / "ten.ps").string()}),
            0);
  pav::TMainSettings s = base("jpg");
  // At 72 dpi and 100 percent one point becomes one pixel, so page 2 comes out 20 pixels wide and
  // the width tells which page it is.
  s.adobe_res = 72;
  s.vector_zoom = 100;
  // A range takes pages 2 and 3, a limit of 2 without a range takes the first two, and an open
  // range "9-" runs to the last page, 10. Page 12 does not exist in a document of ten.
  const struct {
    int limit, loading;
    const char* pages;
    std::vector<std::string> widths;
  } cases[] = {
      {0, 1, "2-3", {"20x20", "30x20"}},
      {2, 0, "", {"10x20", "20x20"}},
      {0, 1, "9-", {"90x20", "100x20"}},
      {0, 1, "12", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    clear_outputs();
    s.multipage_loading = c.loading;
    s.loading_pages = c.pages;
    // The page limit goes in as an extra key, while the range is an ordinary setting.
    const std::string log = run(s, {pdf}, {{"Multipage_settings", "Pages_limit", std::to_string(c.limit)}});
    const std::vector<std::string> got = page_sizes(root / "out", root);
    ASSERT_EQ(got.size(), c.widths.size()) << log;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i].find("JPEG " + c.widths[i]), std::string::npos) << got[i];
    // Asking for no existing page must be reported as a failure, not as a job that succeeded with
    // nothing to show.
    if (c.widths.empty()) {
      EXPECT_NE(pav::test::log_entry(log, pdf).find("_fail"), std::string::npos) << log;
    }
  }
}

// ---- very large rasters ----

std::string size_of(const fs::path& f, const fs::path& scratch) {
  // "[0]" limits identify to the first picture; for a file of several it would print their sizes
  // run together.
  return program_output({"identify", "-format", "%wx%h", f.string() + "[0]"}, scratch);
}

// A 3000 x 2000 Aperio-described JPEG-tiled pyramid (5 levels), grey with a red block.
fs::path make_svs(const fs::path& root) {
  const fs::path v = root / "slide.png", svs = root / "in" / "slide.svs";
  EXPECT_EQ(run_argv({"convert", "-size", "3000x2000", "xc:gray60", "-fill", "red", "-draw", "rectangle 100,100 900,700",
                      v.string()}),
            0);
  // Each level halves the one before: 3000x2000, 1500x1000, 750x500, 375x250 and 187x125. The last
  // fits into one 256-pixel tile, so the pyramid ends there, with levels 0 to 4.
  EXPECT_EQ(run_argv({"vips", "tiffsave", v.string(), svs.string(), "--tile", "--pyramid", "--compression", "jpeg",
                      "--tile-width", "256", "--tile-height", "256"}),
            0);
  // Tag 270 is the image description, which is where the Aperio text belongs.
  EXPECT_EQ(run_argv({"tiffset", "-s", "270", "Aperio Image Library v10.0.0 test|AppMag = 20", svs.string()}), 0);
  return svs;
}

TEST_F(RasterRouteJob, SlideLevelsWalkDownToOneThatExists) {
  if (!have_program("vips") || !have_program("tiffset") || !have_program("convert"))
    PAV_SKIP_WITHOUT_TOOL() << "needs vips, tiffset, ImageMagick";
  const fs::path svs = make_svs(root);
  pav::TMainSettings s = base("jpg");
  // Level 9 is past the last one, 4, and falls back to it at 187x125. Level 2 exists and is used
  // as it is, and -1 asks for the full slide.
  const struct {
    int level;
    const char* size;
  } cases[] = {{9, "187x125"}, {2, "750x500"}, {-1, "3000x2000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    clear_outputs();
    s.svs_level = c.level;
    const std::string log = run(s, {svs.string()});
    const fs::path out = root / "out" / "slide.jpg";
    ASSERT_TRUE(fs::exists(out)) << log;
    EXPECT_EQ(size_of(out, root), c.size);
  }
  // Level 2 is what vips itself makes of the slide's level 2.
  clear_outputs();
  s.svs_level = 2;
  run(s, {svs.string()});
  const std::string ref = (root / "ref.jpg").string();
  ASSERT_EQ(run_argv({"vips", "jpegsave", svs.string() + "[level=2]", ref}), 0);
  // AE counts differing pixels. Two lossy files agree in every pixel only if both the decoded
  // level and the JPEG settings are the same, so a changed quality would show here.
  const std::string ae =
      program_output({"compare", "-metric", "AE", (root / "out" / "slide.jpg").string(), ref, "null:"}, root, true);
  EXPECT_EQ(std::atof(ae.c_str()), 0.0) << ae;
  // The full slide to TIFF: deflated, read back whole by libtiff.
  clear_outputs();
  pav::TMainSettings t = base("tif");
  t.svs_level = -1;
  run(t, {svs.string()});
  const fs::path tif = root / "out" / "slide.tif";
  ASSERT_TRUE(fs::exists(tif));
  const std::string info = program_output({"tiffinfo", tif.string()}, root);
  EXPECT_NE(info.find("Deflate"), std::string::npos) << info.substr(0, 400);
  EXPECT_EQ(size_of(tif, root), "3000x2000");
  EXPECT_TRUE(temp_leftovers().empty());
}

// The slide with every tile offset of every directory pointed past the end of the file; its
// directories stay sound (a little-endian classic TIFF, as vips writes it).
std::string tiles_past_the_end(std::string b) {
  // The cast to uint8_t matters because char may be signed: a byte such as 0xF0 would otherwise
  // spread its sign over the upper bits.
  auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  // Byte 4 of a classic TIFF holds the offset of its first directory, and an offset of 0 ends the
  // chain. The limit of 64 directories stops the walk if the chain runs in a circle.
  for (std::size_t ifd = u32(4), walked = 0; ifd != 0 && ifd + 2 <= b.size() && walked < 64; ++walked) {
    const std::size_t n = u16(ifd);
    for (std::size_t i = 0; i < n; ++i) {
      // A directory is a 2-byte count followed by entries of 12 bytes, so entry 3 starts at ifd +
      // 2 + 36.
      const std::size_t e = ifd + 2 + 12 * i;
      if (e + 12 > b.size()) return b;
      if (u16(e) != 324) continue;  // TileOffsets
      const std::uint32_t count = u32(e + 4);
      // A single offset is stored in the entry itself. With more than one, the entry holds the
      // position of an array instead, and each element there is changed. 0x7FFFFFF0 is close to 2
      // GiB, far beyond the end of this file.
      if (count == 1) put32(e + 8, 0x7FFFFFF0);
      for (std::uint32_t k = 0; count > 1 && k < count; ++k) put32(u32(e + 8) + 4 * k, 0x7FFFFFF0);
    }
    // The offset of the next directory follows directly after the last entry.
    ifd = u32(ifd + 2 + 12 * n);
  }
  return b;
}

TEST_F(RasterRouteJob, DamagedSlidesAndJpeg2000Fail) {
  if (!have_program("vips") || !have_program("tiffset")) PAV_SKIP_WITHOUT_TOOL() << "needs vips, tiffset";
  const fs::path svs = make_svs(root);
  // A slide cut to a third, and one whose tiles all lie past its end.
  std::string bytes = get_file(svs);
  const fs::path bad = root / "in" / "bad.svs", offsets = root / "in" / "offsets.svs";
  put_file(bad, bytes.substr(0, bytes.size() / 3));
  put_file(offsets, tiles_past_the_end(bytes));
  const fs::path jp2 = root / "in" / "huge.jp2";
  // A JPEG 2000 header claiming 100000 x 100000 pixels and no data.
  put_file(jp2, std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + std::string("\0\0\0\x14" "ftypjp2 \0\0\0\0jp2 ", 20) +
                    std::string("\0\0\0\x2d" "jp2h\0\0\0\x16ihdr\0\x01\x86\xa0\0\x01\x86\xa0\0\x03\x07\x07\0\0", 30) +
                    std::string(200, '\xff'));
  pav::TMainSettings s = base("png");
  s.svs_level = 1;
  const std::string log = run(s, {bad.string(), offsets.string(), jp2.string()});
  // The reasons differ because the slides fail at different points. The cut one cannot be opened
  // as a slide, while the one with moved offsets has sound directories and fails when its tiles
  // are read.
  const std::pair<fs::path, const char*> reasons[] = {{bad, "the slide cannot be read"},
                                                      {offsets, "Can't read from"},
                                                      {jp2, "the JPEG 2000 file cannot be converted"}};
  for (const auto& [f, why] : reasons) {
    const std::string entry = pav::test::log_entry(log, f.string());
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find(why), std::string::npos) << entry;
  }
  EXPECT_TRUE(outputs().empty());
  // The converter's private folders go with it, whatever the slide did to it.
  EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
}

// A lossless source, a lossless JPEG 2000 and a lossless target, so any loss of pixels would come
// from the route itself.
TEST_F(RasterRouteJob, Jpeg2000GoesThroughTheLargeImageConverter) {
  if (!have_program("opj_compress") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs openjpeg tools, ImageMagick";
  const fs::path src = root / "src.ppm", jp2 = root / "in" / "pic.jp2";
  ASSERT_EQ(run_argv({"convert", "-size", "300x200", "gradient:navy-gold", src.string()}), 0);
  // Without a rate or quality option opj_compress codes losslessly, which the exact comparison
  // below depends on.
  ASSERT_EQ(run_argv({"opj_compress", "-i", src.string(), "-o", jp2.string()}), 0);
  run(base("png"), {jp2.string()});
  const fs::path out = root / "out" / "pic.png";
  ASSERT_TRUE(fs::exists(out));
  const std::string ae = program_output({"compare", "-metric", "AE", out.string(), src.string(), "null:"}, root, true);
  EXPECT_EQ(std::atof(ae.c_str()), 0.0) << ae;
}

TEST_F(RasterRouteJob, VsiTilesAreJoinedWhiteWhereMissing) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  // A tile file of 3 x 2 tiles: tile (1,0) missing, the right column 300 px wide and the bottom
  // row 300 px high, as a slide's edge tiles are.
  const char* colours[3][2] = {{"red", "green"}, {nullptr, "blue"}, {"yellow", "purple"}};
  // The tile file is put together in three parts: a 64-byte header, a table of 36-byte entries and
  // the JPEG tiles one after another. The table needs the size of each tile, so the tiles are made
  // in a first pass and the entries in a second.
  std::string table, data;
  int count = 0;
  const std::uint32_t header = 64;
  std::vector<std::string> tiles;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) {
      // A missing tile gets no table entry at all; there is no empty entry to mark it.
      if (!colours[x][y]) continue;
      const std::string size = std::string(x == 2 ? "300" : "512") + "x" + (y == 1 ? "300" : "512");
      const fs::path t = root / "tile.jpg";
      EXPECT_EQ(run_argv({"convert", "-size", size, std::string("xc:") + colours[x][y], "-quality", "95", t.string()}), 0);
      tiles.push_back(get_file(t));
      ++count;
    }
  auto le32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  // The data begins after the header and the table: 64 + 5 * 36 = 244. From there the offset grows
  // by the size of each tile.
  std::uint32_t offset = header + std::uint32_t(count) * 36;
  // Counts through tiles, so this loop has to visit the tiles in the same order as the one that
  // made them and skip the same one.
  int k = 0;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) {
      if (!colours[x][y]) continue;
      std::string e;
      // Nine 32-bit values: the column is the second, the row the third, the offset the sixth and
      // the length the eighth; the others stay 0.
      le32(e, 0), le32(e, std::uint32_t(x)), le32(e, std::uint32_t(y)), le32(e, 0), le32(e, 0), le32(e, offset);
      le32(e, 0), le32(e, std::uint32_t(tiles[std::size_t(k)].size())), le32(e, 0);
      table += e;
      data += tiles[std::size_t(k)];
      offset += std::uint32_t(tiles[std::size_t(k)].size());
      ++k;
    }
  std::string head = "SIS";
  // Padding to 32 bytes places the table's position at byte 32 and the number of tiles at byte 40.
  // The second resize fills the header up to 64.
  head.resize(32, '\0');
  le32(head, header), le32(head, 0), le32(head, std::uint32_t(count));
  head.resize(header, '\0');
  // The tiles lie in a folder named after the slide between underscores. The .vsi file holds
  // nothing but a short text, so the picture can only come from frame_t.ets.
  const fs::path stack = root / "in" / "_scan_" / "stack1";
  fs::create_directories(stack);
  put_file(stack / "frame_t.ets", head + table + data);
  put_file(root / "in" / "scan.vsi", "vsi");
  run(base("png"), {(root / "in" / "scan.vsi").string()});
  const fs::path out = root / "out" / "scan.png";
  ASSERT_TRUE(fs::exists(out));
  // Three columns and two rows of full 512-pixel tiles; the smaller edge tiles do not shrink the
  // canvas.
  EXPECT_EQ(size_of(out, root), "1536x1024");
  auto pixel = [&](int x, int y) {
    return program_output({"convert", out.string(), "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                           "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "info:"},
                          root);
  };
  EXPECT_EQ(pixel(700, 200), "255,255,255");   // the missing tile
  // Both points are in the right column, which starts at 1024: 1300 is 276 pixels in and still on
  // the 300-pixel tile, whereas 1500 in the next check is 476 in and past it.
  EXPECT_EQ(pixel(1300, 200), pixel(1100, 200));  // right column: tile, then its colour
  EXPECT_EQ(pixel(1500, 200), "255,255,255");  // beyond the 300-px edge tile
  // The bottom row starts at 512, so 900 is 388 pixels down, below the 300 that the tile covers.
  EXPECT_EQ(pixel(200, 900), "255,255,255");   // below the 300-px bottom tile
  // Guards the white checks above: a picture that came out entirely white would pass those.
  EXPECT_NE(pixel(200, 200), "255,255,255");
}

// A VSI slide "in/<name>.vsi" whose tile file holds these (column, row, bytes) tiles; `cut`
// bytes are taken off the end of the file.
fs::path write_vsi(const fs::path& root, const std::string& name,
                   const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& tiles, std::size_t cut = 0) {
  auto le32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  const std::uint32_t header = 64;
  std::string table, data;
  // For the four tiles of "junk" the data starts at 64 + 4 * 36 = 208.
  std::uint32_t offset = header + std::uint32_t(tiles.size()) * 36;
  for (const auto& [x, y, bytes] : tiles) {
    le32(table, 0), le32(table, x), le32(table, y), le32(table, 0), le32(table, 0), le32(table, offset);
    le32(table, 0), le32(table, std::uint32_t(bytes.size())), le32(table, 0);
    data += bytes;
    offset += std::uint32_t(bytes.size());
  }
  std::string head = "SIS";
  head.resize(32, '\0');
  le32(head, header), le32(head, 0), le32(head, std::uint32_t(tiles.size()));
  head.resize(header, '\0');
  const fs::path stack = root / "in" / ("_" + name + "_") / "stack1";
  fs::create_directories(stack);
  const std::string all = head + table + data;
  // The smaller of the two sizes is taken off, so a cut larger than the file leaves it empty
  // instead of wrapping around below zero. The table keeps the full lengths, so after a cut its
  // last entry points past the end.
  put_file(stack / "frame_t.ets", all.substr(0, all.size() - std::min(cut, all.size())));
  put_file(root / "in" / (name + ".vsi"), "vsi");
  return root / "in" / (name + ".vsi");
}

TEST_F(RasterRouteJob, DamagedVsiTilesTurnWhiteOrFailTheSlide) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const fs::path t = root / "tile.jpg";
  ASSERT_EQ(run_argv({"convert", "-size", "512x512", "xc:red", "-quality", "95", t.string()}), 0);
  const std::string good = get_file(t);
  // Tiles read where they lie: one that is no JPEG and one cut short beside good ones; a file
  // whose last tile runs past its end; a table whose only tile is that.
  const fs::path junk = write_vsi(root, "junk", {{0, 0, good}, {1, 0, "\xFF\xD8\xFF\xE0junk" + std::string(600, 'j')},
                                                 {2, 0, good.substr(0, good.size() / 2)}, {3, 0, good}});
  // Half of its single tile is cut away, so this slide has no tile that can be read whole.
  const fs::path past = write_vsi(root, "past", {{0, 0, good}}, good.size() / 2);
  const std::string log = run(base("png"), {junk.string(), past.string()});
  EXPECT_NE(pav::test::log_entry(log, past.string()).find("_fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "past.png"));
  const fs::path out = root / "out" / "junk.png";
  // Either result is accepted for the slide with mixed tiles, but not a halfway one: a conversion
  // must have the full size with white for the junk tile, and a failure must leave no file.
  if (pav::test::log_entry(log, junk.string()).find("_fail") == std::string::npos) {
    ASSERT_TRUE(fs::exists(out)) << log;
    EXPECT_EQ(size_of(out, root), "2048x512");
    auto pixel = [&](int x) {
      return program_output({"convert", out.string(), "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                             "-crop", "1x1+" + std::to_string(x) + "+200", "info:"},
                            root);
    };
    EXPECT_EQ(pixel(700), "255,255,255");  // the tile that is no JPEG
    // Column 0 covers 0 to 511 and column 3 covers 1536 to 2047, and both hold the same red JPEG.
    // The tile cut short, in column 2, is not looked at.
    EXPECT_EQ(pixel(200), pixel(1800));    // good tiles on both sides of it
  } else {
    EXPECT_FALSE(fs::exists(out));
  }
}

// ---- camera, astronomy and other one-step routes ----

TEST_F(RasterRouteJob, Cr3GivesTheJpegOfItsFirstPictureBox) {
  if (!have_program("cjpeg") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs cjpeg, ImageMagick";
  const fs::path ppm = root / "pic.ppm", jpg = root / "pic.jpg";
  ASSERT_EQ(run_argv({"convert", "-size", "64x48", "gradient:red-blue", ppm.string()}), 0);
  // cjpeg prints nothing when it succeeds, so empty output stands for success here.
  ASSERT_EQ(pav::test::program_output({"cjpeg", "-quality", "95", "-outfile", jpg.string(), ppm.string()}, root), "");
  const std::string picture = get_file(jpg);
  // A stray "mdat" in a string, then a box with a 64-bit size that holds the JPEG.
  std::string cr3 = std::string("\0\0\0\x18" "ftypcrx \0\0\0\x01" "crx isom", 24);
  cr3 += std::string("\0\0\0\x20" "uuid", 8) + "a note about mdat boxes.." + std::string(3, 'x');
  std::string size(8, '\0');
  // A box size of 1 means that the real size follows the type as 64 bits. It includes the box's
  // own header: 4 bytes of size, 4 of type and 8 of long size make 16.
  const std::uint64_t n = 16 + picture.size();
  // Box sizes are big-endian, so the lowest byte goes to the last position.
  for (int i = 0; i < 8; ++i) size[std::size_t(7 - i)] = char((n >> (8 * i)) & 0xFF);
  // The zero bytes after the picture keep the end of the box apart from the end of the file.
  cr3 += std::string("\0\0\0\x01" "mdat", 8) + size + picture + std::string(100, '\0');
  const fs::path src = root / "in" / "shot.cr3";
  put_file(src, cr3);
  const std::string log = run(base("jpg"), {src.string()});
  const fs::path out = root / "out" / "shot.jpg";
  ASSERT_TRUE(fs::exists(out)) << log;
  // Re-encoded from the embedded picture: near it, at its size.
  EXPECT_EQ(size_of(out, root), "64x48");
  const std::string psnr = program_output({"compare", "-metric", "PSNR", out.string(), jpg.string(), "null:"}, root, true);
  // 30 dB is a root-mean-square error of about 8 of 255 levels, room enough for a second round of
  // JPEG coding.
  EXPECT_GT(std::atof(psnr.c_str()), 30.0) << psnr;
  // Without a JPEG behind any "mdat", the file fails.
  put_file(src, cr3.substr(0, 80));
  // The source now ends 4 bytes into its embedded JPEG: 24 bytes of file type, 36 of the note and
  // 16 of box header come before it. The earlier output has to go first, or the folder would not
  // be empty below.
  clear_outputs();
  const std::string log2 = run(base("jpg"), {src.string()});
  EXPECT_NE(pav::test::log_entry(log2, src.string()).find("_fail"), std::string::npos) << log2;
  EXPECT_TRUE(outputs().empty());
}

TEST_F(RasterRouteJob, DeepAvifReachesJpegXrWithSixteenBits) {
  if (!have_program("avifenc") || !have_program("JxrDecApp") || !have_program("convert"))
    PAV_SKIP_WITHOUT_TOOL() << "needs avifenc, jxrlib tools, ImageMagick";
  const fs::path png = root / "deep.png", avif = root / "in" / "deep.avif";
  ASSERT_EQ(run_argv({"convert", "-size", "64x32", "gradient:black-white", "-depth", "16", png.string()}), 0);
  // Ten bits per channel, more than an 8-bit picture could carry.
  ASSERT_EQ(run_argv({"avifenc", "-d", "10", png.string(), avif.string()}), 0);
  const std::string log = run(base("jxr"), {avif.string()});
  const fs::path out = root / "out" / "deep.jxr";
  ASSERT_TRUE(fs::exists(out)) << log;
  const fs::path back = root / "back.tif";
  // Decoded with the JPEG XR tool itself, so the depth checked next comes from the stored file. A
  // route through 8 bits would report 8 there.
  ASSERT_EQ(run_argv({"JxrDecApp", "-i", out.string(), "-o", back.string()}), 0);
  EXPECT_EQ(program_output({"identify", "-format", "%z %wx%h", back.string()}, root), "16 64x32");
}


// ---- WebP, large Photoshop documents, SFF faxes ----


// "r g b a" of pixel (x, y) as ImageMagick reads it, each 0..255.
std::string magick_pixel(const fs::path& file, int x, int y, const fs::path& scratch) {
  // For x = 30 and y = 5 this is p{30,5}. ImageMagick's values run from 0 to 1, hence the factor
  // 255 and the rounding.
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  return program_output({"convert", file.string(), "-format",
                         "%[fx:round(255*" + at + ".r)] %[fx:round(255*" + at + ".g)] %[fx:round(255*" + at +
                             ".b)] %[fx:round(255*" + at + ".a)]",
                         "info:"},
                        scratch);
}


TEST_F(RasterRouteJob, WebpKeepsItsAlphaOrLaysItOnTheTransparencyColour) {
  if (!have_program("cwebp") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs webp, ImageMagick";
  const fs::path png = root / "src.png", webp = root / "in" / "pic.webp";
  // Left half transparent, right half opaque red.
  ASSERT_EQ(run_argv({"convert", "-size", "40x30", "xc:none", "-fill", "red", "-draw", "rectangle 20,0 39,29",
                      "PNG32:" + png.string()}),
            0);
  // Lossless, so that the red half can be checked for exactly 255 0 0 later.
  ASSERT_EQ(run_argv({"cwebp", "-quiet", "-lossless", png.string(), "-o", webp.string()}), 0);
  run(base("png"), {webp.string()});
  const fs::path out_png = root / "out" / "pic.png";
  ASSERT_TRUE(fs::exists(out_png)) << outputs().size();
  // Alpha is the last of the four numbers, and the space in front makes it exactly 0, not a number
  // that merely ends in 0. The colour under full transparency does not matter.
  EXPECT_TRUE(magick_pixel(out_png, 5, 5, root).ends_with(" 0")) << magick_pixel(out_png, 5, 5, root);
  EXPECT_EQ(magick_pixel(out_png, 30, 5, root), "255 0 0 255");

  // GIF: the transparent part becomes the transparency colour, which the GIF marks transparent.
  pav::TMainSettings gif = base("gif");
  gif.show_transp = true;
  // The same green is set twice: as the colour laid behind the picture and as the colour the GIF
  // marks transparent. The two must match, and the picture itself must not contain the colour.
  gif.transp_red = 0, gif.transp_green = 255, gif.transp_blue = 0;
  gif.gif_transpar = true, gif.gif_auto = false;
  gif.gif_color_red = 0, gif.gif_color_green = 255, gif.gif_color_blue = 0;
  run(gif, {webp.string()});
  const fs::path out_gif = root / "out" / "pic.gif";
  ASSERT_TRUE(fs::exists(out_gif));
  EXPECT_TRUE(magick_pixel(out_gif, 5, 5, root).ends_with(" 0")) << magick_pixel(out_gif, 5, 5, root);
  EXPECT_EQ(magick_pixel(out_gif, 30, 5, root), "255 0 0 255");

  // JPEG without a transparency colour of the job's: white behind.
  run(base("jpg"), {webp.string()});
  const fs::path out_jpg = root / "out" / "pic.jpg";
  ASSERT_TRUE(fs::exists(out_jpg));
  const std::string w = magick_pixel(out_jpg, 5, 5, root);
  int r = 0, g = 0, b = 0;
  // Three of the four numbers are read; alpha is left alone.
  ASSERT_EQ(std::sscanf(w.c_str(), "%d %d %d", &r, &g, &b), 3) << w;
  // JPEG is lossy, so white is checked with a margin and not as exactly 255.
  EXPECT_GT(std::min({r, g, b}), 245) << w;
}

TEST_F(RasterRouteJob, LargePhotoshopDocumentPassesTheStockSizeLimit) {
  if (!have_program("convert") || !have_program("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, libtiff tools";
  // 17000 px is past the 16K side the system policy allows; the fixture is made under a policy
  // of the test's own.
  const fs::path policy = root / "policy";
  fs::create_directories(policy);
  put_file(policy / "policy.xml",
           "<policymap><policy domain=\"resource\" name=\"width\" value=\"100KP\"/></policymap>\n");
  const fs::path psb = root / "in" / "wide.psb";
  // env sets the policy path for this one command, so the engine's run below does not get it from
  // here.
  ASSERT_EQ(run_argv({"env", "MAGICK_CONFIGURE_PATH=" + policy.string(), "convert", "-size", "17000x6",
                      "gradient:red-blue", "psb:" + psb.string()}),
            0);
  const std::string log = run(base("tif"), {psb.string()});
  const fs::path out = root / "out" / "wide.tif";
  ASSERT_TRUE(fs::exists(out)) << log;
  const std::string info = program_output({"tiffinfo", out.string()}, root);
  // The full width has to arrive: neither a failure nor a picture scaled down to the limit would
  // give 17000.
  EXPECT_NE(info.find("Image Width: 17000 Image Length: 6"), std::string::npos) << info;
  EXPECT_NE(info.find("LZW"), std::string::npos) << info;
  EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});

  // A header claiming 100000 x 100000 pixels over a file of 2 KiB fails without output, and
  // quickly: nothing the size of the claim is allocated or written.
  std::string huge("8BPS\0\2\0\0\0\0\0\0\0\3\0\1\x86\xA0\0\1\x86\xA0\0\x08\0\3", 26);
  // After the 26 bytes of header come empty sections, then the mark for run-length coding. With
  // the 2000 bytes of filler added next the file has 2044 bytes, while three channels of 100000 x
  // 100000 would need 30 GB.
  huge += std::string(4 + 4 + 8, '\0') + std::string("\0\1", 2);
  for (int i = 0; i < 1000; ++i) huge += std::string("\0\x10", 2);
  put_file(root / "in" / "bad.psb", huge);
  const std::string bad = run(base("tif"), {(root / "in" / "bad.psb").string()});
  EXPECT_FALSE(fs::exists(root / "out" / "bad.tif"));
  EXPECT_NE(bad.find("_fail"), std::string::npos) << bad;
}

TEST_F(RasterRouteJob, SffFaxPagesBecomeTheOutputsPages) {
  if (!have_program("sfftobmp") || !have_program("convert") || !have_program("python3"))
    PAV_SKIP_WITHOUT_TOOL() << "needs sfftobmp, ImageMagick, python3";
  // Two fine-resolution pages of Modified Huffman rows, 1728 px wide: 10 white rows and 5
  // black ones; 3 black rows and a record of 20 white rows.
  const std::string script = R"(
import struct, sys
def pack(bits):
    out = bytearray()
    for i in range(0, len(bits), 8):
        v = 0
        for k, b in enumerate(bits[i:i + 8]):
            if b == '1': v |= 1 << k
        out.append(v)
    return bytes(out)
WHITE = pack('010011011' + '00110101')
BLACK = pack('00110101' + '0000001100101' + '0000110111')
def rows(kinds):
    body = bytearray()
    for r in kinds:
        if r == 'skip20': body += bytes([216 + 20]); continue
        data = WHITE if r == 'w' else BLACK
        body += bytes([len(data)]) + data
    return body
pages = [(['w'] * 10 + ['b'] * 5, 15), (['b'] * 3 + ['skip20'], 23)]
out = bytearray(20)
last = 0
for kinds, h in pages:
    last = len(out)
    out += bytes([254, 16, 1, 0, 0, 0]) + struct.pack('<HHII', 1728, h, 0, 0) + rows(kinds)
out += bytes([254, 0])
out[0:20] = b'Sfff' + bytes([1, 0]) + struct.pack('<HHHII', 0, len(pages), 20, last, len(out) - 2)
open(sys.argv[1], 'wb').write(out)
)";
  const fs::path sff = root / "in" / "fax.sff";
  // Codes are packed from the lowest bit up. A fax row starts with a white run, so a black row
  // begins with a white run of length 0. Each row is written as a length byte and its data, and
  // the byte 216 + 20 stands for 20 white rows in one record. The first 20 bytes are reserved and
  // filled in last, because the position of the last page is not known until the pages are
  // written.
  ASSERT_EQ(run_argv({"python3", "-c", script, sff.string()}), 0);
  const std::string log = run(base("tif"), {sff.string()});
  const fs::path out = root / "out" / "fax.tif";
  ASSERT_TRUE(fs::exists(out)) << log;
  const std::string pages = program_output({"convert", out.string(), "-format", "%w %h %[fx:round(1000*mean)]\n", "info:"}, root);
  // The mean is the share of white rows in thousandths. Page one has 10 of 15, which is 667, and
  // page two has 20 of 23, which is 870, so both the row order of colours and the skipped rows are
  // accounted for in the height.
  EXPECT_EQ(pages, "1728 15 667\n1728 23 870\n");
}

TEST_F(RasterRouteJob, BlankSlidePastFourGigabytesBecomesABigTiff) {
  if (!have_program("vips") || !have_program("tiffset")) PAV_SKIP_WITHOUT_TOOL() << "needs vips, tiffset";
  // 33000 x 33000 black, a JPEG-tiled pyramid of a few MiB; its pixels come to 4.36 GB as RGBA,
  // just past what 32-bit offsets hold.
  const fs::path made = root / "blank.tif", slide = root / "in" / "blank.svs";
  // 33000 * 33000 * 4 is 4,356,000,000 bytes, against the 4,294,967,296 that a 32-bit offset can
  // address.
  ASSERT_EQ(run_argv({"vips", "black", made.string() + "[tile,pyramid,compression=jpeg,tile-width=256,tile-height=256]",
                      "33000", "33000", "--bands", "3"}),
            0);
  ASSERT_EQ(run_argv({"tiffset", "-s", "270", "Aperio Image Library v10.0.50 blank", made.string()}), 0);
  // The slide enters "in" under its .svs name only once its description is set.
  fs::rename(made, slide);
  pav::TMainSettings s = base("tif");
  s.svs_level = -1;
  const std::string log = run(s, {slide.string()});
  const fs::path tif = root / "out" / "blank.tif";
  ASSERT_TRUE(fs::exists(tif)) << log;
  // A BigTIFF starts "II" 43; the size is vips' reading of it.
  const std::string head = get_file(tif).substr(0, 4);
  // The plus sign is character 43, the BigTIFF version number; a classic TIFF has 42 there. The
  // length of 4 is given because the last byte is zero and would otherwise end the literal early.
  EXPECT_EQ(head, std::string("II+\0", 4));
  EXPECT_EQ(program_output({"vipsheader", "-f", "width", tif.string()}, root), "33000\n");
  EXPECT_TRUE(temp_leftovers().empty());
}

}  // namespace raster_routes_e2e_test
