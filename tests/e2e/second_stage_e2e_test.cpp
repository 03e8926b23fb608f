// Outputs that need more than one page-by-page save, through the built pavengine8: pictures of a
// job joined into one WebP animation, the second-stage writers (QOI, animated PNG, pngquant's
// palette PNG, montages, one icon of many pages), the formats written through ImageMagick and
// netpbm, CMYK TIFF, alpha in PSD, JPEG XR and JPEG 2000, and WebP thumbnails. Every output is
// read by an independent tool.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace second_stage_e2e_test {

namespace fs = std::filesystem;

int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
// "srgb(255,0,0)" style colour of one pixel as ImageMagick decodes it.
std::string pixel(const fs::path& file, int x, int y) {
  return out_of("convert " + q(file) + " -alpha off -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                "}]' info:");
}
// The 8-bit red, green and blue of one pixel.
std::array<int, 3> rgb(const fs::path& file, int x, int y) {
  std::array<int, 3> v{-1, -1, -1};
  const std::string s = out_of("convert " + q(file) + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -depth 8 -format '%[fx:int(255*u.r+0.5)] %[fx:int(255*u.g+0.5)] %[fx:int(255*u.b+0.5)]' info:");
  std::sscanf(s.c_str(), "%d %d %d", &v[0], &v[1], &v[2]);
  return v;
}
// apngdis's account of an animated PNG, its frames written as f1.png ... into `folder`.
std::string apng_frames(const fs::path& file, const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(file, folder / "anim.png");
  return out_of("cd " + q(folder) + " && apngdis anim.png f 2>&1");
}
std::string dims(const fs::path& file) { return out_of("identify -format '%wx%h' " + q(file)); }
// GraphicsMagick's own decoders: another reader than ImageMagick's.
std::string gm_dims(const fs::path& file) {
  std::string s = out_of("gm identify -format '%wx%h' " + q(file));
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class SecondStage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "identify", "webpmux", "dwebp", "qoiconv", "apngdis", "icotool", "tiffinfo",
                          "sgitopnm", "ilbmtoppm", "gm", "JxrDecApp", "opj_decompress", "webpinfo"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    if (sh("/usr/bin/python3 -c 'import PIL'") != 0) {
      missing = "python3-pil";
      return;
    }
    root = pav::test::unique_temp_dir("pav_e2e_second_stage");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(in());
    // Three plain pictures, a picture whose left half is transparent over green, a photo-like
    // picture of many colours and a three-page TIFF of the plain ones. Made once per build.
    const char* recipe = "40x30 red lime blue; alpha 40x30 left clear over green; plasma 64x48 seed 3; gradient 64x48; pages.tif";
    const fs::path made = pav::test::cached_fixture_dir("second_stage", recipe, [](const fs::path& d) {
      bool ok = true;
      for (const char* c : {"red", "lime", "blue"})
        ok = ok && sh("convert -size 40x30 xc:" + std::string(c) + " -depth 8 -strip PNG24:" + (d / c).string() + ".png") == 0;
      ok = ok && sh("convert -size 40x30 xc:lime -alpha set -channel A -fx 'i<20?0:1' +channel "
                    "-fill red -draw 'rectangle 20,0 39,29' -depth 8 -strip PNG32:" + (d / "alpha.png").string()) == 0;
      ok = ok && sh("convert -size 64x48 -seed 3 plasma:fractal -depth 8 -strip PNG24:" + (d / "photo.png").string()) == 0;
      ok = ok && sh("convert -size 64x48 gradient:red-blue -depth 8 -strip PNG24:" + (d / "grad.png").string()) == 0;
      ok = ok && sh("convert " + q(d / "red.png") + " " + q(d / "lime.png") + " " + q(d / "blue.png") +
                    " -compress none " + q(d / "pages.tif")) == 0;
      return ok;
    });
    ASSERT_FALSE(made.empty()) << "ImageMagick could not make the pictures";
    for (const char* n : {"red.png", "lime.png", "blue.png", "alpha.png", "photo.png", "grad.png", "pages.tif"})
      fs::copy_file(made / n, in() / n);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty() && !std::getenv("PAV_KEEP_OUTPUT")) fs::remove_all(root, ec);
  }
  fs::path in() const { return root / "in"; }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  pav::TMainSettings job(const std::string& ext) { return pav::test::local_job(ext, root / "out"); }
  std::vector<fs::path> pictures() const { return {in() / "red.png", in() / "lime.png", in() / "blue.png"}; }
  // The job's log; no line may say a writer is missing from the build.
  std::string convert(pav::TMainSettings s, const std::vector<fs::path>& sources) {
    s.normalise_options();
    const std::string log = pav::test::convert_into(s, sources, root / "out", temp, root / "job.log", 120000);
    if (std::getenv("PAV_SHOW_LOG")) std::fprintf(stderr, "%s\n", log.c_str());
    EXPECT_EQ(log.find("in this build"), std::string::npos) << log;
    EXPECT_EQ(log.find("no writer for"), std::string::npos) << log;
    return log;
  }
  std::string missing;
  fs::path root, temp;
};

