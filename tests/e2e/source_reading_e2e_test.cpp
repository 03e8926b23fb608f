// Sources as a user meets them, each through the built pavengine8 and read back by an independent
// decoder: animated GIF transparency, cut-short files of every format the image core reads, old
// LZW TIFF, bilevel JPEG XR both ways, the loading page list on TIFF and GIF, deep and signed
// TIFF samples, BigTIFF, entities-only DXF, OpenDocument files and DjVu resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/tool_skip.h"

namespace source_reading_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;
using pav::test::run_argv;
using Bytes = std::string;

void le16(Bytes& b, unsigned v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); }
void le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }

// A little-endian one-strip TIFF of `w` x `h` with the tags given (tag, type, value) and the
// strip `data`; StripOffsets and StripByteCounts are added.
Bytes strip_tiff(int w, int h, std::vector<std::array<unsigned, 3>> tags, const Bytes& data) {
  tags.push_back({256, 3, unsigned(w)});
  tags.push_back({257, 3, unsigned(h)});
  tags.push_back({278, 3, unsigned(h)});
  tags.push_back({279, 4, unsigned(data.size())});
  tags.push_back({273, 4, 0});
  std::sort(tags.begin(), tags.end());
  const std::uint32_t data_at = 8 + 2 + 12 * std::uint32_t(tags.size()) + 4;
  Bytes b = "II";
  le16(b, 42), le32(b, 8), le16(b, unsigned(tags.size()));
  for (const auto& t : tags) {
    le16(b, t[0]), le16(b, t[1]), le32(b, 1);
    const std::uint32_t v = t[0] == 273 ? data_at : t[2];
    if (t[1] == 3) le16(b, v), le16(b, 0);
    else le32(b, v);
  }
  le32(b, 0);
  return b + data;
}

class SourceReading : public pav::test::EngineJobTest {
 protected:
  std::string run(const pav::TMainSettings& s, const std::vector<fs::path>& sources, int ms = 180000) {
    std::vector<std::string> list;
    for (const auto& p : sources) list.push_back(p.string());
    return run_job(s, list, ms);
  }
  std::string entry(const std::string& log, const fs::path& source) { return pav::test::log_entry(log, source.string()); }
  // ImageMagick's reading of a picture, with the file's orientation applied.
  std::string magick(const fs::path& f, const std::string& format) {
    return program_output({"convert", f.string(), "-auto-orient", "-format", format, "info:"}, root);
  }
  // Largest channel difference of two pictures as ImageMagick decodes them (alpha included).
  double max_difference(const std::string& a, const std::string& b) {
    const std::string r = program_output({"compare", "-metric", "PAE", a, b, "null:"}, root, true);
    const std::size_t open = r.find('(');
    return open == std::string::npos ? 1e9 : std::atof(r.c_str() + open + 1) * 255;
  }
  void need(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
      if (!have_program(t)) missing += std::string(missing.empty() ? "" : ", ") + t;
  }
  std::string missing;
};

// ---- animated GIF ----

