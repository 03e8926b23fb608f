// Archives as a user meets them: a comic-book archive and an OpenRaster file read through their
// members into a job's output, an ARJ source unpacked into its members, and hostile archives
// that try to write outside the job's folder. Every output is decoded by ImageMagick.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace archives_e2e_test {

namespace fs = std::filesystem;
using pav::testing::RunTool;

void picture(const fs::path& file, const std::vector<std::string>& spec) {
  std::vector<std::string> args{"convert"};
  args.insert(args.end(), spec.begin(), spec.end());
  args.insert(args.end(), {"-depth", "8"});
  args.push_back(file.string());
  fs::create_directories(file.parent_path());
  ASSERT_EQ(RunTool(args), 0) << file;
}

int tiff_pages(const fs::path& f) {
  const std::string out = pav::test::shell_output("identify " + pav::test::quoted(f) + " 2>/dev/null | wc -l");
  return std::atoi(out.c_str());
}

pav::TMainSettings job_settings(const fs::path& out_folder, const char* ext) {
  pav::TMainSettings s;
  s.SetDefault();
  s.dest_ext = ext;
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.save_places = {{"local", out_folder.string(), "", 2, 0}};
  return s;
}

TEST(Archives, MembersOfArchivesBecomeTheJobsPages) {
  if (!pav::testing::HaveMagick() || !pav::testing::HaveTool("bsdtar") || !pav::testing::HaveTool("arj"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, bsdtar and arj";
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_archives");
  const fs::path temp = pav::test::engine_sandbox(root);
  const fs::path m = root / "m", in = root / "in", out = root / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  picture(m / "a.jpg", {"-size", "64x48", "gradient:red-blue", "-quality", "95"});
  picture(m / "b.tif", {"-size", "40x30", "xc:red", "xc:lime", "xc:blue"});
  picture(m / "c.psd", {"-size", "50x20", "gradient:yellow-black"});
  ASSERT_EQ(RunTool({"bsdtar", "-c", "-f", (in / "comic.cbz").string(), "--format", "zip", "-C", m.string(), "a.jpg",
                     "b.tif", "c.psd"}),
            0);
  // OpenRaster: the merged image is the picture.
  picture(root / "ora/mergedimage.png", {"-size", "12x8", "gradient:white-green"});
  picture(root / "ora/data/layer000.png", {"-size", "12x8", "xc:red"});
  ASSERT_EQ(RunTool({"bsdtar", "-c", "-f", (in / "paint.ora").string(), "--format", "zip", "-C",
                     (root / "ora").string(), "mergedimage.png", "data/layer000.png"}),
            0);
  // ARJ through 7-Zip: its members are the job's entries.
  fs::create_directories(root / "arj");
  fs::copy_file(m / "b.tif", root / "arj/inside.tif");
  ASSERT_EQ(RunTool({"sh", "-c", "cd \"$0\" && arj a \"$1\" inside.tif", (root / "arj").string(),
                     (in / "pack.arj").string()}),
            0);

  pav::TMainSettings s = job_settings(out, "tif");
  const std::vector<std::string> sources{(in / "comic.cbz").string(), (in / "paint.ora").string(),
                                         (in / "pack.arj").string()};
  const std::string log = pav::test::run_engine_job(s, sources, temp, root / "job.log", 180000);
  EXPECT_NE(pav::test::log_entry(log, sources[0]).find(" _done"), std::string::npos) << log;

  const fs::path comic = out / "comic.tif";
  ASSERT_EQ(tiff_pages(comic), 5) << log;
  EXPECT_GT(pav::test::magick_metric("PSNR", comic.string() + "[0]", m / "a.jpg"), 45);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(pav::test::magick_metric("AE", comic.string() + "[" + std::to_string(p + 1) + "]",
                                       fs::path(m.string() + "/b.tif[" + std::to_string(p) + "]")),
              0);
  EXPECT_EQ(pav::test::magick_metric("AE", comic.string() + "[4]", fs::path(m.string() + "/c.psd[0]")), 0);
  EXPECT_EQ(pav::test::magick_metric("AE", (out / "paint.tif").string(), root / "ora/mergedimage.png"), 0) << log;
  EXPECT_EQ(pav::test::magick_metric("AE", (out / "inside.tif").string() + "[0]", fs::path(m.string() + "/b.tif[0]")),
            0)
      << log;
  // Nothing of the unpacking stays behind.
  for (const auto& e : fs::recursive_directory_iterator(root / "tmp"))
    EXPECT_FALSE(e.is_directory() && e.path().filename().string().rfind("qvp", 0) == 0) << e.path();
  fs::remove_all(root);
}

TEST(Archives, HostileArchivesWriteNothingOutsideTheirFolder) {
  if (!pav::testing::HaveMagick() || !pav::testing::HaveTool("bsdtar") || !pav::testing::HaveTool("/usr/bin/python3"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, bsdtar and python3";
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_archives_hostile");
  const fs::path temp = pav::test::engine_sandbox(root);
  const fs::path in = root / "in", out = root / "out", outside = root / "outside";
  for (const fs::path& d : {in, out, outside}) fs::create_directories(d);
  picture(root / "ok.png", {"-size", "6x4", "xc:blue"});
  // Names and kinds a careless unpacker would follow out of its folder, written by Python's
  // own archive modules (which store names as given).
  const std::string script = R"(
import sys, tarfile, zipfile, io
root, outside = sys.argv[1], sys.argv[2]
ok = open(root + '/ok.png', 'rb').read()
with zipfile.ZipFile(root + '/in/slip.cbz', 'w') as z:
    z.writestr('../../slip.png', ok)
    z.writestr('/tmp/pav_e2e_abs.png', ok)
    z.writestr('fine.png', ok)
with tarfile.open(root + '/in/links.tar', 'w') as t:
    def add(name, kind, target='', data=b''):
        i = tarfile.TarInfo(name); i.type = kind; i.linkname = target; i.size = len(data)
        t.addfile(i, io.BytesIO(data) if data else None)
    add('lnk', tarfile.SYMTYPE, outside)
    add('lnk/through.png', tarfile.REGTYPE, data=ok)
    add('hard.png', tarfile.LNKTYPE, '/etc/passwd')
    add('dev', tarfile.CHRTYPE)
)";
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", script, root.string(), outside.string()}), 0);
  pav::TMainSettings s = job_settings(out, "png");
  const std::vector<std::string> sources{(in / "slip.cbz").string(), (in / "links.tar").string()};
  const fs::path err = root / "err.txt";
  const std::string log = pav::test::run_engine_job(s, sources, temp, root / "job.log", 120000, err);
  EXPECT_NE(pav::test::log_entry(log, sources[0]).find(" _done"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root / "slip.png"));
  EXPECT_FALSE(fs::exists(root / "in/slip.png"));
  EXPECT_FALSE(fs::exists("/tmp/pav_e2e_abs.png"));
  EXPECT_EQ(pav::test::magick_metric("AE", (out / "slip.png").string(), root / "ok.png"), 0) << log;
  // The tar's one plain member, reached through what was a link in the archive, stays inside.
  EXPECT_EQ(pav::test::magick_metric("AE", (out / "through.png").string(), root / "ok.png"), 0) << log;
  EXPECT_FALSE(fs::exists(out / "hard.png"));
  for (const auto& e : fs::recursive_directory_iterator(root / "tmp"))
    EXPECT_FALSE(e.is_directory() && e.path().filename().string().rfind("qvp", 0) == 0) << e.path();
  fs::remove_all(root);
}


// A thumbnail cache: two JPEGs between random bytes give a two-page TIFF, each page as
// ImageMagick decodes its JPEG.
class Carved : public pav::test::EngineJobTest {};

TEST_F(Carved, ThumbnailCacheBecomesAPagePerPicture) {
  if (!pav::testing::HaveMagick()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  picture(root / "a.jpg", {"-size", "48x32", "gradient:red-blue", "-quality", "92"});
  picture(root / "b.jpg", {"-size", "20x30", "gradient:lime-black", "-quality", "92"});
  std::vector<std::uint8_t> db;
  std::uint32_t seed = 12345;
  auto junk = [&](int n) {
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      db.push_back(std::uint8_t(0x20 + (seed >> 16) % 0x50));  // never 00 or FF: no signature
    }
  };
  auto add = [&](const fs::path& f) {
    const auto b = pav::testing::ReadFile(f.string());
    db.insert(db.end(), b.begin(), b.end());
  };
  junk(500), add(root / "a.jpg"), junk(77), add(root / "b.jpg"), junk(33);
  pav::testing::WriteFile((root / "in" / "thumbs.db").string(), db);
  const std::string log = run_job(job_settings("tif"), {(root / "in" / "thumbs.db").string()});
  const fs::path tif = root / "out" / "thumbs.tif";
  ASSERT_TRUE(fs::exists(tif)) << log;
  EXPECT_EQ(tiff_pages(tif), 2);
  pav::testing::TempDir dir;
  pav::testing::ExpectSame(pav::testing::MagickRGBA(tif.string(), dir, 0),
                           pav::testing::MagickRGBA((root / "a.jpg").string(), dir), 0, "page 1");
  pav::testing::ExpectSame(pav::testing::MagickRGBA(tif.string(), dir, 1),
                           pav::testing::MagickRGBA((root / "b.jpg").string(), dir), 0, "page 2");
}


// The stored form of a Webshots picture behind its WWBB marker: the first 100 bytes scrambled
// with `key` (the "1111" form keeps the complement, the "0000" form too, as the format does).
std::vector<std::uint8_t> webshots_entry(const std::vector<std::uint8_t>& clear, std::uint8_t key, bool ones) {
  std::vector<std::uint8_t> b{'W', 'W', 'B', 'B'};
  for (int i = 0; i < 4; ++i) b.push_back(ones ? '1' : '0');
  std::vector<std::uint8_t> s = clear;
  for (int k = 0; k < 100; ++k) s[k] = std::uint8_t(~(clear[k] ^ clear[100 + k] ^ key));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}


// A Webshots collection, a strip file and a scanner container in one job: each becomes its pages in
// the output TIFF, every page as ImageMagick decodes the picture it came from.
TEST_F(Carved, PictureCollectionsBecomeTheirPages) {
  if (!pav::testing::HaveMagick()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  std::vector<std::uint8_t> bytes;
  std::uint32_t seed = 777;
  auto junk = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes.push_back(std::uint8_t(0x20 + (seed >> 16) % 0x50));
    }
  };
  auto add = [&](const std::vector<std::uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); };
  auto file = [&](const fs::path& f) { return pav::testing::ReadFile(f.string()); };
  auto flush = [&](const char* name) {
    pav::testing::WriteFile((root / "in" / name).string(), bytes);
    bytes.clear();
    return (root / "in" / name).string();
  };
  picture(root / "p1.jpg", {"-size", "60x40", "gradient:red-yellow", "-quality", "90"});
  picture(root / "p2.jpg", {"-size", "30x50", "gradient:blue-white", "-quality", "90"});
  picture(root / "p3.jpg", {"-size", "50x50", "gradient:black-lime", "-quality", "90"});
  junk(64), add(webshots_entry(file(root / "p1.jpg"), 0x5A, true)), junk(33);
  add(webshots_entry(file(root / "p2.jpg"), 0xC3, false)), junk(17), add(file(root / "p3.jpg")), junk(40);
  const std::string shots = flush("shots.wbc");

  // Strips of one width are stacked; the 600-wide picture is a page of its own.
  for (int i = 0; i < 3; ++i) {
    picture(root / ("w800_" + std::to_string(i) + ".jpg"),
            {"-size", "800x" + std::to_string(10 + i), "gradient:white-black", "-quality", "90"});
    junk(10), add(file(root / ("w800_" + std::to_string(i) + ".jpg")));
  }
  picture(root / "w600.jpg", {"-size", "600x20", "gradient:red-blue", "-quality", "90"});
  junk(10), add(file(root / "w600.jpg"));
  const std::string strips = flush("strips.xif");

  // The fax container: its header, junk, a TIFF, a CMP piece, the last TIFF ending the file.
  picture(root / "one.tif", {"-size", "64x32", "gradient:red-blue", "-compress", "lzw"});
  ASSERT_EQ(pav::testing::RunTool({"convert", "-size", "20x20", "xc:white", "-fill", "black", "-draw",
                                   "rectangle 2,2 9,9", "-monochrome", "-compress", "group4",
                                   (root / "two.tif").string()}),
            0);
  add({0x01, 0x00, 0x73, 0x6D, 0x73, 0x3A}), junk(300000), add({0x00}), add(file(root / "one.tif"));
  add({0x00, 0xFF, 0xFE, 0x00, 0x1F}), junk(300), add({0x00}), add(file(root / "two.tif"));
  const std::string fax = flush("fax.001");

  const std::string log = run_job(job_settings("tif"), {shots, strips, fax});
  pav::testing::TempDir dir;
  auto same = [&](const fs::path& tif, int page, const fs::path& picture_file) {
    pav::testing::ExpectSame(pav::testing::MagickRGBA(tif.string(), dir, page),
                             pav::testing::MagickRGBA(picture_file.string(), dir), 0,
                             tif.filename().string() + " page " + std::to_string(page));
  };
  const fs::path out = root / "out";
  // Webshots pages come in reverse file order, each key found from its own picture.
  ASSERT_EQ(tiff_pages(out / "shots.tif"), 3) << log;
  same(out / "shots.tif", 0, root / "p3.jpg");
  same(out / "shots.tif", 1, root / "p2.jpg");
  same(out / "shots.tif", 2, root / "p1.jpg");

  ASSERT_EQ(tiff_pages(out / "strips.tif"), 2) << log;
  same(out / "strips.tif", 0, root / "w600.jpg");
  const fs::path strip = root / "strip.png";
  ASSERT_EQ(pav::testing::RunTool({"convert", (root / "w800_0.jpg").string(), (root / "w800_1.jpg").string(),
                                   (root / "w800_2.jpg").string(), "-append", strip.string()}),
            0);
  same(out / "strips.tif", 1, strip);

  ASSERT_EQ(tiff_pages(out / "fax.tif"), 2) << log;
  same(out / "fax.tif", 0, root / "one.tif");
  same(out / "fax.tif", 1, root / "two.tif");
}

// A ".ppp" project is an archive whose images/ folder holds its pictures: each becomes a page.
TEST_F(Carved, ProjectArchiveGivesTheImagesOfItsFolder) {
  if (!pav::testing::HaveMagick() || !pav::testing::HaveTool("bsdtar")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, bsdtar";
  const fs::path m = root / "m";
  picture(m / "images" / "a.png", {"-size", "30x20", "gradient:red-blue"});
  picture(m / "images" / "b.png", {"-size", "12x40", "gradient:lime-black"});
  picture(m / "preview.png", {"-size", "8x8", "xc:yellow"});
  const fs::path ppp = root / "in" / "project.ppp";
  ASSERT_EQ(pav::testing::RunTool({"bsdtar", "-c", "-f", ppp.string(), "--format", "zip", "-C", m.string(),
                                   "images/a.png", "images/b.png", "preview.png"}),
            0);
  const std::string log = run_job(job_settings("tif"), {ppp.string()});
  const fs::path tif = root / "out" / "project.tif";
  ASSERT_EQ(tiff_pages(tif), 2) << log;
  pav::testing::TempDir dir;
  pav::testing::ExpectSame(pav::testing::MagickRGBA(tif.string(), dir, 0),
                           pav::testing::MagickRGBA((m / "images" / "a.png").string(), dir), 0, "page 1");
  pav::testing::ExpectSame(pav::testing::MagickRGBA(tif.string(), dir, 1),
                           pav::testing::MagickRGBA((m / "images" / "b.png").string(), dir), 0, "page 2");
}

// 20 MB of nothing but TIFF signatures behind a scanner header: the job fails in seconds, with
// no output, rather than trying millions of pieces.
TEST_F(Carved, ScannerFileOfFalseSignaturesFailsQuickly) {
  std::vector<std::uint8_t> bytes{0x01, 0x00, 0x73, 0x6D, 0x73, 0x3A};
  for (int i = 0; i < 4000000; ++i) bytes.insert(bytes.end(), {0x00, 0x49, 0x49, 0x2A, 0x00});
  const std::string file = (root / "in" / "many.001").string();
  pav::testing::WriteFile(file, bytes);
  const auto start = std::chrono::steady_clock::now();
  const std::string log = run_job(job_settings("tif"), {file}, 60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(pav::test::log_entry(log, file).find("_fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "many.tif"));
}

}  // namespace archives_e2e_test