#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

TEST_F(SecondStage, PicturesOfAJobOrGroupJoinIntoWebPAnimationsInJobOrder) {
  NEEDS_TOOLS();
  auto s = job("webp");
  s.multipage_option = 2;
  s.webp_quality = 100;
  s.webp_delay = 25;
  std::string log = convert(s, pictures());
  ASSERT_TRUE(fs::exists(out("red.webp"))) << log;
  const std::string info = out_of("webpmux -info " + q(out("red.webp")));
  EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("250"), std::string::npos) << "each frame 250 ms: " << info;
  const char* colours[] = {"srgb(255,0,0)", "srgb(0,255,0)", "srgb(0,0,255)"};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const fs::path frame = root / ("frame" + std::to_string(n) + ".webp"), png = root / ("frame" + std::to_string(n) + ".png");
    ASSERT_EQ(sh("webpmux -get frame " + std::to_string(n) + " " + q(out("red.webp")) + " -o " + q(frame)), 0);
    ASSERT_EQ(sh("dwebp " + q(frame) + " -o " + q(png)), 0);
    EXPECT_EQ(pixel(png, 20, 15), colours[n - 1]);
  }
  // Groups of two: each group its own animation, the last group of one picture a still.
  s.multipage_option = 4;
  s.multipage_group = 2;
  log = convert(s, pictures());
  ASSERT_TRUE(fs::exists(out("red.webp"))) << log;
  ASSERT_TRUE(fs::exists(out("blue.webp"))) << log;
  EXPECT_NE(out_of("webpmux -info " + q(out("red.webp"))).find("Number of frames: 2"), std::string::npos);
  ASSERT_EQ(sh("dwebp " + q(out("blue.webp")) + " -o " + q(root / "blue.png")), 0);
  EXPECT_EQ(pixel(root / "blue.png", 20, 15), "srgb(0,0,255)");
}

TEST_F(SecondStage, SecondStageWritersMakeWholeFiles) {
  NEEDS_TOOLS();
  // QOI of a picture, read by the reference decoder.
  {
    const std::string log = convert(job("qoi"), {in() / "photo.png"});
    ASSERT_TRUE(fs::exists(out("photo.qoi"))) << log;
    ASSERT_EQ(sh("qoiconv " + q(out("photo.qoi")) + " " + q(root / "qoi.png")), 0);
    EXPECT_EQ(pav::test::magick_metric("AE", (root / "qoi.png").string(), in() / "photo.png"), 0);
  }
  // Every page of a TIFF a frame of one animated PNG, in page order.
  {
    auto s = job("apng");
    s.png_delay = 50;
    const std::string log = convert(s, {in() / "pages.tif"});
    ASSERT_TRUE(fs::exists(out("pages.apng"))) << log;
    const std::string said = apng_frames(out("pages.apng"), root / "frames");
    EXPECT_NE(said.find("frame 3 of 3"), std::string::npos) << said;
    EXPECT_EQ(pixel(root / "frames" / "f1.png", 5, 5), "srgb(255,0,0)");
    EXPECT_EQ(pixel(root / "frames" / "f3.png", 5, 5), "srgb(0,0,255)");
  }
  // The pictures of a job as the frames of one animated PNG.
  {
    auto s = job("apng");
    s.multipage_option = 2;
    const std::string log = convert(s, pictures());
    ASSERT_TRUE(fs::exists(out("red.apng"))) << log;
    const std::string said = apng_frames(out("red.apng"), root / "job_frames");
    EXPECT_NE(said.find("frame 3 of 3"), std::string::npos) << said;
    EXPECT_EQ(pixel(root / "job_frames" / "f2.png", 5, 5), "srgb(0,255,0)");
  }
  // An optimised PNG is pngquant's palette PNG.
  {
    auto s = job("png");
    s.png_optimized = true;
    const std::string log = convert(s, {in() / "grad.png"});
    ASSERT_TRUE(fs::exists(out("grad.png"))) << log;
    EXPECT_EQ(out_of("identify -format '%[png:IHDR.color-type-orig]' " + q(out("grad.png"))), "3");
    EXPECT_EQ(dims(out("grad.png")), "64x48");
    EXPECT_GT(pav::test::magick_metric("PSNR", out("grad.png").string(), in() / "grad.png"), 30);
  }
}

