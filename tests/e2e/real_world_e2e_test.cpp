// Files as real-world programs write them, through the built pavengine8 to PNG, JPEG, TIFF and
// WebP: photos carrying the colour profiles Debian ships (and one libpng takes for sRGB) with
// every EXIF orientation, palette GIFs with a transparent entry, icons with masks, TIFFs of every
// compression and alpha kind, BMPs of every depth. Each output is read by ImageMagick, colour
// managed, and compared with ImageMagick's colour-managed, upright decode of the source; exiftool
// shows which profile each output embeds, which must be the source's own or none: the decode
// through that profile is what the comparison sees, so a profile on converted pixels (or none on
// unconverted ones) fails it. Sources and their decodes are made once (a cached fixture); each
// destination is one engine job over all of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/libpng_srgb_profile.h"
#include "tests/support/magick_checks.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace real_world_e2e_test {

namespace fs = std::filesystem;
using pav::test::argv_output;
using pav::test::run_argv;

constexpr const char* kSrgb = "/usr/share/color/icc/colord/sRGB.icc";

// The profiles a photo is made in: Debian's files, and HP's sRGB as libpng knows it (built on
// Ghostscript's sRGB profile, see libpng_srgb_profile.h).
struct Profile {
  const char* tag;
  const char* path;  // empty: the libpng sRGB profile made in the fixture
  bool grey, cmyk;
};
const Profile kProfiles[] = {
    {"srgb", kSrgb, false, false},
    {"adobe", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", false, false},
    {"prophoto", "/usr/share/color/icc/colord/ProPhotoRGB.icc", false, false},
    {"grey", "/usr/share/color/icc/ghostscript/sgray.icc", true, false},
    {"cmyk", "/usr/share/color/icc/ghostscript/default_cmyk.icc", false, true},
    {"hpsrgb", "", false, false},
};
const char* const kPhotoContainers[] = {"jpg", "png", "tif", "webp", "psd"};

// ImageMagick's operations that show a picture stored with EXIF orientation `o` upright.
std::vector<std::string> upright(int o) {
  switch (o) {
    case 2: return {"-flop"};
    case 3: return {"-rotate", "180"};
    case 4: return {"-flip"};
    case 5: return {"-transpose"};
    case 6: return {"-rotate", "90"};
    case 7: return {"-transverse"};
    case 8: return {"-rotate", "270"};
    default: return {};
  }
}

// One source of the table: its file name, the orientation its tags give, whether it has alpha
// and whether its pixels survive a lossless output exactly (palette pictures).
struct Row {
  std::string file;
  int orientation = 1;
  bool exact = false;
  std::string frame = "[0]";  // the picture ImageMagick decodes as the reference
};

// Sources the readers still refuse or misread, mended elsewhere: left out of the table here
// (old-style LZW, subsampled YCbCr and old-style JPEG TIFFs, 2-bit and RLE24 BMPs and cursors
// have rows of their own with those readers).
const std::set<std::string> kElsewhere = {};

bool sh(const std::vector<std::string>& argv) {
  if (run_argv(argv) == 0) return true;
  std::fprintf(stderr, "fixture step failed: %s ... %s\n", argv.front().c_str(), argv.back().c_str());
  return false;
}
// A command's standard output into a file (for the netpbm converters).
bool sh_to(const std::vector<std::string>& argv, const fs::path& out) {
  std::vector<std::string> a{"sh", "-c", "\"$@\" > \"$OUT\"", "sh"};
  a.insert(a.end(), argv.begin(), argv.end());
  setenv("OUT", out.c_str(), 1);
  const bool ok = run_argv(a) == 0;
  unsetenv("OUT");
  return ok;
}

// Puts tEXt chunks with the keywords "", "Two  spaces" and "Title" before the file's IEND.
bool add_text_chunks(const fs::path& png) {
  std::ifstream f(png, std::ios::binary);
  std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
  if (b.size() < 12) return false;
  std::vector<std::uint8_t> chunks;
  for (const std::string text : {std::string("\0value", 6), std::string("Two  spaces\0value", 18), std::string("Title\0kept", 10)}) {
    std::vector<std::uint8_t> c{'t', 'E', 'X', 't'};
    c.insert(c.end(), text.begin(), text.end());
    const std::uint32_t n = std::uint32_t(text.size()), crc = pav::test::crc32_of(c);
    for (int i = 3; i >= 0; --i) chunks.push_back(std::uint8_t(n >> (8 * i)));
    chunks.insert(chunks.end(), c.begin(), c.end());
    for (int i = 3; i >= 0; --i) chunks.push_back(std::uint8_t(crc >> (8 * i)));
  }
  b.insert(b.end() - 12, chunks.begin(), chunks.end());
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return true;
}

// Every source, as the fixture makes them: the rows in order.
std::vector<Row> make_sources(const fs::path& d, bool make) {
  std::vector<Row> rows;
  bool ok = true;
  auto add = [&](const std::string& file, const std::vector<std::string>& argv, int orientation = 1, bool exact = false) {
    rows.push_back({file, orientation, exact});
    if (make && ok) ok = sh(argv);
  };
  const fs::path photo = d / "photo.ppm", alpha = d / "alpha.png";
  if (make) {
    ok = sh({"convert", "-seed", "11", "-size", "96x64", "plasma:fractal", "-blur", "0x1", "-depth", "8", photo}) &&
         sh({"convert", photo, "(", "-size", "96x64", "gradient:white-gray10", ")", "-alpha", "off", "-compose",
             "copy_opacity", "-composite", "-depth", "8", "PNG32:" + alpha.string()});
    std::ifstream f("/usr/share/color/icc/ghostscript/srgb.icc", std::ios::binary);
    const std::vector<std::uint8_t> base{std::istreambuf_iterator<char>(f), {}};
    const auto hp = pav::test::libpng_known_srgb(base, pav::test::kHpSrgb);
    std::ofstream(d / "hpsrgb.icc", std::ios::binary).write(reinterpret_cast<const char*>(hp.data()), std::streamsize(hp.size()));
    ok = ok && !hp.empty();
  }
  // Photos: each profile in each container, the orientations 1 to 8 in turn (PSD keeps 1).
  int turn = 0;
  for (const Profile& p : kProfiles) {
    const std::string icc = *p.path ? p.path : (d / "hpsrgb.icc").string();
    const fs::path master = d / ("master_" + std::string(p.tag) + ".tif");
    if (make && ok) ok = sh({"convert", photo, "-profile", kSrgb, "-profile", icc, "-compress", "none", master});
    for (const char* c : kPhotoContainers) {
      const std::string ext = c;
      if ((p.cmyk && (ext == "png" || ext == "webp")) || (p.grey && ext == "webp")) continue;
      // EXIF orientation in JPEG and TIFF; ImageMagick's readers, like ours, leave PNG, WebP and
      // PSD pictures as stored, so those rows stay upright.
      const int o = ext == "jpg" || ext == "tif" ? turn++ % 8 + 1 : 1;
      const std::string file = std::string(p.tag) + "_" + ext + "_o" + std::to_string(o) + "." + ext;
      add(file, {"convert", master, "-quality", "95", d / file}, o);
      if (make && ok && o != 1)
        ok = sh({"exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=" + std::to_string(o), d / file});
    }
  }
  // A PNG whose text chunks have an empty keyword and one of two spaces (libpng refuses to write
  // either keyword): it converts like any other.
  rows.push_back({"png_badkeys.png", 1, true});
  if (make && ok) ok = sh({"convert", photo, "-strip", d / "png_badkeys.png"}) && add_text_chunks(d / "png_badkeys.png");
  // A one-layer PSD whose merged image carries the layer's alpha.
  // ImageMagick reads its merged image ([0]) matted where it is transparent; the layer ([1]) is
  // the picture with its straight colours, as the format defines the merged transparency.
  add("psd_alpha.psd", {"convert", alpha, d / "psd_alpha.psd"});
  rows.back().frame = "[1]";
  // Palette GIFs with a transparent entry: 255 colours and the transparent one (a full table),
  // and a photo reduced to 256 colours with a transparent corner.
  add("gif_full.gif", {"convert", "-size", "256x1", "gradient:red-blue", "-crop", "16x1", "-append", "+repage", "-scale",
                       "400%", "-transparent", "rgb(255,0,0)", d / "gif_full.gif"}, 1, true);
  add("gif_photo.gif", {"convert", alpha, "-channel", "A", "-threshold", "50%", "+channel", "-colors", "255",
                        d / "gif_photo.gif"}, 1, true);
  // Icons: 1-bit with its AND mask, 8-bit and 32-bit, by icoutils.
  const fs::path two = d / "icon2.png", pal = d / "icon8.png", full = d / "icon32.png";
  if (make && ok)
    ok = sh({"convert", "-size", "32x32", "xc:gray", "-fill", "black", "-draw", "rectangle 4,4 27,27", "-fill", "white",
             "-draw", "rectangle 10,10 21,21", "-transparent", "gray", "PNG32:" + two.string()}) &&
         sh({"convert", alpha, "-resize", "32x32!", "-channel", "A", "-threshold", "50%", "+channel", "-colors", "200",
             "PNG32:" + pal.string()}) &&
         sh({"convert", alpha, "-resize", "48x48!", "PNG32:" + full.string()});
  add("icon_1bit.ico", {"icotool", "-c", "-b", "1", "-o", d / "icon_1bit.ico", two}, 1, true);
  add("icon_8bit.ico", {"icotool", "-c", "-b", "8", "-o", d / "icon_8bit.ico", pal}, 1, true);
  add("icon_32bit.ico", {"icotool", "-c", "-b", "32", "-o", d / "icon_32bit.ico", full});
  // TIFFs: libtiff's codings of an RGB photo, ImageMagick's alpha kinds and other layouts.
  const fs::path plain = d / "plain.tif";
  if (make && ok) ok = sh({"convert", photo, "-compress", "none", plain});
  for (const std::vector<std::string>& c :
       {std::vector<std::string>{"none"}, {"lzw"}, {"lzw:2"}, {"zip"}, {"zip:2"}, {"packbits"}, {"jpeg", "-r", "16"}, {"jpeg:r", "-r", "16"},
        {"lzma"}, {"zstd"}, {"webp"}, {"zip", "-t", "-w", "16", "-l", "16"}, {"lzw", "-p", "separate"}}) {
    std::string name = "tiffcp_" + c[0];
    for (std::size_t i = 1; i < c.size(); ++i) name += c[i];
    for (char& ch : name)
      if (ch == ':' || ch == '-') ch = '_';
    std::vector<std::string> argv{"tiffcp", "-c"};
    argv.insert(argv.end(), c.begin(), c.end());
    argv.insert(argv.end(), {plain.string(), (d / (name + ".tif")).string()});
    add(name + ".tif", argv);
  }
  add("tiffcrop_lzw.tif", {"tiffcrop", "-c", "lzw", plain, d / "tiffcrop_lzw.tif"});
  for (const char* a : {"associated", "unassociated"}) {
    const std::string kind = a;
    add("rgba_" + kind + ".tif", {"convert", alpha, "-define", "tiff:alpha=" + kind, "-compress", "lzw", d / ("rgba_" + kind + ".tif")});
    add("greya_" + kind + ".tif",
        {"convert", alpha, "-colorspace", "Gray", "-define", "tiff:alpha=" + kind, "-compress", "zip", d / ("greya_" + kind + ".tif")});
  }
  add("magick_jpeg.tif", {"convert", photo, "-compress", "JPEG", "-quality", "95", d / "magick_jpeg.tif"});
  add("magick_16bit.tif", {"convert", photo, "-depth", "16", "-compress", "Zip", d / "magick_16bit.tif"});
  add("magick_grey.tif", {"convert", photo, "-colorspace", "Gray", "-compress", "LZW", d / "magick_grey.tif"});
  add("magick_palette.tif", {"convert", photo, "-colors", "64", "-type", "Palette", "-compress", "LZW", d / "magick_palette.tif"},
      1, true);
  add("magick_g4.tif", {"convert", photo, "-monochrome", "-compress", "Group4", d / "magick_g4.tif"}, 1, true);
  add("magick_fax.tif", {"convert", photo, "-monochrome", "-compress", "Fax", d / "magick_fax.tif"}, 1, true);
  // BMPs: ImageMagick's depths and RLE, netpbm's depths.
  add("bmp_1bit.bmp", {"convert", photo, "-monochrome", "BMP3:" + (d / "bmp_1bit.bmp").string()}, 1, true);
  add("bmp_4bit.bmp", {"convert", photo, "-colors", "16", "BMP3:" + (d / "bmp_4bit.bmp").string()}, 1, true);
  add("bmp_8bit.bmp", {"convert", photo, "-colors", "256", "BMP3:" + (d / "bmp_8bit.bmp").string()}, 1, true);
  add("bmp_rle8.bmp", {"convert", photo, "-colors", "256", "-compress", "RLE", "BMP3:" + (d / "bmp_rle8.bmp").string()}, 1, true);
  add("bmp_24bit.bmp", {"convert", photo, "BMP3:" + (d / "bmp_24bit.bmp").string()}, 1, true);
  add("bmp_565.bmp", {"convert", photo, "-define", "bmp:subtype=RGB565", "BMP:" + (d / "bmp_565.bmp").string()});
  add("bmp_32alpha.bmp", {"convert", alpha, "BMP:" + (d / "bmp_32alpha.bmp").string()}, 1, true);
  const fs::path q16 = d / "q16.ppm", q2 = d / "q2.ppm";
  if (make && ok)
    ok = sh({"convert", photo, "-colors", "16", q16}) && sh({"convert", photo, "-monochrome", "-type", "TrueColor", q2});
  for (const char* bpp : {"1", "4", "8", "24"}) {
    const std::string name = std::string("ppmtobmp_") + bpp + ".bmp";
    rows.push_back({name, 1, true});
    if (make && ok) ok = sh_to({"ppmtobmp", "-bpp", bpp, std::string(bpp) == "1" ? q2 : q16}, d / name);
  }
  rows.push_back({"ppmtobmp_os2.bmp", 1, true});
  if (make && ok) ok = sh_to({"ppmtobmp", "-os2", "-bpp", "24", photo}, d / "ppmtobmp_os2.bmp");

  std::erase_if(rows, [](const Row& r) { return kElsewhere.count(r.file) > 0; });
  if (!make) return rows;
  // ImageMagick's decode of each source: colour managed to sRGB, upright, transparent pixels
  // black (their colour means nothing).
  fs::create_directories(d / "ref");
  for (const Row& r : rows) {
    std::vector<std::string> argv{"convert", (d / r.file).string() + r.frame, "-profile", kSrgb, "-colorspace", "sRGB"};
    for (const auto& op : upright(r.orientation)) argv.push_back(op);
    for (const char* a : {"-alpha", "set", "-background", "black", "-alpha", "background", "-depth", "8", "-strip"}) argv.push_back(a);
    argv.push_back("PNG32:" + (d / "ref" / (fs::path(r.file).stem().string() + ".png")).string());
    if (ok) ok = sh(argv);
  }
  if (!ok) rows.clear();
  return rows;
}

// The ICC profile description exiftool reads in each file of `dir`, by file name ("" none).
std::map<std::string, std::string> profile_descriptions(const fs::path& dir) {
  std::map<std::string, std::string> out;
  const std::string json = argv_output({"exiftool", "-j", "-q", "-ICC_Profile:ProfileDescription", dir.string()});
  const auto all = nlohmann::json::parse(json, nullptr, false);
  if (!all.is_array()) return out;
  for (const auto& e : all) {
    const std::string file = fs::path(e.value("SourceFile", "")).filename().string();
    out[file] = e.contains("ProfileDescription") ? e["ProfileDescription"].get<std::string>() : "";
  }
  return out;
}

class RealWorldConformance : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    for (const char* t : {"convert", "exiftool", "tiffcp", "tiffcrop", "icotool", "ppmtobmp"})
      if (!pav::test::have_tool(t)) return;
    if (!fs::exists(kSrgb) || !fs::exists("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")) return;
    std::string recipe = "real-world sources v3";
    for (const Row& r : make_sources("/nonexistent", false)) recipe += ";" + r.file;
    dir_ = pav::test::cached_fixture_dir("real_world", recipe, [](const fs::path& d) { return !make_sources(d, true).empty(); });
    if (!dir_.empty()) rows_ = make_sources(dir_, false), source_profiles_ = profile_descriptions(dir_);
  }
  void SetUp() override {
    if (dir_.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, exiftool, libtiff tools, icoutils, netpbm, colord-data, icc-profiles-free";
    root_ = pav::test::unique_temp_dir("pav_e2e_real_world");
    temp_ = pav::test::engine_sandbox(root_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  static fs::path dir_;
  static std::vector<Row> rows_;
  static std::map<std::string, std::string> source_profiles_;
  fs::path root_, temp_;
};
fs::path RealWorldConformance::dir_;
std::vector<Row> RealWorldConformance::rows_;
std::map<std::string, std::string> RealWorldConformance::source_profiles_;

TEST_P(RealWorldConformance, EverySourceConvertsAsImageMagickReadsIt) {
  const std::string dest = GetParam();
  const bool lossy = dest == "jpg" || dest == "webp";
  pav::TMainSettings s = pav::test::local_job(dest, root_ / "out");
  s.jpg_quality = 95;
  s.webp_quality = 95;
  std::vector<fs::path> sources;
  for (const Row& r : rows_) sources.push_back(dir_ / r.file);
  const std::string log = pav::test::convert_into(s, sources, root_ / "out", temp_, root_ / "job.log", 600000);
  const auto profiles = profile_descriptions(root_ / "out");
  for (const Row& r : rows_) {
    const std::string stem = fs::path(r.file).stem().string();
    SCOPED_TRACE(r.file + " -> " + dest);
    const fs::path out = root_ / "out" / (stem + "." + dest);
    if (!fs::exists(out)) {
      ADD_FAILURE() << "no output: " << pav::test::log_entry(log, (dir_ / r.file).string());
      continue;
    }
    EXPECT_EQ(pav::test::log_entry(log, (dir_ / r.file).string()).find("Error on creating"), std::string::npos);
    // The output's profile is the source's own or none.
    const std::string have = profiles.count(out.filename().string()) ? profiles.at(out.filename().string()) : "?";
    if (!have.empty()) EXPECT_EQ(have, source_profiles_[r.file]) << "a profile that is not the source's";
    // Its colour-managed decode against the source's; JPEG has no alpha: the reference is laid
    // on white there, as the engine lays the picture.
    const fs::path ref = dir_ / "ref" / (stem + ".png");
    std::vector<std::string> argv{"convert", "(", out.string() + "[0]", "-profile", kSrgb, "-colorspace", "sRGB", "-alpha",
                                  "set", "-background", "black", "-alpha", "background", ")", "("};
    argv.push_back(ref.string());
    if (dest == "jpg") for (const char* a : {"-background", "white", "-flatten", "-alpha", "set"}) argv.push_back(a);
    argv.push_back(")");
    const bool exact = r.exact && !lossy;
    for (const char* a : {"-metric", exact ? "AE" : "PSNR", "-compare", "-format", "%[distortion]", "info:"}) argv.push_back(a);
    if (exact) argv.insert(argv.end() - 6, {"-fuzz", "1%"});
    const std::string said = argv_output(argv, true);
    if (said.empty()) {
      ADD_FAILURE() << "ImageMagick could not compare the output";
      continue;
    }
    const double v = said.rfind("inf", 0) == 0 ? 1e9 : std::atof(said.c_str());
    if (exact) EXPECT_EQ(v, 0) << "pixels that differ from ImageMagick's decode; " << said;
    // Lossy coders blur the hard edges of palette pictures (cwebp -q 95 gives 25 dB on them).
    else EXPECT_GE(v, !lossy ? 40.0 : r.exact ? 22.0 : 30.0) << "PSNR against ImageMagick's decode; exiftool: '" << have << "'; " << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RealWorldConformance, ::testing::Values("png", "jpg", "tif", "webp"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace real_world_e2e_test
