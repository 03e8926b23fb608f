// Source types from the first bytes and the own extension, the working file handed on, and the
// content probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/services/content_probes.h"
#include "engine/services/source_kind.h"
#include "engine/services/source_type.h"
#include "engine/services/temp_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SourceType : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::unique_temp_dir("pav_source_type");
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    set_engine_temp_folder((root / "tmp").string());
  }
  void TearDown() override { set_engine_temp_folder(""); }
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path root;
};

std::string padded(std::string head, std::size_t size = 300) {
  head.resize(std::max(size, head.size()), ' ');
  return head;
}

TEST_F(SourceType, SignaturesAndMislabeledExtensions) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  const std::string jfif = "\xFF\xD8\xFF\xE0"s;
  const Case cases[] = {
      {"doc.dcm", padded("xx %PDF-1.4 yy"), ".pdf"},
      {"scene.wrl", padded("#VRML"), ".x3d"},
      {"raw.dng", padded("II*\0"s), ".dng"},
      {"hatch.pat", "*ANGLE\n0,0,0\n", ".pat_cad"},
      {"part.dat", padded("0 model"), ".ldraw"},
      {"list.txt", padded("0 model"), ".txt"},  // "stop": no later row
      {"m.mesh", padded("mesh 1"), ".newmesh"},
      {"d.fpx", padded("\x1F\x8B\x08"s), ".frep"},
      {"d.svgz", padded("\x1F\x8B\x08"s), ".svgz"},
      {"x.bin", padded("\x97JB2\r\n\x1A\n"s), ".jbig2"},
      {"x.bin", padded("<xpml"), ".sspl"},
      {"x.bin", padded("IN;SP1;"), ".plt"},
      {"x.bin", padded(std::string(128, 'a') + "DICM"), ".dcm"},
      {"x.bin", padded("SIMPLE  =  T"), ".fits"},
      {"pen.hgl", padded("anything"), ".plt"},
      {"x.bin", padded("\xFFWPC"s), ".wpg"},
      {"x.php", padded("\xD0\xCF"s), ".mix"},
      {"x.mpo", padded("\xFF\xD8\xFF\xE1"s), ".mpo"},
      {"x.bin", padded("\0\0\0\x1C" "ftypavif"s), ".avif"},
      {"x.bin", padded("RIFF\x10\0\0\0WEBPVP8 "s), ".webp"},
      {"x.000", padded("\x1B%0BBP"s), ".plt"},
      {"x.out", padded("\x5A\x00\x16\xD3\xA8\xC6"s), ".afp"},
      {"noext", padded("qktk"), ".qtk"},
      {"x.bin", padded("%PDF-1.7"), ".pdf"},
      {"x.ai", padded("%PDF-1.7"), ".ai"},
      {"x.dat", padded("%!PS-Adobe-3.0"), ".ps"},
      {"x.sc", padded("%!PS-Adobe-3.0"), ".ai"},
      {"drawing.ps", padded("%!PS-Adobe-3.0"), ".ps"},
      {"drawing.txt", padded("%!PS-Adobe-3.0"), ".eps"},
      {"x.bin", padded("\x76\x2F\x31\x01"s), ".exr"},
      {"x.kqp", padded("BM"), ".kqp"},
      {"x.tmp", padded("BM"), ".bmp"},
      {"x.bin", padded("AC1015"), ".dwg"},
      {"x.bin", padded("DICM"), ".dcm"},
      {"x.bin", padded("GIF89a"), ".gif"},
      {"b.tmp", padded(jfif), ".jpg"},
      {"b.tmp", padded("\xFF\xD8\xFF\xDB"s), ".jpg"},
      {"b.cmp", padded(jfif), ".cmp"},
      {"x.bin", padded("\0\0\0\x0CjP  "s), ".jp2"},
      {"x.bin", padded("\x0A\x05\x01\x01"s), ".pcx"},
      {"x.bin", padded("P5\n"), ".pgm"},
      {"x.bin", padded("\x89PNG\r\n\x1A\n"s), ".png"},
      {"x.bin", padded("8BPS"), ".psd"},
      {"x.psb", padded("8BPS"), ".psb"},
      {"x.bin", padded("{\\rtf1"), ".rtf"},
      {"x.bin", padded("FWS"), ".swf"},
      {"scan.tif", padded("II*\0"s), ".tif"},
      {"scan.bif", padded("II*\0"s), ".svs"},
      {"x.afp", padded("II*\0"s), ".tif"},
      {"big.tiff", padded("II+\0"s), ".tiff"},  // read as a TIFF; only one too large for that as a slide
      {"x.bin", padded("\xD7\xCD\xC6\x9A"s), ".wmf"},
      {"x.fp2", padded("\xD0\xCF\x11\xE0"s), ".dgn"},
      {"x.bin", padded("MIFF\0"s), "."},
      {"short.dat", "0 ab", ".dat"},  // fewer than 6 bytes: rows of 6 bytes never apply
      {"x.bin", std::string("PK\x03\x04") + std::string(26, '\0') + "[Content_Types].xml" + std::string(1, '\0'),
       ".bin"},  // exactly 50 bytes: never ".docx"
  };
  for (const Case& c : cases) {
    const std::string p = file(c.name, c.bytes);
    EXPECT_EQ(real_source_type(p), c.type) << c.name << " " << c.bytes.substr(0, 12);
    fs::remove(p);
  }
  EXPECT_EQ(real_source_type((root / "missing.png").string()), "");
  EXPECT_EQ(real_source_type("https://example.org/a.png"), ".html");
}

