// Metadata dumps and DICOM values against exiftool and dcmdump; PostScript previews read back
// by exiftool and epstool; colour depth of interpreter renderings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/services/base64.h"
#include "engine/services/metadata_dumps.h"
#include "engine/services/tests/pdf_fixture.h"
#include "platform/text.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using platform::read_file_bytes;
using test::run_argv;
using test::shell_output;

class MetadataDumps : public test::ToolFolder {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
};

TEST_F(MetadataDumps, ExifAndXmpDumps) {
  if (!test::have_tool("exiftool") || !test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs exiftool and ImageMagick";
  const std::string jpg = path("-a photo;$(x).jpg");
  ASSERT_EQ(run_argv({"convert", "-size", "8x8", "xc:gray", jpg}), 0);
  ASSERT_EQ(run_argv({"exiftool", "-q", "-overwrite_original", "-Artist=Ada Lovelace", "-XMP-dc:Title=Engines", "--", jpg}), 0);
  dump_exif(jpg, path("exif.txt"));
  dump_xmp(jpg, path("xmp.txt"));
  EXPECT_TRUE(std::regex_search(read_file_bytes(path("exif.txt")), std::regex("Artist +: Ada Lovelace")));
  EXPECT_TRUE(std::regex_search(read_file_bytes(path("xmp.txt")), std::regex("Title +: Engines")));
}

TEST_F(MetadataDumps, DicomValuesAsDcmdumpShowsThem) {
  if (!test::have_tool("img2dcm") || !test::have_tool("dcmdump") || !test::have_tool("convert"))
    PAV_SKIP_WITHOUT_TOOL() << "needs dcmtk and ImageMagick";
  const std::string jpg = path("in.jpg"), dcm = path("x.dcm");
  ASSERT_EQ(run_argv({"convert", "-size", "8x8", "xc:gray", jpg}), 0);
  // Odd lengths get a pad byte; the leading blanks of a value stay.
  ASSERT_EQ(run_argv({"img2dcm", "-k", "PatientName=Doe^Jane", "-k", "PatientID=  A1", "-k", "StudyDescription=Knee",
                      jpg, dcm}),
            0);
  struct Case {
    const char* name;
    const char* dcmdump_tag;
  };
  for (const Case c : {Case{"patient's name", "PatientName"}, Case{"PATIENT ID", "PatientID"},
                       Case{"Study Description", "StudyDescription"}}) {
    std::smatch m;
    const std::string dump = shell_output("dcmdump +P " + std::string(c.dcmdump_tag) + " " + dcm);
    ASSERT_TRUE(std::regex_search(dump, m, std::regex(R"(\[(.*)\])"))) << dump;
    std::string value;
    EXPECT_EQ(dicom_get_tag(dcm, c.name, value), m[1].str()) << c.name;
    EXPECT_EQ(value, m[1].str());
  }
  std::string value = "old";
  EXPECT_EQ(dicom_get_tag(dcm, "No Such Attribute", value), "");
  EXPECT_EQ(value, "");
  EXPECT_ANY_THROW(dicom_get_tag(write("bad.dcm", std::string(128, '\0') + "DICM" + std::string(7, '\xFF')), "Patient's Name", value));
}

TEST_F(MetadataDumps, PreviewsOfAnEps) {
  if (!test::have_tool("gs") || !test::have_tool("exiftool") || !test::have_tool("epstool") || !test::have_tool("identify"))
    PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript, exiftool, epstool and ImageMagick";
  // 1000 x 600 pt: rendered at 36 dpi, 500 x 300 pixels.
  const std::string eps_text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1000 600\n"
                               "1 0 0 setrgbcolor 0 0 500 600 rectfill 0 0 1 setrgbcolor 500 0 500 600 rectfill showpage\n";
  const std::string eps = write("a drawing.eps", eps_text);
  EXPECT_EQ(add_xmp_thumbnail(eps), 0);
  EXPECT_EQ(shell_output("exiftool -s3 -XMP:ThumbnailWidth -XMP:ThumbnailHeight -XMP:ThumbnailFormat " + test::quoted(eps)),
            "160\n96\nJPEG\n");
  const std::string jpeg = shell_output("exiftool -b -XMP:ThumbnailImage " + test::quoted(eps));
  ASSERT_GT(jpeg.size(), 100u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  std::ofstream(path("thumb.jpg"), std::ios::binary) << jpeg;
  EXPECT_EQ(shell_output("identify -format %wx%h " + path("thumb.jpg")), "160x96");
  EXPECT_FALSE(fs::exists(eps + "_original"));

  const std::string eps2 = write("b.eps", eps_text);
  EXPECT_EQ(add_eps_tiff_preview(eps2), 0);
  EXPECT_EQ(read_file_bytes(eps2).substr(0, 4), "\xC5\xD0\xD3\xC6");
  ASSERT_EQ(run_argv({"epstool", "--extract-preview", eps2, path("preview.tif")}), 0);
  EXPECT_EQ(shell_output("identify -format %wx%h " + path("preview.tif")), "500x300");
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_F(MetadataDumps, RecompressedPostScriptShowsTheSamePage) {
  if (!test::have_tool("gs") || !test::have_tool("pdftotext")) PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript";
  const std::string ps = write("p.ps", "%!PS\n<< /PageSize [144 72] >> setpagedevice 0 0 72 72 rectfill showpage\n");
  EXPECT_EQ(recompress_postscript(ps, 50), 0);
  // The rewrite keeps the page's box; the page itself is rendered on paper of that size.
  EXPECT_TRUE(std::regex_search(read_file_bytes(ps), std::regex("%%BoundingBox: 0 0 144 72\r?\n")));
  const std::string out = path("p.png");
  ASSERT_EQ(run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r50", "-dDEVICEWIDTHPOINTS=144",
                      "-dDEVICEHEIGHTPOINTS=72", "-dFIXEDMEDIA", "-o", out, ps}),
            0);
  EXPECT_EQ(shell_output("identify -format %wx%h " + out), "100x50");
  EXPECT_EQ(shell_output("convert " + out + " -format '%[pixel:p{20,25}] %[pixel:p{80,25}]' info:"), "gray(0) gray(255)");
  EXPECT_EQ(recompress_postscript(path("missing.ps"), 50), 1);
  const std::string broken = write("broken.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnot postscript at all {{{\n");
  const std::string before = read_file_bytes(broken);
  EXPECT_EQ(recompress_postscript(broken, 50), 1);
  EXPECT_EQ(read_file_bytes(broken), before);
}

TEST_F(MetadataDumps, ColourDepthOfRenderings) {
  if (!test::have_tool("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs Ghostscript";
  auto page_of = [](const std::string& body) { return "<< /PageSize [288 288] >> setpagedevice\n" + body + "showpage\n"; };
  std::string levels100;
  for (int i = 0; i < 100; ++i) levels100 += std::to_string(i / 99.0) + " setgray " + std::to_string(i * 2) + " 0 2 288 rectfill\n";
  std::string colours300;
  for (int i = 0; i < 300; ++i)
    colours300 += std::to_string(i % 10 / 9.0) + " " + std::to_string(i / 10 % 10 / 9.0) + " " + std::to_string(i / 100 / 2.0) +
                  " setrgbcolor " + std::to_string(i % 20 * 14) + " " + std::to_string(i / 20 * 19) + " 14 19 rectfill\n";
  const std::string grey3 = page_of("0 setgray 0 0 96 288 rectfill 0.5 setgray 96 0 96 288 rectfill\n");
  const std::string grey2 = page_of("0 setgray 0 0 96 288 rectfill\n");
  struct Case {
    const char* name;
    std::string ps;
    bool first_only;
    int depth;
  };
  const Case cases[] = {
      {"grey3.ps", grey3, false, 1},
      {"grey100.ps", page_of(levels100), false, 8},
      {"colour.ps", page_of("1 0 0 setrgbcolor 0 0 96 96 rectfill 0 0 1 setrgbcolor 100 100 50 50 rectfill\n"), false, 24},
      {"two.ps", grey2 + page_of(colours300), false, 24},
      {"two_first.ps", grey2 + page_of(colours300), true, 1},
  };
  for (const Case& c : cases) {
    int r = 600;
    EXPECT_EQ(postscript_color_depth(write(c.name, "%!PS\n" + c.ps), c.first_only, r, false), c.depth) << c.name;
    EXPECT_EQ(r, 600);
  }
  // 1000 x 800 preview pixels at 16 dpi: 4500 x 3600 pt.
  const std::string big = write("big.ps", "%!PS\n<< /PageSize [4500 3600] >> setpagedevice showpage\n");
  int r = 1200;
  EXPECT_EQ(postscript_color_depth(big, true, r, false), 1);
  EXPECT_EQ(r, 622);
  r = 600;
  EXPECT_EQ(postscript_color_depth(big, true, r, false), 1);
  EXPECT_EQ(r, 600);
  r = 300;
  EXPECT_EQ(postscript_color_depth(path("missing.pdf"), true, r, false), 24);
}

}  // namespace
}  // namespace pav
