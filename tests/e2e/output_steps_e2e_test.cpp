// The finishing of outputs as a user meets it: jobs through the built pavengine8 whose results
// are read by independent tools: a file a page for PostScript and plotter outputs (Ghostscript,
// hp2xx), whole shapefile sets (ogrinfo), glTF with its buffer (assimp), SVGZ (gzip, librsvg),
// PDF document information and PDF/A (pdfinfo, exiftool, qpdf), turned JPEG pages, alpha and
// depth kept by palette PNG, portable maps and PCX (ImageMagick), the PNGs of a batch's last
// files, coded on the cores the others leave (pngcheck, ImageMagick), and the mode of new files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "platform/sysinfo.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"
#include "tests/support/run_argv.h"
#include "tests/support/tool_skip.h"

namespace output_steps_e2e_test {

namespace fs = std::filesystem;
using pav::test::argv_output;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::put_file;
using pav::test::run_argv;

// The widths of the rectangles of the 3-page fixture, 60 pixels high.
constexpr int kWidths[3] = {20, 50, 90};

class OutputSteps : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    for (const char* t : {"convert", "gs", "pdfinfo", "qpdf", "exiftool", "hp2xx", "ogrinfo", "assimp", "rsvg-convert",
                          "gzip", "potrace", "python3"})
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
    EngineJobTest::SetUp();
  }
  std::string in(const std::string& name) const { return (root / "in" / name).string(); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // ImageMagick's convert with these arguments; true when it succeeded.
  bool magick(std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    return run_argv(args) == 0;
  }
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return run_job(s, sources, 240000);
  }
  // The results with this extension, in name order.
  std::vector<fs::path> outputs(const std::string& ext) const {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(root / "out"))
      if (e.path().extension() == ext) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }
  // A 3-page TIFF: a black rectangle on white, 60 pixels high and 20, 50 and 90 wide, so every
  // page's output shows which page it holds by its shape alone (tracers crop to the drawing).
  std::string three_pages() {
    const std::string tif = in("pages.tif");
    std::vector<std::string> a{"-density", "100", "-units", "PixelsPerInch"};
    for (int w : kWidths)
      a.insert(a.end(), {"(", "-size", "160x100", "xc:white", "-fill", "black", "-draw",
                         "rectangle 10,20 " + std::to_string(10 + w - 1) + ",79", ")"});
    a.insert(a.end(), {"-type", "TrueColor", "-compress", "lzw", tif});
    EXPECT_TRUE(magick(a));
    return tif;
  }
  // The colour ImageMagick gives one pixel of a picture.
  std::string pixel(const std::string& file, int x, int y) {
    return argv_output({"convert", file, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]",
                        "info:"});
  }
};

// A palette PNG written byte by byte (no imaging library decides its form): `depth` bits an
// index, the palette as "r,g,b;r,g,b...", the tRNS alphas as "a,a,..." (empty: none) and the
// rows' indices as "i,i,...;i,i,...".
bool palette_png(const std::string& file, int depth, const std::string& palette, const std::string& alphas,
                 const std::string& rows) {
  static const char* kScript =
      "import sys, zlib, struct\n"
      "f, depth, pal, trns, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]\n"
      "rows = [[int(v) for v in r.split(',')] for r in rows.split(';')]\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "def packed(r):\n"
      "    bits = ''.join(format(v, '0%db' % depth) for v in r)\n"
      "    bits += '0' * (-len(bits) % 8)\n"
      "    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))\n"
      "data = b''.join(b'\\0' + packed(r) for r in rows)\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', len(rows[0]), len(rows), depth, 3, 0, 0, 0))\n"
      "png += chunk(b'PLTE', bytes(int(v) for c in pal.split(';') for v in c.split(',')))\n"
      "if trns: png += chunk(b'tRNS', bytes(int(v) for v in trns.split(',')))\n"
      "png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')\n"
      "open(f, 'wb').write(png)\n";
  return run_argv({"python3", "-c", kScript, file, std::to_string(depth), palette, alphas, rows}) == 0;
}