// One PostScript rule for a ".dat": the type the working file gets, the kind the road goes by and
// the probe the direct converter and the reader ask all agree, whichever way the file begins.
TEST_F(SourceType, PostScriptDatIsOneAnswerEverywhere) {
  const struct {
    std::string bytes;
    bool ps;
  } cases[] = {
      {"%!PS-Adobe-3.0\n", true},
      {"%!PS\n/a 1 def\n", true},           // no "Adobe" conformance comment
      {"\x04%!PS-Adobe-2.0\r\n"s, true},   // a printer driver's Ctrl-D before it
      {"%!ps-adobe-3.0 epsf\n", true},
      {"PS-Adobe data\n", false},           // the words without the PostScript magic
      {"data\n%!PS-Adobe-3.0\n", false},    // magic on a later line
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string p = file("x.dat", padded(c.bytes));
    EXPECT_EQ(is_postscript_file(p), c.ps);
    EXPECT_EQ(real_source_type(p), c.ps ? ".ps" : ".dat");
    EXPECT_EQ(TSourceKind::of_file(p, p).key(), c.ps ? ";ps;" : ";dat;");
    fs::remove(p);
  }
}

// A source's facts are looked at once: a later question gets the first answer, without reading
// the file again; a kind made from an extension alone knows no fact until one is set.
TEST_F(SourceType, SourceKindLooksAtEachFactOnce) {
  const std::string p = file("scan.001", "\x01\x00sms:rest of the header"s);
  const TSourceKind k = TSourceKind::of_file(p, p);
  EXPECT_EQ(k.key(), ";001;");
  EXPECT_TRUE(k.fact(TSourceFact::Sms001));
  EXPECT_FALSE(k.fact(TSourceFact::ElecbyteSff));
  fs::remove(p);
  EXPECT_TRUE(k.fact(TSourceFact::Sms001)) << "asked again, the file was read again";

  TSourceKind named = TSourceKind::of_ext(".NEF");
  EXPECT_EQ(named.key(), ";nef;");
  EXPECT_TRUE(named.in_family(formats::TFamily::CameraRaw));
  EXPECT_FALSE(named.fact(TSourceFact::Mime));
  EXPECT_TRUE(named.set(TSourceFact::Mime, true).fact(TSourceFact::Mime));
  EXPECT_EQ(TSourceKind::of_ext("").key(), ";;");
  EXPECT_EQ(TSourceKind::of_ext("").row(), nullptr);
}