TEST_F(SourceReading, AnimatedGifKeepsItsTransparency) {
  need({"convert"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  const fs::path pa = root / "pa.png", gif = root / "in" / "two.gif";
  ASSERT_EQ(run_argv({"convert", "-size", "20x20", "xc:none", "-fill", "red", "-draw", "rectangle 5,5 14,14",
                      pa.string()}),
            0);
  ASSERT_EQ(run_argv({"convert", pa.string(), pa.string(), "-set", "dispose", "none", "-loop", "0", gif.string()}), 0);
  const std::string log = run(job_settings("png"), {gif});
  std::vector<fs::path> pngs;
  for (const auto& e : fs::directory_iterator(root / "out")) pngs.push_back(e.path());
  ASSERT_FALSE(pngs.empty()) << log;
  for (const auto& p : pngs) {
    SCOPED_TRACE(p.filename().string());
    // Nothing was drawn at the corner: transparent; the square is opaque red.
    EXPECT_EQ(magick(p, "%[fx:p{0,0}.a] %[fx:p{10,10}.a] %[fx:p{10,10}.r]"), "0 1 1");
  }
}

// ---- cut-short files ----

struct CutFormat {
  const char* ext;
  std::vector<std::string> make;  // the maker's arguments: {in} the base picture, {out} the file
};

TEST_F(SourceReading, CutShortFilesFailWithTheReasonWhateverTheFormat) {
  need({"convert", "JxrEncApp", "cjxl", "avifenc", "heif-enc"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  const fs::path base = root / "base.png", base_bmp = root / "base.bmp";
  ASSERT_EQ(run_argv({"convert", "-size", "64x48", "plasma:", "-seed", "3", base.string()}), 0);
  ASSERT_EQ(run_argv({"convert", base.string(), "BMP3:" + base_bmp.string()}), 0);
  const CutFormat formats[] = {
      {"bmp", {"convert", "{in}", "BMP3:{out}"}},
      {"tga", {"convert", "{in}", "-compress", "none", "{out}"}},
      {"pcx", {"convert", "{in}", "{out}"}},
      {"dcx", {"convert", "{in}", "{in}", "{out}"}},
      {"gif", {"convert", "{in}", "{out}"}},
      {"png", {"convert", "{in}", "{out}"}},
      {"jpg", {"convert", "{in}", "-quality", "90", "{out}"}},
      {"tif", {"convert", "{in}", "-compress", "none", "{out}"}},
      {"tif", {"convert", "{in}", "-compress", "lzw", "{out}"}},
      {"psd", {"convert", "{in}", "{out}"}},
      {"ppm", {"convert", "{in}", "{out}"}},
      {"pgm", {"convert", "{in}", "{out}"}},
      {"pbm", {"convert", "{in}", "{out}"}},
      {"wbmp", {"convert", "{in}", "{out}"}},
      {"ico", {"convert", "{in}", "{out}"}},
      {"fits", {"convert", "{in}", "{out}"}},
      {"jp2", {"convert", "{in}", "{out}"}},
      {"webp", {"convert", "{in}", "-quality", "90", "{out}"}},
      {"jxr", {"JxrEncApp", "-i", "{bmp}", "-o", "{out}"}},
      {"jxl", {"cjxl", "--quiet", "{in}", "{out}"}},
      {"avif", {"avifenc", "--min", "10", "--max", "20", "{in}", "{out}"}},
      {"heic", {"heif-enc", "-q", "90", "{in}", "-o", "{out}"}},
  };
  // Where the files are cut: within the pixels near the start, the middle and the end.
  const double cuts[] = {0.3, 0.6, 0.97};
  std::vector<fs::path> sources;
  int n = 0;
  for (const CutFormat& f : formats) {
    const fs::path whole = root / ("whole" + std::to_string(n) + "." + f.ext);
    std::vector<std::string> argv;
    for (std::string a : f.make) {
      for (const auto& [key, value] : {std::pair{"{in}", base}, std::pair{"{bmp}", base_bmp}, std::pair{"{out}", whole}})
        if (const std::size_t at = a.find(key); at != std::string::npos) a.replace(at, std::string(key).size(), value.string());
      argv.push_back(a);
    }
    ASSERT_EQ(run_argv(argv), 0) << f.ext;
    const std::string bytes = get_file(whole);
    for (double c : cuts) {
      const fs::path cut = root / "in" / ("cut" + std::to_string(n) + "_" + std::to_string(int(c * 100)) + "." + f.ext);
      put_file(cut, bytes.substr(0, std::size_t(bytes.size() * c)));
      sources.push_back(cut);
    }
    ++n;
  }
  const std::string log = run(job_settings("png"), sources);
  for (const fs::path& src : sources) {
    SCOPED_TRACE(src.filename().string());
    const std::string e = entry(log, src);
    ASSERT_FALSE(e.empty()) << log;
    // Failed, the failing line saying why in parentheses, and nothing written.
    EXPECT_NE(e.find(" _fail"), std::string::npos) << e;
    EXPECT_EQ(e.find(" _done"), std::string::npos) << e;
    const std::size_t at = std::min(e.find("Error: "), e.find("...Fail"));
    ASSERT_NE(at, std::string::npos) << e;
    EXPECT_NE(e.substr(at, e.find('#', at) - at).find(" ("), std::string::npos) << e;
    EXPECT_FALSE(fs::exists(root / "out" / src.filename().replace_extension(".png"))) << e;
  }
}

// ---- TIFF codings and samples ----

// Old-style LZW (libtiff before 5.0): codes least significant bit first, the width growing when
// the table reaches 512, 1024 and 2048 entries. Literal codes only, a Clear every 1200, so the
// stream crosses each width change.
Bytes old_style_lzw(const Bytes& data) {
  Bytes out;
  std::uint64_t acc = 0;
  int have = 0;
  auto emit = [&](unsigned code, int width) {
    acc |= std::uint64_t(code) << have;
    have += width;
    while (have >= 8) out += char(acc & 0xFF), acc >>= 8, have -= 8;
  };
  int width = 9, next = 258, since = 0;
  emit(256, 9);
  for (unsigned char c : data) {
    if (since == 1200) emit(256, width), width = 9, next = 258, since = 0;
    emit(c, width);
    if (since > 0 && ++next < 4096 && (next == 512 || next == 1024 || next == 2048)) ++width;
    ++since;
  }
  emit(257, width);
  if (have > 0) out += char(acc & 0xFF);
  return out;
}

TEST_F(SourceReading, OldStyleLzwTiffReadsAsLibtiffReadsIt) {
  need({"convert", "compare"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  const int w = 60, h = 50;
  Bytes grey;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey += char((x * 4 + y * 3 + (x * y) % 7) & 0xFF);
  const fs::path tif = root / "in" / "old_lzw.tif";
  put_file(tif, strip_tiff(w, h, {{258, 3, 8}, {259, 3, 5}, {262, 3, 1}, {277, 3, 1}}, old_style_lzw(grey)));
  const std::string log = run(job_settings("png"), {tif});
  const fs::path png = root / "out" / "old_lzw.png";
  ASSERT_TRUE(fs::exists(png)) << log;
  EXPECT_EQ(max_difference("tif:" + tif.string(), png.string()), 0) << log;
  // Not a page of zeros: the decode follows the data.
  EXPECT_NE(magick(png, "%[fx:maxima]"), "0");
}

// Signed and deep samples by their definition (decoders differ on signed 32-bit: the signed range
// maps onto black to white as the 16-bit one does), grey rows of five values each.
TEST_F(SourceReading, SignedAndWideTiffSamplesSpanBlackToWhite) {
  need({"convert"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  Bytes s16, s32, u32, f32, f64;
  const int v16[] = {-32768, -16384, 0, 16384, 32767};
  for (int v : v16) {
    le16(s16, unsigned(v) & 0xFFFF);
    le32(s32, std::uint32_t(std::int64_t(v) * 65536));
    le32(u32, std::uint32_t((std::int64_t(v) + 32768) * 65536));
  }
  for (float f : {-0.5f, 0.0f, 0.5f, 1.0f, 3.0f}) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    le32(f32, w);
    const double d = f;
    std::uint64_t q;
    std::memcpy(&q, &d, 8);
    le32(f64, std::uint32_t(q)), le32(f64, std::uint32_t(q >> 32));
  }
  const struct {
    const char* name;
    unsigned bits, format;
    const Bytes& data;
    const char* want;  // the five greys of the 8-bit result
  } cases[] = {
      {"s16", 16, 2, s16, "0 64 128 191 255"}, {"s32", 32, 2, s32, "0 64 128 191 255"},
      {"u32", 32, 1, u32, "0 64 128 191 255"}, {"f32", 32, 3, f32, "0 0 128 255 255"},
      {"f64", 64, 3, f64, "0 0 128 255 255"},
  };
  std::vector<fs::path> sources;
  for (const auto& c : cases) {
    sources.push_back(root / "in" / (std::string(c.name) + ".tif"));
    put_file(sources.back(), strip_tiff(5, 1, {{258, 3, c.bits}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1}, {339, 3, c.format}},
                                        c.data));
  }
  const std::string log = run(job_settings("png"), sources);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path png = root / "out" / (std::string(c.name) + ".png");
    ASSERT_TRUE(fs::exists(png)) << log;
    const std::string f = "%[fx:int(255*p{0,0}.r+.5)] %[fx:int(255*p{1,0}.r+.5)] %[fx:int(255*p{2,0}.r+.5)] "
                          "%[fx:int(255*p{3,0}.r+.5)] %[fx:int(255*p{4,0}.r+.5)]";
    EXPECT_EQ(magick(png, f), c.want);
  }
}

// ---- BigTIFF ----

TEST_F(SourceReading, BigTiffIsReadAsATiffAtFullSize) {
  need({"convert", "vips", "identify"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  // A plain BigTIFF of two pages, and a tiled pyramid one (shaped like a slide, named .tif).
  const fs::path base = root / "base.png", plain = root / "in" / "plain.tif", pyramid = root / "in" / "pyramid.tif";
  ASSERT_EQ(run_argv({"convert", "-size", "300x200", "gradient:red-blue", base.string()}), 0);
  ASSERT_EQ(run_argv({"convert", base.string(), "-size", "300x200", "xc:lime", "TIFF64:" + plain.string()}), 0);
  ASSERT_EQ(run_argv({"vips", "tiffsave", base.string(), pyramid.string(), "--tile", "--pyramid", "--bigtiff",
                      "--tile-width", "64", "--tile-height", "64"}),
            0);
  ASSERT_EQ(get_file(plain).substr(0, 4), std::string("II+\0", 4));
  ASSERT_EQ(get_file(pyramid).substr(0, 4), std::string("II+\0", 4));
  pav::TMainSettings s = job_settings("tif");
  const std::string log = run(s, {plain, pyramid});
  for (const fs::path& src : {plain, pyramid}) {
    const std::string e = entry(log, src);
    EXPECT_NE(e.find(" _done"), std::string::npos) << e;
  }
  const fs::path out_plain = root / "out" / "plain.tif", out_pyramid = root / "out" / "pyramid.tif";
  ASSERT_TRUE(fs::exists(out_plain)) << log;
  EXPECT_EQ(program_output({"identify", "-format", "%wx%h ", out_plain.string()}, root), "300x200 300x200 ");
  EXPECT_LE(max_difference(plain.string() + "[0]", out_plain.string() + "[0]"), 1);
  EXPECT_EQ(magick(fs::path(out_plain.string() + "[1]"), "%[fx:p{5,5}.g]"), "1");
  ASSERT_TRUE(fs::exists(out_pyramid)) << log;
  EXPECT_EQ(program_output({"identify", "-format", "%wx%h\n", out_pyramid.string() + "[0]"}, root), "300x200\n");
  EXPECT_LE(max_difference(base.string(), out_pyramid.string() + "[0]"), 1);
}

// ---- JPEG XR ----

TEST_F(SourceReading, BilevelJpegXrExchangesWithJxrlib) {
  need({"convert", "JxrEncApp", "JxrDecApp"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  // Black on the left half, white on the right.
  const fs::path bw = root / "bw.tif", jxr = root / "in" / "bw.jxr", tif = root / "in" / "bw2.tif";
  ASSERT_EQ(run_argv({"convert", "-size", "32x16", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 15,15",
                      "-type", "bilevel", "-compress", "none", bw.string()}),
            0);
  ASSERT_EQ(run_argv({"JxrEncApp", "-i", bw.string(), "-o", jxr.string()}), 0);
  fs::copy_file(bw, tif);
  // jxrlib's file into PNG, and a bilevel TIFF into JPEG XR for jxrlib to decode.
  std::string log = run(job_settings("png"), {jxr});
  const fs::path png = root / "out" / "bw.png";
  ASSERT_TRUE(fs::exists(png)) << log;
  EXPECT_EQ(magick(png, "%[fx:p{3,3}.r] %[fx:p{28,3}.r]"), "0 1");
  log = run(job_settings("jxr"), {tif});
  const fs::path ours = root / "out" / "bw2.jxr", back = root / "back.tif";
  ASSERT_TRUE(fs::exists(ours)) << log;
  ASSERT_EQ(run_argv({"JxrDecApp", "-i", ours.string(), "-o", back.string()}), 0);
  EXPECT_EQ(magick(back, "%[fx:p{3,3}.r] %[fx:p{28,3}.r]"), "0 1");
}

// ---- the loading page list ----

TEST_F(SourceReading, LoadingPageListPicksTiffPagesAndGifFrames) {
  need({"convert", "identify"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  const fs::path tif = root / "in" / "three.tif", gif = root / "in" / "frames.gif";
  const std::vector<std::string> pages{"-size", "12x8", "xc:red", "xc:lime", "xc:blue"};
  std::vector<std::string> a{"convert"};
  a.insert(a.end(), pages.begin(), pages.end());
  a.push_back(tif.string());
  ASSERT_EQ(run_argv(a), 0);
  a.back() = gif.string();
  a.insert(a.end() - 1, {"-set", "dispose", "background", "-loop", "0"});
  ASSERT_EQ(run_argv(a), 0);
  pav::TMainSettings s = job_settings("tif");
  s.multipage_loading = 1;
  const struct {
    const char* list;
    const char* greens;  // the green of each page written
  } cases[] = {{"2", "1 "}, {"1,3", "0 0 "}, {"2-", "1 0 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    s.loading_pages = c.list;
    const std::string log = run(s, {tif, gif});
    for (const char* name : {"three.tif", "frames.tif"}) {
      SCOPED_TRACE(name);
      const fs::path out = root / "out" / name;
      ASSERT_TRUE(fs::exists(out)) << log;
      EXPECT_EQ(program_output({"convert", out.string(), "-format", "%[fx:p{4,4}.g] ", "info:"}, root), c.greens);
      fs::remove(out);
    }
  }
}

// ---- TGA grey with alpha ----

TEST_F(SourceReading, GreyAlphaTgaKeepsBothChannels) {
  need({"convert"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  // 2 x 2, top-left origin, 8 alpha bits; no tool writes this layout, so it is made byte by byte.
  auto tga = [](int type, const Bytes& data) {
    Bytes b = Bytes("\0\0", 2) + char(type) + Bytes(9, '\0');
    le16(b, 2), le16(b, 2);
    return b + "\x10\x28" + data;
  };
  const struct {
    const char* name;
    Bytes file;
    const char* want;  // grey,alpha of each pixel in reading order (alpha only where it is 0)
  } cases[] = {
      {"ga", tga(3, Bytes("\xff\xff\x80\x80\x40\x00\x00\xff", 8)), "255,255 128,128 0 0,255"},
      // Run-length coded: a run of two, then a raw packet of two.
      {"ga_rle", tga(11, Bytes("\x81\xc0\x80\x01\x40\x00\x00\xff", 8)), "192,128 192,128 0 0,255"},
  };
  std::vector<fs::path> sources;
  for (const auto& c : cases) {
    sources.push_back(root / "in" / (std::string(c.name) + ".tga"));
    put_file(sources.back(), c.file);
  }
  const std::string log = run(job_settings("png"), sources);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path png = root / "out" / (std::string(c.name) + ".png");
    ASSERT_TRUE(fs::exists(png)) << log;
    std::string f;
    for (const std::string p : {"p{0,0}", "p{1,0}", "p{0,1}", "p{1,1}"})
      f += std::string(f.empty() ? "" : " ") + (p == "p{0,1}" ? "" : "%[fx:int(255*" + p + ".r+.5)],") +
           "%[fx:int(255*" + p + ".a+.5)]";
    EXPECT_EQ(magick(png, f), c.want);
  }
}

// ---- drawings and documents ----

TEST_F(SourceReading, DxfOfOnlyAnEntitiesSectionIsDrawn) {
  need({"ezdxf", "convert"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  // A square of four lines, 100 units a side, as small exporters write it: no header, no tables.
  std::string dxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  const int pts[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 4; ++i)
    dxf += "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n" + std::to_string(pts[i][0]) + ".0\r\n 20\r\n" + std::to_string(pts[i][1]) +
           ".0\r\n 11\r\n" + std::to_string(pts[i + 1][0]) + ".0\r\n 21\r\n" + std::to_string(pts[i + 1][1]) + ".0\r\n";
  dxf += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  const fs::path src = root / "in" / "square.dxf";
  put_file(src, dxf);
  // ezdxf takes it as a drawing of four lines.
  const std::string audit = program_output({"/usr/bin/python3", "-c",
                                            "import ezdxf,sys;d=ezdxf.readfile(sys.argv[1]);"
                                            "print(len(d.modelspace().query('LINE')))",
                                            src.string()},
                                           root);
  ASSERT_EQ(audit, "4\n");
  const std::string log = run(job_settings("png"), {src});
  const fs::path png = root / "out" / "square.png";
  ASSERT_TRUE(fs::exists(png)) << log;
  EXPECT_NE(entry(log, src).find(" _done"), std::string::npos) << log;
  // Something dark was drawn on the page.
  EXPECT_NE(magick(png, "%[fx:minima<0.5]"), "0") << log;
  // The page has the square's shape.
  EXPECT_EQ(magick(png, "%[fx:abs(w-h)<=2]"), "1") << log;
}

TEST_F(SourceReading, OpenDocumentFilesGoThroughTheOfficeSuite) {
  need({"soffice", "pdftotext", "pdfinfo"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  // A text document and a spreadsheet made by LibreOffice from plain text.
  put_file(root / "letter.txt", "Quarterly figures travel well\n");
  put_file(root / "sheet.csv", "Region,Total\nNorthwest,4711\n");
  for (const char* f : {"letter.txt", "sheet.csv"}) {
    const std::string to = std::string(f).ends_with(".txt") ? "odt" : "ods";
    ASSERT_EQ(run_argv({"soffice", "-env:UserInstallation=file://" + (root / "lo").string(), "--headless",
                        "--convert-to", to, "--outdir", (root / "in").string(), (root / f).string()}),
              0);
  }
  const fs::path odt = root / "in" / "letter.odt", ods = root / "in" / "sheet.ods";
  ASSERT_TRUE(fs::exists(odt) && fs::exists(ods));
  const std::string log = run(job_settings("pdf"), {odt, ods}, 300000);
  for (const auto& [pdf, words] : {std::pair{root / "out" / "letter.pdf", "Quarterly figures travel well"},
                                   std::pair{root / "out" / "sheet.pdf", "Northwest"}}) {
    SCOPED_TRACE(pdf.filename().string());
    ASSERT_TRUE(fs::exists(pdf)) << log;
    // The document's own text on a full page, not the thumbnail the package carries.
    EXPECT_NE(program_output({"pdftotext", pdf.string(), "-"}, root).find(words), std::string::npos);
    const std::string info = program_output({"pdfinfo", pdf.string()}, root);
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_GT(std::atof(info.c_str() + at + 10), 400) << info.substr(at, 40);
  }
}

TEST_F(SourceReading, DjvuPagesKeepTheirResolution) {
  need({"convert", "c44", "identify"});
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing;
  const fs::path ppm = root / "page.ppm", djvu = root / "in" / "page.djvu";
  ASSERT_EQ(run_argv({"convert", "-size", "200x100", "xc:red", ppm.string()}), 0);
  ASSERT_EQ(run_argv({"c44", "-dpi", "100", ppm.string(), djvu.string()}), 0);
  const std::string log = run(job_settings("tif"), {djvu});
  const fs::path tif = root / "out" / "page.tif";
  ASSERT_TRUE(fs::exists(tif)) << log;
  EXPECT_EQ(program_output({"identify", "-units", "PixelsPerInch", "-format", "%x %y", tif.string()}, root), "100 100");
}

}  // namespace source_reading_e2e_test