// The largest difference of red, green and blue between two "srgb(r,g,b)" colours; 999 when
// either is no such colour.
int colour_distance(const std::string& a, const std::string& b) {
  int x[3], y[3];
  if (std::sscanf(a.c_str(), "srgb(%d,%d,%d)", &x[0], &x[1], &x[2]) != 3 ||
      std::sscanf(b.c_str(), "srgb(%d,%d,%d)", &y[0], &y[1], &y[2]) != 3)
    return 999;
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(x[i] - y[i]));
  return d;
}

// Which of the three pages' rectangles the picture shows, by the width to height of its dark
// part; -1 for none of them.
int page_shown(const std::string& png) {
  const std::string size =
      argv_output({"convert", png, "-negate", "-threshold", "50%", "-trim", "-format", "%w %h", "info:"});
  const double w = std::atof(size.c_str()), h = std::atof(size.substr(size.find(' ') + 1).c_str());
  if (!(w > 1 && h > 1)) return -1;
  for (int i = 0; i < 3; ++i)
    if (std::abs(w / h - kWidths[i] / 60.0) < 0.08) return i;
  return -1;
}

TEST_F(OutputSteps, MultiPageRasterToPostScriptGivesAFileAPage) {
  const std::string tif = three_pages();
  for (const char* ext : {"eps", "epi"}) {
    SCOPED_TRACE(ext);
    auto s = job_settings(ext);
    s.pdf_paper = 12;
    const std::string log = run(s, {tif});
    const std::vector<fs::path> files = outputs(std::string(".") + ext);
    ASSERT_EQ(files.size(), 3u) << log;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(get_file(files[i]).substr(0, 23), "%!PS-Adobe-3.0 EPSF-3.0") << files[i];
      // Ghostscript renders each file; each shows its own page.
      const std::string png = (root / ("page" + std::to_string(i) + ".png")).string();
      ASSERT_EQ(run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r100", "-sDEVICE=png16m",
                          "-o", png, files[i].string()}),
                0)
          << files[i];
      EXPECT_EQ(page_shown(png), int(i)) << files[i];
    }
  }
}

TEST_F(OutputSteps, MultiPageRasterToPlotterGivesAFileAPage) {
  const std::string tif = three_pages();
  for (const char* ext : {"plt", "hpg"}) {
    SCOPED_TRACE(ext);
    const std::string log = run(job_settings(ext), {tif});
    const std::vector<fs::path> files = outputs(std::string(".") + ext);
    ASSERT_EQ(files.size(), 3u) << log;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // hp2xx draws each plot; each shows its own page's rectangle.
      const std::string png = (root / ("plot" + std::to_string(i) + ".png")).string();
      const std::string pbm = (root / ("plot" + std::to_string(i) + ".pbm")).string();
      ASSERT_EQ(run_argv({"hp2xx", "-q", "-m", "pbm", "-d", "100", "-f", pbm, files[i].string()}), 0) << files[i];
      ASSERT_TRUE(magick({pbm, png}));
      EXPECT_EQ(page_shown(png), int(i)) << files[i];
    }
  }
}

TEST_F(OutputSteps, RasterToShapefileWritesTheWholeSet) {
  ASSERT_TRUE(magick({"-size", "120x80", "xc:white", "-fill", "black", "-draw", "rectangle 20,20 70,60", "-type",
                      "TrueColor", in("rect.png")}));
  const std::string log = run(job_settings("shp"), {in("rect.png")});
  for (const char* part : {"rect.shp", "rect.shx", "rect.dbf"}) EXPECT_TRUE(fs::exists(out(part))) << part << "\n" << log;
  const std::string info = argv_output({"ogrinfo", "-ro", "-al", "-so", out("rect.shp").string()}, true);
  EXPECT_EQ(info.find("Unable to open"), std::string::npos) << info;
  const std::size_t at = info.find("Feature Count: ");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_GT(std::atoi(info.c_str() + at + 15), 0) << info;
}