TEST_F(SourceType, WorkingFileIsACopyOnlyWhenTheTypeDiffers) {
  const std::string jpeg = padded("\xFF\xD8\xFF\xE0"s);
  const std::string tmp = file("photo.tmp", jpeg);
  const std::string w = prepare_source_file(tmp, ".png");
  EXPECT_NE(w, tmp);
  EXPECT_EQ(fs::path(w).extension(), ".jpg");
  EXPECT_EQ(fs::path(w).filename().string().rfind("qvp", 0), 0u);
  EXPECT_TRUE(fs::exists(tmp));  // the source stays
  const std::string jpg = file("photo.jpg", jpeg);
  EXPECT_EQ(prepare_source_file(jpg, ".png"), jpg);
  // A read-only source: a writable copy with its own extension; the source keeps its mode.
  const std::string ro = file("ro.png", padded("\x89PNG\r\n\x1A\n"s));
  fs::permissions(ro, fs::perms::owner_read, fs::perm_options::replace);
  const std::string wro = prepare_source_file(ro, ".png");
  EXPECT_NE(wro, ro);
  EXPECT_EQ(fs::path(wro).extension(), ".png");
  EXPECT_NE(fs::status(wro).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(fs::status(ro).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(ro, fs::perms::owner_all, fs::perm_options::replace);
  // A PDF inside a medical-image file is cut out.
  const std::string dcm = file("doc.dcm", "DICOMHEAD%PDF-1.4\nbody\n%%EOFtrailer");
  const std::string pdf = prepare_source_file(dcm, ".png");
  std::ifstream f(pdf, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "%PDF-1.4\nbody\n%%EOF");
  // A missing source is handed on unchanged.
  EXPECT_EQ(prepare_source_file((root / "gone.jpg").string(), ".png"), (root / "gone.jpg").string());
}

TEST_F(SourceType, CutterDrawingsBecomePlotFiles) {
  // A DC2 cutter drawing (its first line holds more than two dots) is handed on as HPGL.
  const std::string dc2 = file("cut.dc2", "0 1.0 2.0 3.0\n1 2\n0.0 0.0\n1.0 1.5\n");
  const std::string w = prepare_source_file(dc2, ".svg");
  EXPECT_EQ(fs::path(w).extension(), ".plt");
  std::ifstream f(w, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "IN;\r\nSP1;\r\nPU0,0;\r\nPD5,8;\r\nPU;\r\nSP0;\r\n");
  // A camera file of the same extension stays what it is.
  const std::string raw = file("photo.dc2", padded("KODAK DC25\n"));
  EXPECT_EQ(prepare_source_file(raw, ".png"), raw);
}

TEST_F(SourceType, SmallRoutines) {
  EXPECT_TRUE(dgn_path_needs_copy("/cad folder/plan.dgn"));
  EXPECT_FALSE(dgn_path_needs_copy("/CAD/plan_1.dgn"));
  EXPECT_FALSE(dgn_path_needs_copy("/cad folder/plan.dxf"));
  EXPECT_TRUE(is_raster_output_ext("out.PNG"));
  EXPECT_FALSE(is_raster_output_ext("out.svg"));
  const std::string vic = file("a.vic", "VIC\0junk C:\\pics\\cat.jpeg tail"s);
  EXPECT_EQ(vic_link_target(vic), "C:\\pics\\cat.jpe");
  EXPECT_EQ(vic_link_target(file("b.vic", "NOPE C:\\x.jpg")), "");
}

TEST_F(SourceType, ContentProbes) {
  EXPECT_FALSE(is_pdf_text(file("a.pdf", "%PDF\n")));
  EXPECT_TRUE(is_pdf_text(file("b.pdf", "%Pdf-1.4\n")));
  EXPECT_FALSE(dxf_has_no_mtext(file("a.dxf", "0\r\nMTEXT\r\n")));
  EXPECT_TRUE(dxf_has_no_mtext(file("b.dxf", "0\r\n  MTEXT\r\n")));
  EXPECT_FALSE(pdf_has_images(file("p1.pdf", "/ProcSet [/PDF /ImageB /ImageC]\n")));
  EXPECT_TRUE(pdf_has_images(file("p2.pdf", "/ProcSet [/ImageB]\n<< /Subtype /Image >>\n")));
  EXPECT_TRUE(pdf_has_images(file("p3.pdf", "/ImageMask true\n")));
  EXPECT_FALSE(is_animated_webp(file("w40.webp", std::string(30, 'x') + "ANIM" + std::string(6, 'x'))));
  EXPECT_TRUE(is_animated_webp(file("w41.webp", std::string(30, 'x') + "ANIM" + std::string(7, 'x'))));
  EXPECT_EQ(word_ext_by_signature(file("letter.doc", "PK\x03\x04")), ".docx");
  EXPECT_THROW(word_ext_by_signature(file("one.doc", "P")), std::runtime_error);
  // A text across the probe's block boundary is still found.
  EXPECT_TRUE(is_apng_file(file("big.png", std::string((1 << 20) - 2, 'x') + "acTL")));
  EXPECT_FALSE(is_apng_file(file("still.png", "IHDR IDAT IEND")));
  EXPECT_EQ(count_substr_in_file("ab", file("c.txt", "ABab\nxab\n")), 3);
}

// Whether a metadata copy is worth starting: real JPEG and PNG files, with and without tags,
// made by ImageMagick and exiftool; hand-cut headers for what the walk must not trust.
TEST_F(SourceType, MayCarryMetadata) {
  if (std::system("command -v convert >/dev/null 2>&1 && command -v exiftool >/dev/null 2>&1") != 0) PAV_SKIP_WITHOUT_TOOL();
  auto sh = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); };
  const std::string d = root.string() + "/";
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 3 -strip '" + d + "plain.jpg'"), 0);
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 3 -strip '" + d + "plain.png'"), 0);
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 3 -set comment hello '" + d + "comment.jpg'"), 0);
  // ImageMagick keeps its date tags in text chunks unless stripped.
  ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed 3 '" + d + "dated.png'"), 0);
  fs::copy_file(d + "plain.jpg", d + "exif.jpg");
  ASSERT_EQ(sh("exiftool -overwrite_original -DateTimeOriginal='2020:01:02 03:04:05' '" + d + "exif.jpg'"), 0);
  fs::copy_file(d + "plain.jpg", d + "xmp.jpg");
  ASSERT_EQ(sh("exiftool -overwrite_original -XMP:Title=t '" + d + "xmp.jpg'"), 0);
  fs::copy_file(d + "plain.jpg", d + "iptc.jpg");
  ASSERT_EQ(sh("exiftool -overwrite_original -IPTC:Keywords=k '" + d + "iptc.jpg'"), 0);
  fs::copy_file(d + "plain.png", d + "exif.png");
  ASSERT_EQ(sh("exiftool -overwrite_original -DateTimeOriginal='2020:01:02 03:04:05' '" + d + "exif.png'"), 0);

  std::string jpeg_bytes, png_bytes;
  {
    std::ifstream j(d + "plain.jpg", std::ios::binary), p(d + "plain.png", std::ios::binary);
    jpeg_bytes.assign(std::istreambuf_iterator<char>(j), {});
    png_bytes.assign(std::istreambuf_iterator<char>(p), {});
  }
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {d + "plain.jpg", false},
      {d + "plain.png", false},
      {d + "comment.jpg", true},
      {d + "dated.png", true},
      {d + "exif.jpg", true},
      {d + "xmp.jpg", true},
      {d + "iptc.jpg", true},
      {d + "exif.png", true},
      // Cut before the scan or before IEND: the walk cannot vouch for the rest.
      {file("cut.jpg", jpeg_bytes.substr(0, 20)), true},
      {file("cut.png", png_bytes.substr(0, 40)), true},
      {file("bad.jpg", "\xFF\xD8\xFF\xDB\x00\x01"s), true},  // length below 2
      {file("x.tif", padded("II*\0"s)), true},                 // other formats: always
      {(root / "missing.jpg").string(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_carry_metadata(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace pav