TEST_F(SecondStage, MontagesAndIconsHoldEveryPicture) {
  NEEDS_TOOLS();
  struct Row {
    int merge;
    const char* ext;
    const char* size;
    int x2, y2, x3, y3;  // a pixel of the second and of the third picture
  } rows[] = {
      {1, "png", "40x90", 20, 45, 20, 75},
      {2, "jpg", "120x30", 60, 15, 100, 15},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    auto s = job(r.ext);
    s.multipage_option = 2;
    s.merge_to_one = r.merge;
    s.jpg_quality = 95;
    const std::string log = convert(s, pictures());
    const fs::path f = out(std::string("red.") + r.ext);
    ASSERT_TRUE(fs::exists(f)) << log;
    EXPECT_EQ(dims(f), r.size);
    // JPEG moves the colours a little: each channel within 16 of the picture's.
    auto near = [&](int x, int y, std::array<int, 3> want) {
      const std::array<int, 3> got = rgb(f, x, y);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 16) << x << "," << y << " channel " << c;
    };
    near(5, 5, {255, 0, 0});
    near(r.x2, r.y2, {0, 255, 0});
    near(r.x3, r.y3, {0, 0, 255});
  }
  // One icon holding the three pictures.
  auto s = job("ico");
  s.multipage_option = 2;
  s.ico_create_multi_size = false;
  const std::string log = convert(s, pictures());
  ASSERT_TRUE(fs::exists(out("red.ico"))) << log;
  const std::string listed = out_of("icotool -l " + q(out("red.ico")));
  int images = 0;
  for (std::size_t at = 0; (at = listed.find("--icon", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, 3) << listed;
  ASSERT_EQ(sh("convert " + q(out("red.ico")) + "[2] " + q(root / "third.png")), 0);
  EXPECT_EQ(pixel(root / "third.png", 5, 5), "srgb(0,0,255)");
}

TEST_F(SecondStage, FormatsOfDebiansConvertersReadBackByOtherTools) {
  NEEDS_TOOLS();
  struct Row {
    const char* ext;
    std::string (*check)(const fs::path& file, const fs::path& work);  // the size an independent reader sees
  } rows[] = {
      {"dds", [](const fs::path& f, const fs::path&) { return dims(f); }},
      {"fits", [](const fs::path& f, const fs::path&) { return out_of("identify -format '%wx%h' " + q(f) + "[0]"); }},
      {"xpm", [](const fs::path& f, const fs::path&) { return dims(f); }},
      {"xbm", [](const fs::path& f, const fs::path&) { return dims(f); }},
      {"sgi", [](const fs::path& f, const fs::path& w) {
         return sh("sgitopnm " + q(f) + " > " + q(w / "sgi.ppm")) == 0 ? dims(w / "sgi.ppm") : std::string("sgitopnm failed");
       }},
      {"mtv", [](const fs::path& f, const fs::path&) { return gm_dims(f); }},
      {"cin", [](const fs::path& f, const fs::path&) { return gm_dims(f); }},
      {"iff", [](const fs::path& f, const fs::path& w) {
         return sh("ilbmtoppm " + q(f) + " > " + q(w / "iff.ppm")) == 0 ? dims(w / "iff.ppm") : std::string("ilbmtoppm failed");
       }},
      {"rad", [](const fs::path& f, const fs::path&) {
         const std::string head = pav::test::file_bytes(f).substr(0, 200);
         return head.rfind("#?RADIANCE", 0) == 0 && head.find("-Y 48 +X 64") != std::string::npos ? "64x48" : head;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    const std::string log = convert(job(r.ext), {in() / "photo.png"});
    const fs::path f = out(std::string("photo.") + r.ext);
    ASSERT_TRUE(fs::exists(f)) << log;
    EXPECT_NE(log.find("_done"), std::string::npos) << log;
    EXPECT_EQ(r.check(f, root), "64x48");
  }
  // The fax is raw Group 3 data as ImageMagick's fax coder writes it, no TIFF around it.
  {
    const std::string log = convert(job("fax"), {in() / "photo.png"});
    ASSERT_TRUE(fs::exists(out("photo.fax"))) << log;
    EXPECT_NE(log.find("_done"), std::string::npos) << log;
    const std::string head = pav::test::file_bytes(out("photo.fax")).substr(0, 4);
    EXPECT_TRUE(head != std::string("II*\0", 4) && head != std::string("MM\0*", 4)) << "a TIFF, not a fax";
    EXPECT_EQ(out_of("identify -format '%m %C %h' " + q(out("photo.fax"))), "FAX Fax 48");
  }
  // A type no Debian program writes fails with that reason, and leaves no file.
  const std::string log = convert(job("hru"), {in() / "photo.png"});
  EXPECT_NE(log.find("cannot be written on Linux: no Debian program writes them"), std::string::npos) << log;
  EXPECT_NE(log.find("_fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(out("photo.hru")));
}

TEST_F(SecondStage, CmykTiffHoldsInks) {
  NEEDS_TOOLS();
  auto s = job("tif");
  s.tif_cmyk = true;
  for (int compr : {0, 7, 6}) {  // none, LZW, JPEG
    SCOPED_TRACE(compr);
    s.tif_compr = compr;
    const std::string log = convert(s, {in() / "red.png"});
    ASSERT_TRUE(fs::exists(out("red.tif"))) << log;
    const std::string info = out_of("tiffinfo " + q(out("red.tif")));
    EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: separated"), std::string::npos) << info;
    // Red is magenta and yellow ink.
    int ink[4] = {-1, -1, -1, -1};
    std::sscanf(out_of("convert " + q(out("red.tif")) + " -crop 1x1+3+3 +repage -format "
                       "'%[fx:int(255*u.r+.5)] %[fx:int(255*u.g+.5)] %[fx:int(255*u.b+.5)] %[fx:int(255*u.k+.5)]' info:")
                    .c_str(),
                "%d %d %d %d", &ink[0], &ink[1], &ink[2], &ink[3]);
    const int want[4] = {0, 255, 255, 0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ink[k], want[k], 8) << "ink " << k;
  }
}

TEST_F(SecondStage, AlphaIsKeptWhereTheFormatHoldsItAndFlattenedOnWhiteWhereNot) {
  NEEDS_TOOLS();
  // Each output decoded by an independent decoder into a PNG or TIFF that ImageMagick reads.
  struct Row {
    const char* ext;
    bool holds_alpha;
    std::string (*decode)(const fs::path& file, const fs::path& work);
  } rows[] = {
      {"psd", true, [](const fs::path& f, const fs::path& w) {
         sh("/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' " + q(f) +
            " " + q(w / "psd.png"));
         return (w / "psd.png").string();
       }},
      {"jxr", true, [](const fs::path& f, const fs::path& w) {
         sh("JxrDecApp -i " + q(f) + " -o " + q(w / "jxr.tif"));
         return (w / "jxr.tif").string();
       }},
      {"jp2", true, [](const fs::path& f, const fs::path& w) {
         sh("opj_decompress -i " + q(f) + " -o " + q(w / "jp2.png"));
         return (w / "jp2.png").string();
       }},
      {"jpg", false, [](const fs::path& f, const fs::path&) { return f.string(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    auto s = job(r.ext);
    s.copy_alpha = true;
    s.jpg_quality = 95;
    const std::string log = convert(s, {in() / "alpha.png"});
    const fs::path f = out(std::string("alpha.") + r.ext);
    ASSERT_TRUE(fs::exists(f)) << log;
    const std::string a = q(r.decode(f, root));
    // The transparent half: clear where the format holds alpha, white where it cannot; never
    // the green stored under it.
    const std::string clear = out_of("convert " + a + " -crop 1x1+5+5 +repage -format "
                                     "'%[fx:u.a<0.05?1:0] %[fx:u.r>0.9&&u.g>0.9&&u.b>0.9?1:0]' info:");
    EXPECT_EQ(clear, r.holds_alpha ? "1 0" : "0 1") << "clear, white at 5,5";
    const std::string opaque = out_of("convert " + a + " -crop 1x1+30+5 +repage -format "
                                      "'%[fx:u.a>0.95?1:0]%[fx:u.r>0.9&&u.g<0.1?1:0]' info:");
    EXPECT_EQ(opaque, "11") << "opaque red at 30,5";
  }
}

TEST_F(SecondStage, WebPThumbnailsAreWritten) {
  NEEDS_TOOLS();
  auto s = job("png");
  s.create_thumb_arr[0] = true;
  s.thumb_folder_arr[0] = (root / "thumbs").string();
  s.thumb_mask_arr[0] = "<filename>_t";
  s.thumb_ext_arr[0] = "webp";
  s.thumb_width_arr[0] = 16;
  s.thumb_height_arr[0] = 16;
  s.thumb_resize_type_arr[0] = 3;  // fit into the box
  s.thumb_jpg_q_arr[0] = 90;
  const std::string log = convert(s, {in() / "red.png"});
  const fs::path t = root / "thumbs" / "red_t.webp";
  ASSERT_TRUE(fs::exists(t)) << log;
  ASSERT_EQ(sh("webpinfo " + q(t)), 0);
  ASSERT_EQ(sh("dwebp " + q(t) + " -o " + q(root / "thumb.png")), 0);
  EXPECT_EQ(dims(root / "thumb.png"), "16x12");
  const std::array<int, 3> c = rgb(root / "thumb.png", 8, 6);
  EXPECT_GE(c[0], 245);
  EXPECT_LE(c[1] + c[2], 10);
}

}  // namespace second_stage_e2e_test