TEST_F(OutputSteps, GltfOutputHasItsBufferBesideItUnderItsName) {
  // A tetrahedron as ASCII STL.
  std::string stl = "solid t\n";
  const char* faces[4][3] = {{"0 0 0", "10 0 0", "0 10 0"}, {"0 0 0", "0 10 0", "0 0 10"},
                             {"0 0 0", "0 0 10", "10 0 0"}, {"10 0 0", "0 0 10", "0 10 0"}};
  for (const auto& f : faces) {
    stl += "facet normal 0 0 0\nouter loop\n";
    for (const char* v : f) stl += std::string("vertex ") + v + "\n";
    stl += "endloop\nendfacet\n";
  }
  // A name with a blank, which the model names its buffer by.
  put_file(in("my tetra.stl"), stl + "endsolid t\n");
  const std::string log = run(job_settings("gltf"), {in("my tetra.stl")});
  ASSERT_TRUE(fs::exists(out("my tetra.gltf"))) << log;
  EXPECT_TRUE(fs::exists(out("my tetra.bin"))) << log;
  const std::string model = get_file(out("my tetra.gltf"));
  EXPECT_NE(model.find("\"my tetra.bin\""), std::string::npos) << model;
  EXPECT_EQ(model.find("qvp"), std::string::npos) << model;
  // assimp loads the model with its buffer from the output folder alone.
  const std::string info = argv_output({"assimp", "info", out("my tetra.gltf").string()}, true);
  EXPECT_NE(info.find("Vertices:"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(root / "out")) left.push_back(e.path().filename());
  EXPECT_EQ(left.size(), 2u);
}

TEST_F(OutputSteps, SvgzOutputIsGzipCompressed) {
  ASSERT_TRUE(magick({"-size", "90x60", "xc:white", "-fill", "black", "-draw", "circle 45,30 60,45", "-type", "TrueColor",
                      in("dot.png")}));
  auto s = job_settings("svgz");
  const std::string log = run(s, {in("dot.png")});
  ASSERT_TRUE(fs::exists(out("dot.svgz"))) << log;
  EXPECT_FALSE(fs::exists(out("dot.svg")));
  EXPECT_EQ(run_argv({"gzip", "-t", out("dot.svgz").string()}), 0);
  const std::string png = (root / "dot.png").string();
  ASSERT_EQ(run_argv({"rsvg-convert", "-o", png, out("dot.svgz").string()}), 0);
  EXPECT_EQ(argv_output({"identify", "-format", "%w %h", png}), "90 60");
}

TEST_F(OutputSteps, PdfCarriesTheJobsDocumentInformation) {
  ASSERT_TRUE(magick({"-size", "60x40", "xc:red", in("red.png")}));
  auto s = job_settings("pdf");
  s.set_exif_title = s.set_exif_author = s.set_exif_subject = s.set_exif_keywords = true;
  s.exif_title = "Été (draft) \\ one";
  s.exif_author = "Ann Author";
  s.exif_subject = "Red things";
  s.exif_keywords = "red, square";
  // Plain, and as PDF/A: the information goes into both.
  for (const bool pdf_a : {false, true}) {
    SCOPED_TRACE(pdf_a);
    s.create_pdf_a = pdf_a;
    const std::string log = run(s, {in("red.png")});
    ASSERT_TRUE(fs::exists(out("red.pdf"))) << log;
    const std::string info = argv_output({"pdfinfo", out("red.pdf").string()});
    for (const char* line : {"Title:           Été (draft) \\ one", "Author:          Ann Author",
                             "Subject:         Red things", "Keywords:        red, square"})
      EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_TRUE(run_argv({"qpdf", "--check", out("red.pdf").string()}) == 0 || pdf_a);
  }
}

TEST_F(OutputSteps, PdfAHasItsIdentificationAndAnOutputIntent) {
  ASSERT_TRUE(magick({"-size", "60x40", "gradient:red-blue", "-depth", "8", in("grad.png")}));
  auto s = job_settings("pdf");
  s.create_pdf_a = true;
  s.pdf_compression = 0;  // lossless, so the page gives back the picture's pixels
  s.pdf_paper = 12;
  // Passwords are not applied to a PDF/A file, which may not be encrypted.
  s.pdf_set_user_password = true;
  s.pdf_user_password = "secret";
  const std::string log = run(s, {in("grad.png")});
  ASSERT_TRUE(fs::exists(out("grad.pdf"))) << log;
  const std::string pdf = out("grad.pdf").string();
  const std::string id = argv_output({"exiftool", "-XMP-pdfaid:all", pdf});
  EXPECT_NE(id.find("Part                            : 2"), std::string::npos) << id;
  EXPECT_NE(id.find("Conformance                     : B"), std::string::npos) << id;
  // The catalog names an sRGB output intent with its profile.
  const std::string trailer = argv_output({"qpdf", "--show-object=trailer", pdf});
  const std::size_t root_at = trailer.find("/Root ");
  ASSERT_NE(root_at, std::string::npos) << trailer;
  const std::string catalog =
      argv_output({"qpdf", "--show-object=" + std::to_string(std::atoi(trailer.c_str() + root_at + 6)), pdf});
  EXPECT_NE(catalog.find("/OutputIntents"), std::string::npos) << catalog;
  EXPECT_EQ(argv_output({"qpdf", "--show-encryption", pdf}).find("File is not encrypted"), 0u);
  // Rendered at the picture's resolution, it is still the gradient.
  const std::string png = (root / "grad_back.png").string();
  ASSERT_EQ(run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sDEVICE=png16m", "-o", png, pdf}), 0);
  // (The page's size in whole points scales it a little.)
  for (const auto [x, y] : {std::pair{30, 3}, std::pair{30, 20}, std::pair{30, 36}})
    EXPECT_LE(colour_distance(pixel(png, x, y), pixel(in("grad.png"), x, y)), 24) << x << "," << y;
}

TEST_F(OutputSteps, TurnedJpegIsUprightOnItsPdfPage) {
  // Stored 60 x 40, red left and blue right, to be shown turned a quarter clockwise: 40 x 60,
  // red on top.
  const std::string jpg = in("turned.jpg");
  ASSERT_TRUE(magick({"-size", "30x40", "xc:red", "-size", "30x40", "xc:blue", "+append", "-quality", "95", jpg}));
  ASSERT_EQ(run_argv({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", jpg}), 0);
  auto s = job_settings("pdf");
  s.pdf_paper = 12;
  const std::string log = run(s, {jpg});
  ASSERT_TRUE(fs::exists(out("turned.pdf"))) << log;
  // The page at the picture's resolution gives back its pixels.
  const std::string png = (root / "page.png").string();
  ASSERT_EQ(run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sDEVICE=png16m", "-o", png,
                      out("turned.pdf").string()}),
            0);
  const std::string size = argv_output({"identify", "-format", "%w %h", png});
  const int w = std::atoi(size.c_str()), h = std::atoi(size.substr(size.find(' ') + 1).c_str());
  EXPECT_NEAR(w, 40, 2) << size << "\n" << log;
  EXPECT_NEAR(h, 60, 2) << size;
  EXPECT_EQ(pixel(png, w / 2, 5).substr(0, 7), "srgb(25") << pixel(png, w / 2, 5);        // red at the top
  EXPECT_EQ(pixel(png, w / 2, h - 5).substr(0, 7), "srgb(0,") << pixel(png, w / 2, h - 5);  // blue at the bottom
}

TEST_F(OutputSteps, PalettePngKeepsHalfTransparentEntries) {
  // A palette PNG whose tRNS makes red half transparent, green clear and blue opaque.
  const std::string src = in("pal.png");
  ASSERT_TRUE(palette_png(src, 8, "255,0,0;0,255,0;0,0,255", "128,0,255", "0,0,1,1,2,2;0,0,1,1,2,2"));
  ASSERT_EQ(argv_output({"identify", "-format", "%[png:IHDR.color-type-orig]", src}), "3");
  auto s = job_settings("png");
  s.copy_alpha = true;
  const std::string log = run(s, {src});
  ASSERT_TRUE(fs::exists(out("pal.png"))) << log;
  const std::string o = out("pal.png").string();
  EXPECT_EQ(pixel(o, 0, 0), "srgba(255,0,0,0.501961)");
  const std::string clear = pixel(o, 2, 1);
  EXPECT_EQ(clear.substr(clear.size() - 3), ",0)") << clear;
  EXPECT_EQ(pixel(o, 5, 0), "srgba(0,0,255,1)");
  // Still a palette image, as its source was.
  EXPECT_EQ(argv_output({"identify", "-format", "%[png:IHDR.color-type-orig]", o}), "3");
}

// More large photos than cores to PNG at the job's level: the last files are coded while the
// other files end and lend them their cores (their rows cut into joined parts), and every output
// still passes pngcheck and decodes (ImageMagick) to its source's pixels.
TEST_F(OutputSteps, PhotosOfABatchsTailAreWholePngs) {
  if (!have_program("pngcheck")) PAV_SKIP_WITHOUT_TOOL() << "needs pngcheck";
  const std::string base = in("base.png");
  ASSERT_TRUE(magick({"-size", "1600x1000", "plasma:fractal", "-seed", "3", "-depth", "8", base}));
  std::vector<std::string> sources;
  for (int i = 0; i <= pav::platform::physical_cores(); ++i) {
    sources.push_back(in("p" + std::to_string(i) + ".png"));
    ASSERT_TRUE(magick({base, "-roll", "+" + std::to_string(97 * i) + "+" + std::to_string(31 * i), sources.back()}));
  }
  const std::string log = run(job_settings("png"), sources);
  for (const std::string& src : sources) {
    const fs::path o = out(fs::path(src).filename().string());
    ASSERT_TRUE(fs::exists(o)) << log;
    EXPECT_EQ(run_argv({"pngcheck", "-q", o.string()}), 0) << o;
    EXPECT_EQ(pav::test::magick_metric("AE", src, o), 0) << o;
  }
}

TEST_F(OutputSteps, PortableMapsAndPcxMatchTheirFormat) {
  // A 4-colour palette picture (2 bits) and a colour one.
  const std::string pal = in("four.png"), colour = in("colour.png");
  ASSERT_TRUE(palette_png(pal, 2, "255,0,0;0,255,0;0,0,255;255,255,0", "", "0,0,1,1,2;3,3,2,2,0;1,0,3,2,1"));
  ASSERT_EQ(argv_output({"identify", "-format", "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", pal}), "3 2");
  ASSERT_TRUE(magick({"-size", "16x16", "gradient:red-blue", colour}));
  struct Row {
    const char* ext;
    std::string source;
    const char* magic;   // the file's first two bytes; "" for PCX
    bool exact;          // equal to ImageMagick's decode of the source
    const char* format;  // what identify says of the result with this format, when not exact
    const char* says;
  } rows[] = {{"ppm", pal, "P6", true, "", ""},
              {"pgm", colour, "P5", false, "%[colorspace] %w", "Gray 16"},
              {"pbm", colour, "P4", false, "%k %w", "2 16"},
              {"pcx", pal, "", true, "", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    const std::string log = run(job_settings(r.ext), {r.source});
    const fs::path o = out(fs::path(r.source).stem().string() + "." + r.ext);
    ASSERT_TRUE(fs::exists(o)) << log;
    if (*r.magic) EXPECT_EQ(get_file(o).substr(0, 2), r.magic);
    if (r.exact) {
      const std::string ae = argv_output({"compare", "-metric", "AE", r.source, o.string(), "null:"}, true);
      EXPECT_EQ(ae, "0") << ae;
    } else {
      EXPECT_EQ(argv_output({"identify", "-format", r.format, o.string()}), r.says);
    }
  }
}

TEST_F(OutputSteps, DrawingsAndComicPagesFollowTheUmask) {
  ASSERT_TRUE(magick({"-size", "60x40", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 40,30", "-type",
                      "TrueColor", in("shape.png")}));
  ASSERT_TRUE(magick({"-size", "30x20", "xc:orange", in("p1.jpg")}));
  ASSERT_TRUE(magick({"-size", "30x20", "xc:navy", in("p2.jpg")}));
  const std::string zip = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                          "[z.write(f, f.split('/')[-1]) for f in sys.argv[2:]]\nz.close()\n";
  ASSERT_EQ(run_argv({"python3", "-c", zip, in("comic.cbz"), in("p1.jpg"), in("p2.jpg")}), 0);
  // The engine inherits the file mask; the test's own goes back however the test ends.
  struct MaskGuard {
    mode_t old = ::umask(027);
    ~MaskGuard() { ::umask(old); }
  } mask;
  struct Case {
    const char* ext;
    std::string source;
  } cases[] = {{"dxf", in("shape.png")}, {"jpg", in("comic.cbz")}, {"png", in("shape.png")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string log = run(job_settings(c.ext), {c.source});
    const std::vector<fs::path> files = outputs(std::string(".") + c.ext);
    EXPECT_FALSE(files.empty()) << log;
    for (const fs::path& f : files) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << f;
    }
  }
}

}  // namespace output_steps_e2e_test
