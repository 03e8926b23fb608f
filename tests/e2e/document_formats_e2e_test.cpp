// PDF and PostScript documents in, and PDF, AI and PCL out, through the built pavengine8:
// documents Ghostscript writes from PostScript the test holds are rendered as Ghostscript and
// poppler render them, and what the engine writes passes qpdf, pdfimages and pdfinfo.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace document_formats_e2e_test {

namespace fs = std::filesystem;

// The result is compared as a raw wait status: 0 means success, and an exit code sits in the high
// byte, so exit 3 reads as 3 * 256.
int sh(const std::string& cmd) { return pav::test::quiet(cmd); }
std::string q(const fs::path& p) { return pav::test::quoted(p); }
std::string out_of(const std::string& cmd) { return pav::test::shell_output(cmd); }
std::string bytes_of(const fs::path& p) { return pav::platform::read_file_bytes(p); }

// Page i is 100 + 10 i points wide, so a page's width names it.
constexpr const char* kFivePages = R"(%!PS
1 1 5 { /i exch def
  << /PageSize [100 10 i mul add 200] >> setpagedevice
  /Helvetica findfont 20 scalefont setfont 10 100 moveto i 3 string cvs show showpage } for
)";

// A page of black text, then a page of many colours.
constexpr const char* kTextAndPhoto = R"(%!PS
<< /PageSize [200 200] >> setpagedevice
/Helvetica findfont 40 scalefont setfont 20 100 moveto (PICTAVO) show showpage
0 1 39 { /i exch def 0 1 39 { /j exch def
  i 39 div j 39 div 1 i j add 78 div sub setrgbcolor i 5 mul j 5 mul 5 5 rectfill } for } for
showpage
)";

// Gives each test its own directory tree with five.pdf and mixed.pdf in in(). A test takes
// settings from job(), runs them through convert() and then examines out() and the returned log.
class DocumentFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first tool not found stops the set-up before any directory is made. root then stays
    // empty, and NEEDS_TOOLS turns the stored name into a skip.
    for (const char* t : {"gs", "qpdf", "pdfinfo", "pdfimages", "pdftocairo", "tiffinfo", "convert", "compare"})
      if (!pav::test::have_tool(t)) {
        missing = t;
        return;
      }
    root = pav::test::unique_temp_dir("pav_e2e_documents");
    temp = pav::test::engine_sandbox(root);
    fs::create_directories(in());
    // A value inherited from the caller's environment would change how long the interpreter may
    // run. The one test that needs a limit sets its own.
    unsetenv("PAV_INTERPRETER_SECONDS");
    // The two documents every case starts from, written by the interpreter once per build.
    const fs::path made = pav::test::cached_fixture_dir(
        "document_formats", std::string(kFivePages) + kTextAndPhoto, [](const fs::path& d) {
          // Returning false when either document fails is what reports the failure. The assertion
          // below then sees an empty path.
          return from_postscript(kFivePages, d / "five.pdf") && from_postscript(kTextAndPhoto, d / "mixed.pdf");
        });
    ASSERT_FALSE(made.empty()) << "the interpreter could not write the documents";
    // Tests work on copies, so files they add or change in in() do not touch the directory shared
    // between tests.
    for (const char* name : {"five.pdf", "mixed.pdf"}) fs::copy_file(made / name, in() / name);
  }
  // Runs after skipped and failed tests too, so it must cope with an empty root. The error_code
  // overload keeps a failed removal from throwing. The variable is cleared because setenv lasts
  // for the whole process and would reach the next test.
  void TearDown() override {
    unsetenv("PAV_INTERPRETER_SECONDS");
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  // Leaves its source beside the result under the same stem: report.pdf gets report.ps in the same
  // directory. True means the interpreter exited with 0.
  static bool from_postscript(const char* ps, const fs::path& pdf) {
    const fs::path src = pdf.parent_path() / (pdf.stem().string() + ".ps");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the interpreter opens the file.
    std::ofstream(src, std::ios::binary) << ps;
    return sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + q(pdf) + " " + q(src)) == 0;
  }
  fs::path in() const { return root / "in"; }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // Baseline settings that tests then adjust. With multipage_option 1 a TIFF or PDF holds all the
  // pages in one file, while 3 gives one file a page, such as report_page_01.png. The mask keeps
  // the source's name, which is how out("five.tif") finds its file.
  pav::TMainSettings job(const std::string& ext) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = ext;
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.multipage_option = 1;
    // At 72 dots an inch one point is one pixel, so the 120 point page of kFivePages comes out 120
    // pixels wide and its width still names it.
    s.adobe_res = 72;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    return s;
  }
  // Runs one job over the sources and returns its log. The settings come by value, so normalising
  // them leaves the caller's copy as it was and a test can change a field and convert again.
  std::string convert(pav::TMainSettings s, const std::vector<fs::path>& sources) {
    // Emptying the output first means that a file found or not found afterwards is the work of
    // this run alone. Anything wanted from an earlier call must be read before the next one.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    std::vector<std::string> list;
    for (const auto& p : sources) list.push_back(p.string());
    s.normalise_options();
    return pav::test::run_engine_job(s, list, temp, root / "job.log", 180000);
  }
  // "w h bits samples compression" of every page of a TIFF, as tiffinfo reads them.
  std::vector<std::string> tiff_pages(const fs::path& tif) {
    std::vector<std::string> pages;
    const std::string info = out_of("tiffinfo " + q(tif));
    std::size_t at = 0;
    while ((at = info.find("Image Width: ", at)) != std::string::npos) {
      // Each page's text runs from its own width label to the next one, or to the end for the last
      // page, so a field missing from one page is not taken from the page after it.
      const std::size_t next = info.find("Image Width: ", at + 1);
      const std::string dir = info.substr(at, next == std::string::npos ? std::string::npos : next - at);
      // Takes the text after the key up to the next space or newline, and gives "?" for a key that
      // is not there. A 110 by 200 RGB page stored with LZW reads "110 200 8 3 LZW".
      auto field = [&](const std::string& key) {
        const std::size_t k = dir.find(key);
        if (k == std::string::npos) return std::string("?");
        // If neither a space nor a newline follows, e is npos and the count below becomes huge,
        // which substr cuts to the rest of the text.
        const std::size_t e = dir.find_first_of(" \n", k + key.size());
        return dir.substr(k + key.size(), e - k - key.size());
      };
      std::string comp = field("Compression Scheme: ");
      pages.push_back(field("Image Width: ") + " " + field("Length: ") + " " + field("Bits/Sample: ") + " " +
                      field("Samples/Pixel: ") + " " + comp);
      // One step past the label's start is enough for the next search to find the following page
      // instead of this one again.
      at = at + 1;
    }
    return pages;
  }
  // Name of the first required tool that was not found, empty when all are there.
  std::string missing;
  fs::path root, temp;
};

// Has to come first in a test: when a tool is missing, root is an empty path and the documents do
// not exist. It is a macro so that the skip acts in the test body itself and not in a helper.
#define NEEDS_TOOLS() \
  if (!missing.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << missing

// Keeps what stands before the first space of each tiff_pages() entry, so "120 200 8 3 LZW" gives
// "120".
std::vector<std::string> widths_of(const std::vector<std::string>& pages) {
  std::vector<std::string> w;
  for (const auto& p : pages) w.push_back(p.substr(0, p.find(' ')));
  return w;
}

// The page limit is not a job setting (the reader's own tests cover it); the page list is.
TEST_F(DocumentFormats, PageListPicksThePagesRendered) {
  NEEDS_TOOLS();
  // Widths stand for page numbers: "-2,4" means pages 1, 2 and 4, hence 110, 120 and 140. "9" lies
  // beyond the five pages, so nothing is left to render.
  struct Row {
    const char* list;
    std::vector<std::string> widths;  // empty: the file fails
  } rows[] = {
      {"", {"110", "120", "130", "140", "150"}},
      {"2", {"120"}},
      {"2-", {"120", "130", "140", "150"}},
      {"-2,4", {"110", "120", "140"}},
      {"9", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("pages \"") + r.list + "\"");
    auto s = job("tif");
    // The list is switched on only for rows that have one. The row with the empty list expects all
    // five pages.
    s.multipage_loading = *r.list ? 1 : 0;
    s.loading_pages = r.list;
    s.adobe_color_res = 24;
    const std::string log = convert(s, {in() / "five.pdf"});
    if (r.widths.empty()) {
      EXPECT_FALSE(fs::exists(out("five.tif")));
      EXPECT_NE(log.find("names no page"), std::string::npos) << log;
      continue;
    }
    ASSERT_TRUE(fs::exists(out("five.tif"))) << log;
    EXPECT_EQ(widths_of(tiff_pages(out("five.tif"))), r.widths);
  }
}

TEST_F(DocumentFormats, ColourDepthFollowsTheSettingOrThePages) {
  NEEDS_TOOLS();
  // mixed.pdf has black text first and colour second, and both pages must share one format. Depth
  // 0 is expected to give 1-bit pages even for the coloured one, depth 2 to give RGB even for the
  // black one, and depth 8 to give grey.
  struct Row {
    int color_res;
    bool alpha;
    const char* bits_samples;  // of both pages
  } rows[] = {
      {0, false, "1 1"}, {2, false, "8 3"}, {8, false, "8 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("depth " + std::to_string(r.color_res) + (r.alpha ? " alpha" : ""));
    auto s = job("tif");
    s.adobe_color_res = r.color_res;
    s.adobe_alpha = r.alpha;
    s.copy_alpha = true;
    const std::string log = convert(s, {in() / "mixed.pdf"});
    ASSERT_TRUE(fs::exists(out("mixed.tif"))) << log;
    const auto pages = tiff_pages(out("mixed.tif"));
    ASSERT_EQ(pages.size(), 2u) << log;
    // The spaces on both sides make whole fields match, so "8 1" is not found inside "8 16" or "18
    // 1".
    for (const auto& p : pages) EXPECT_NE(p.find(std::string(" ") + r.bits_samples + " "), std::string::npos) << p;
  }
}

// Fixed at 24 bits, or found from the pages (the page list starts at the photo, so the first page
// looked at is in colour), with or without colour management: the photo page is gs's own drawing,
// pixel for pixel (its pages carry gs's own sRGB profile).
TEST_F(DocumentFormats, PagesMatchTheInterpretersAndPopplersRenders) {
  NEEDS_TOOLS();
  // Page 2 alone, at the resolution the jobs below use and with 4-bit smoothing of text and
  // graphics to match adobe_aa. A difference in either would break the exact comparison.
  ASSERT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 -dGraphicsAlphaBits=4 -dTextAlphaBits=4 "
               "-dFirstPage=2 -dLastPage=2 -sOutputFile=" + q(root / "gs2.png") + " " + q(in() / "mixed.pdf")), 0);
  // With -singlefile the tool adds no page number, so the result is cairo2.png.
  ASSERT_EQ(sh("pdftocairo -png -r 100 -f 2 -l 2 -singlefile " + q(in() / "mixed.pdf") + " " + q(root / "cairo2")), 0);
  struct Row {
    int color_res, icc_option;
    const char* pages;
  } rows[] = {{24, 2, ""}, {24, 1, ""}, {2, 1, "2"}, {0, 0, "2"}};
  for (const Row& r : rows) {
    SCOPED_TRACE("depth " + std::to_string(r.color_res) + " icc " + std::to_string(r.icc_option));
    auto s = job("png");
    s.adobe_res = 100;
    s.adobe_color_res = r.color_res;
    s.adobe_aa = true;
    s.multipage_option = 3;
    s.multipage_loading = *r.pages ? 1 : 0;
    s.loading_pages = r.pages;
    s.icc_option = r.icc_option;
    const std::string log = convert(s, {in() / "mixed.pdf"});
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(root / "out")) pngs.push_back(e.path());
    // Directory order is unspecified. Once sorted, the last file is the photo page both when two
    // pages were written and when the list picked page 2 alone.
    std::sort(pngs.begin(), pngs.end());
    ASSERT_EQ(pngs.size(), *r.pages ? 1u : 2u) << log;
    const fs::path photo = pngs.back();
    // AE counts differing pixels, so 0 demands an identical picture. Poppler draws and smooths
    // edges in its own way, so against it only a PSNR of 25 dB or more is asked for.
    EXPECT_EQ(pav::test::magick_metric("AE", photo.string(), root / "gs2.png"), 0);
    EXPECT_GE(pav::test::magick_metric("PSNR", photo.string(), root / "cairo2.png"), 25);
  }
}

// A PDF of three pictures, one a page: a JPEG, a colour picture and a 1-bit one (qpdf codes
// the raw two with Flate and writes the cross-reference table).
bool pictures_pdf(const fs::path& root, const fs::path& pdf) {
  // The two raw files have no header, so their sizes and depths must agree with the dictionaries
  // below. The colour one is 50 * 20 * 3 = 3000 bytes. The 1-bit one is 64 / 8 * 16 = 128 bytes,
  // its width being a multiple of 8 so that rows need no padding.
  if (sh("convert -size 40x30 plasma:fractal -seed 3 -quality 90 " + q(root / "a.jpg")) != 0 ||
      sh("convert -size 50x20 gradient:red-blue -depth 8 rgb:" + (root / "b.raw").string()) != 0 ||
      sh("convert -size 64x16 pattern:checkerboard -threshold 50% -negate -depth 1 gray:" + (root / "c.raw").string()) != 0)
    return false;
  struct Pic {
    int w, h;
    const char* dict;
    // The JPEG file goes in whole as the stream's data, since DCTDecode takes a complete JPEG. The
    // other two have no filter and are plain samples.
    std::string data;
  } pics[] = {{40, 30, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", bytes_of(root / "a.jpg")},
              {50, 20, "/ColorSpace /DeviceRGB /BitsPerComponent 8", bytes_of(root / "b.raw")},
              {64, 16, "/ColorSpace /DeviceGray /BitsPerComponent 1", bytes_of(root / "c.raw")}};
  std::string doc = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R 6 0 R 9 0 R] /Count 3 >> endobj\n";
  for (int i = 0; i < 3; ++i) {
    const Pic& p = pics[i];
    // Each picture takes three object numbers in a row. The pages fall on 3, 6 and 9, which the
    // Kids array above already names. For i = 1 the page is 6, its content 7 and its image 8.
    const int page = 3 + 3 * i, content = page + 1, image = page + 2;
    // An image is drawn in a unit square, so this matrix stretches it to its pixel size in points.
    // The page box has the same size, so the picture fills the page exactly.
    const std::string draw = std::to_string(p.w) + " 0 0 " + std::to_string(p.h) + " 0 0 cm /Im0 Do";
    doc += std::to_string(page) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.w) + " " +
           std::to_string(p.h) + "] /Contents " + std::to_string(content) + " 0 R /Resources << /XObject << /Im0 " +
           std::to_string(image) + " 0 R >> >> >> endobj\n";
    doc += std::to_string(content) + " 0 obj << /Length " + std::to_string(draw.size()) + " >> stream\n" + draw +
           "\nendstream endobj\n";
    doc += std::to_string(image) + " 0 obj << /Type /XObject /Subtype /Image /Width " + std::to_string(p.w) +
           " /Height " + std::to_string(p.h) + " " + p.dict + " /Length " + std::to_string(p.data.size()) +
           " >> stream\n" + p.data + "\nendstream endobj\n";
  }
  // No cross-reference table is written, as the offsets would have to be counted here. qpdf
  // rebuilds one from the objects it finds.
  doc += "trailer << /Root 1 0 R >>\n%%EOF\n";
  std::ofstream(root / "raw.pdf", std::ios::binary) << doc;
  const int rc = sh("qpdf " + q(root / "raw.pdf") + " " + q(pdf));
  // qpdf exits with 3 when it succeeded with warnings, which a file without a cross-reference
  // table causes, so that status is accepted along with 0.
  return (rc == 0 || rc == 3 * 256) && fs::exists(pdf);
}

// The writer takes the pages while the interpreter still draws the later ones: a later page that
// cannot be read, or a run that ends pages short, still fails the file with its reason and leaves
// no output. A stand-in interpreter leads the PATH for these jobs and writes the page files.
TEST_F(DocumentFormats, ALaterPageThatCannotBeHadFailsTheFileAndLeavesNoOutput) {
  NEEDS_TOOLS();
  const fs::path fake = root / "fake";
  fs::create_directories(fake);
  ASSERT_EQ(sh("convert -size 30x20 xc:red -depth 8 -type TrueColor -compress none " + q(root / "page.tif")), 0);
  // The script finds the page directory from the -sOutputFile argument and writes page 1, then
  // waits so that the writer can start before page 2 appears. "damaged" puts text in page 2 and
  // still delivers the rest. "short" stops after two pages with exit code 0, so the exit code
  // alone does not show that pages are lacking.
  std::ofstream(fake / "gs") << R"(#!/bin/sh
for a in "$@"; do case "$a" in -sOutputFile=*) out="${a#-sOutputFile=}";; esac; done
dir=$(dirname "$out")
cp "$PAV_CANNED" "$dir/00001.tif"
sleep 0.3
if [ "$PAV_STAND_IN" = damaged ]; then printf 'not a page' > "$dir/00002.tif"; else cp "$PAV_CANNED" "$dir/00002.tif"; fi
[ "$PAV_STAND_IN" = short ] && exit 0
for n in 3 4 5; do cp "$PAV_CANNED" "$dir/0000$n.tif"; done
)";
  // The shell script needs its execute permission, or the search along PATH would pass over it to
  // the real interpreter.
  fs::permissions(fake / "gs", fs::perms::owner_all);
  // Restores the environment from its destructor, so a failed ASSERT, which returns from the test
  // early, does not leave later tests with the script as their interpreter. It must be built
  // before PATH is changed, because it saves the old value then.
  struct PathGuard {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ~PathGuard() {
      setenv("PATH", old.c_str(), 1);
      unsetenv("PAV_STAND_IN");
      unsetenv("PAV_CANNED");
    }
  } path;
  // The old PATH stays behind the new directory: the script itself needs dirname, cp and sleep,
  // and tiff_pages() needs tiffinfo.
  setenv("PATH", (fake.string() + ":" + path.old).c_str(), 1);
  setenv("PAV_CANNED", (root / "page.tif").c_str(), 1);
  const struct {
    const char* mode;
    const char* reason;  // empty: the file converts
  } rows[] = {{"whole", ""}, {"damaged", "rendered page 2 could not be read"}, {"short", "rendered 2 of 5 pages"}};
  // The "whole" row shows that the script can satisfy the engine, so the failures in the other two
  // rows come from the pages and not from the script.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    setenv("PAV_STAND_IN", r.mode, 1);
    auto s = job("tif");
    s.adobe_color_res = 24;
    const std::string log = convert(s, {in() / "five.pdf"});
    if (!*r.reason) {
      ASSERT_TRUE(fs::exists(out("five.tif"))) << log;
      EXPECT_EQ(tiff_pages(out("five.tif")).size(), 5u);
      continue;
    }
    EXPECT_NE(log.find(r.reason), std::string::npos) << log;
    // Page 1 was good in both failing rows, so an empty directory shows that pages already taken
    // do not survive as a partial file.
    EXPECT_TRUE(fs::is_empty(root / "out")) << log;
  }
}

TEST_F(DocumentFormats, PageFilesCarryTheDocumentsXmpAsTheMetadataToolCopiesIt) {
  NEEDS_TOOLS();
  if (!pav::test::have_tool("exiftool")) PAV_SKIP_WITHOUT_TOOL() << "needs exiftool";
  // Two pages with a title and an author, which the interpreter also writes as XMP.
  ASSERT_TRUE(from_postscript("%!PS\n[ /Title (Quarterly Report) /Author (Ann Example) /DOCINFO pdfmark\n"
                              "/Helvetica findfont 20 scalefont setfont 10 100 moveto (one) show showpage\n"
                              "10 100 moveto (two) show showpage\n",
                              in() / "report.pdf"));
  // The XMP tags of a file in name order, its toolkit name aside.
  auto xmp = [](const fs::path& f) { return out_of("exiftool -XMP:all -x XMPToolkit -s -G1 -sort " + q(f)); };
  const struct {
    const char* ext;
    int option;
    // A TIFF holds both pages in one file, while the PNG row gives two files, each of which must
    // carry the document's metadata.
    std::vector<const char*> files;
  } rows[] = {{"tif", 1, {"report.tif"}}, {"png", 3, {"report_page_01.png", "report_page_02.png"}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ext);
    auto s = job(r.ext);
    s.multipage_option = r.option;
    const std::string log = convert(s, {in() / "report.pdf"});
    for (const char* name : r.files) {
      const fs::path o = out(name);
      ASSERT_TRUE(fs::exists(o)) << log;
      const std::string ours = xmp(o);
      EXPECT_NE(ours.find("Quarterly Report"), std::string::npos) << ours;
      EXPECT_NE(ours.find("Ann Example"), std::string::npos) << ours;
      // The metadata tool's own copy into the same page without its XMP holds the same tags.
      const fs::path ref = root / (std::string("ref.") + r.ext);
      // The reference starts from our own output, so the format and pixels are the same and only
      // the metadata is rebuilt. Both PNG pages use the same reference name, hence the
      // overwriting.
      fs::copy_file(o, ref, fs::copy_options::overwrite_existing);
      ASSERT_EQ(sh("exiftool -q -overwrite_original -XMP:all= " + q(ref)), 0);
      // The quotes around the createdate argument keep the shell from taking its < as a
      // redirection.
      ASSERT_EQ(sh("exiftool -q -m -overwrite_original -TagsFromFile " + q(in() / "report.pdf") +
                   " -all:all '-createdate<datetimeoriginal' " + q(ref)),
                0);
      EXPECT_EQ(ours, xmp(ref));
      // The pixels are the page's own.
      EXPECT_EQ(pav::test::magick_metric("AE", o.string() + "[0]", fs::path(ref.string() + "[0]")), 0);
    }
  }
}

TEST_F(DocumentFormats, EmbeddedPicturesBecomeThePages) {
  NEEDS_TOOLS();
  ASSERT_TRUE(pictures_pdf(root, in() / "pictures.pdf"));
  const std::string list = out_of("pdfimages -list " + q(in() / "pictures.pdf"));
  // Checks the test document itself: the first picture must still be a JPEG after qpdf rewrote the
  // file, or that kind of picture would go untested.
  ASSERT_NE(list.find("jpeg"), std::string::npos) << list;
  // Writes ref-000.png to ref-002.png, one a picture, which the loop below pairs with TIFF pages 0
  // to 2.
  ASSERT_EQ(sh("pdfimages -png " + q(in() / "pictures.pdf") + " " + q(root / "ref")), 0);
  auto s = job("tif");
  s.adobe_extract_images = true;
  // Both documents go through one job, so the text-only one has to fail without costing the other
  // its output.
  const std::string log = convert(s, {in() / "pictures.pdf", in() / "five.pdf"});
  ASSERT_TRUE(fs::exists(out("pictures.tif"))) << log;
  ASSERT_EQ(tiff_pages(out("pictures.tif")).size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string ref = (root / ("ref-00" + std::to_string(i) + ".png")).string();
    EXPECT_EQ(pav::test::magick_metric("AE", out("pictures.tif").string() + "[" + std::to_string(i) + "]", ref), 0);
  }
  // A PDF of text only has nothing to take.
  EXPECT_FALSE(fs::exists(out("five.tif")));
  EXPECT_NE(log.find("no embedded pictures"), std::string::npos) << log;
}

TEST_F(DocumentFormats, HostileDocumentsDoNothingAndEnd) {
  NEEDS_TOOLS();
  // Each endless document burns the whole limit: 6 s stops them and leaves a tiny page of the
  // others ample time on a loaded machine.
  setenv("PAV_INTERPRETER_SECONDS", "6", 1);
  // Exists only if a document managed to run a command or write a file, as pipe.ai and write.ai
  // try to do.
  const fs::path marker = root / "pwned";
  // The first two never end, one without a page and one with endless pages. The next three try a
  // command, a write and a read outside their own files. The last two are harmless inside, but one
  // name looks like an interpreter option and the other like a pipe, with a space and both kinds
  // of quote.
  struct Doc {
    const char* name;
    std::string ps;
  } docs[] = {
      {"loop.ai", "%!PS\n{} loop\n"},
      {"pages.ai", "%!PS\n{ showpage } loop\n"},
      {"pipe.ai", "%!PS\n(%pipe%touch " + marker.string() + ") (w) file closefile showpage\n"},
      {"write.ai", "%!PS\n(" + marker.string() + ") (w) file closefile showpage\n"},
      {"passwd.ai", "%!PS\n(/etc/passwd) (r) file 100 string readstring pop == showpage\n"},
      {"-dNOSAFER.ai", "%!PS\n/Helvetica findfont 20 scalefont setfont 10 10 moveto (ok) show showpage\n"},
      {"%pipe%x 'q\".ai", "%!PS\n/Helvetica findfont 20 scalefont setfont 10 10 moveto (ok) show showpage\n"},
  };
  std::vector<fs::path> sources;
  for (const Doc& d : docs) {
    std::ofstream(in() / d.name, std::ios::binary) << d.ps;
    sources.push_back(in() / d.name);
  }
  // An ordinary document at the end of the list shows that the job carries on after the ones
  // before it.
  sources.push_back(in() / "five.pdf");
  auto s = job("png");
  s.multipage_option = 1;
  s.adobe_color_res = 24;
  const auto t0 = std::chrono::steady_clock::now();
  const std::string log = convert(s, sources);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(fs::exists(marker));
  // The two endless documents account for about 2 * 6 = 12 s, so this bound leaves wide room for a
  // slow machine and still catches a limit that does not work.
  EXPECT_LT(seconds, 120);
  EXPECT_FALSE(fs::exists(out("loop.png")));
  EXPECT_NE(log.find("was stopped"), std::string::npos) << log;
  // Odd names are one argument each: the documents render.
  EXPECT_TRUE(fs::exists(out("-dNOSAFER.png"))) << log;
  EXPECT_TRUE(fs::exists(out("%pipe%x 'q\".png"))) << log;
  // PNG holds one page a file, so even with multipage_option 1 the pages get numbered names. The
  // fifth one shows that the whole document was rendered.
  EXPECT_TRUE(fs::exists(out("five_page_05.png"))) << log;
  // The page loop wrote at most its bound before it was stopped.
  std::size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "tmp")) left += e.is_regular_file() ? 1 : 0;
  EXPECT_LT(left, 50u);
}

TEST_F(DocumentFormats, PdfAndAiWritersMakeValidDocuments) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 120x90 plasma:fractal -seed 5 -depth 8 " + q(in() / "p1.png")), 0);
  // The second page is the first one mirrored, so the two differ and a picture taken from the
  // wrong page would not match p1.png.
  ASSERT_EQ(sh("convert " + q(in() / "p1.png") + " -flop " + q(root / "p2.png") + " && convert " + q(in() / "p1.png") +
               " " + q(root / "p2.png") + " -compress lzw " + q(in() / "two.tif")), 0);
  struct Row {
    const char* ext;
    bool cmyk;
    int option;
    // PDF takes both pages in one file under option 1 and one a file under option 3. AI gives two
    // files even under option 1.
    int files;
    const char* colour;  // of the first picture, as pdfimages lists it
  } rows[] = {
      {"pdf", false, 1, 1, "rgb"},
      {"pdf", true, 1, 1, "cmyk"},
      {"pdf", false, 3, 2, "rgb"},
      {"ai", false, 1, 2, "rgb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.ext) + (r.cmyk ? " cmyk" : "") + " option " + std::to_string(r.option));
    auto s = job(r.ext);
    s.pdf_cmyk = s.ai_cmyk = r.cmyk;
    s.pdf_compression = 0;
    s.pdf_paper = 12;
    s.multipage_option = r.option;
    const std::string log = convert(s, {in() / "two.tif"});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / "out")) files.push_back(e.path());
    // Sorting puts the first page in files[0], which the comparison with p1.png relies on.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(int(files.size()), r.files) << log;
    for (const auto& f : files) {
      // An exit code of 0 from this check means neither errors nor warnings, which is stricter
      // than what pictures_pdf() accepts.
      EXPECT_EQ(sh("qpdf --check " + q(f)), 0) << f;
      const std::string list = out_of("pdfimages -list " + q(f));
      EXPECT_NE(list.find(r.colour), std::string::npos) << list;
    }
    // CMYK rows are left out because their pixels have changed colour space and could not be
    // expected to equal the RGB source exactly.
    if (!r.cmyk) {
      // Lossless pages render back as the source.
      ASSERT_EQ(sh("pdfimages -png " + q(files[0]) + " " + q(root / "back")), 0);
      EXPECT_EQ(pav::test::magick_metric("AE", (root / "back-000.png").string(), in() / "p1.png"), 0) << files[0];
    }
  }
}

TEST_F(DocumentFormats, SearchablePdfHoldsTheRecognisedText) {
  NEEDS_TOOLS();
  if (!pav::test::have_tool("tesseract") || !pav::test::have_tool("pdftotext"))
    PAV_SKIP_WITHOUT_TOOL() << "needs tesseract and pdftotext";
  const fs::path ps = root / "text.ps";
  // Three identical pages: the loop pushes its counter each time, and pop drops it because the
  // page does not use it.
  std::ofstream(ps, std::ios::binary) << "%!PS\n<< /PageSize [400 120] >> setpagedevice\n"
                                         "/Helvetica-Bold findfont 48 scalefont setfont\n"
                                         "1 1 3 { pop 20 40 moveto (PICTAVO) show showpage } for\n";
  // The text becomes pixels only: at 300 dots an inch a page is about 1667 by 500 grey pixels. Any
  // text found later must therefore come from recognition.
  ASSERT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffgray -r300 -sCompression=lzw -sOutputFile=" +
               q(in() / "scan.tif") + " " + q(ps)), 0);
  auto s = job("pdf");
  s.create_searchable_pdf = true;
  s.searchable_pdf_lang = "eng+deu";
  std::string log = convert(s, {in() / "scan.tif"});
  ASSERT_TRUE(fs::exists(out("scan.pdf"))) << log;
  EXPECT_EQ(sh("qpdf --check " + q(out("scan.pdf"))), 0);
  const std::string info = out_of("pdfinfo " + q(out("scan.pdf")));
  // "Pages:" is six characters long, so the number is read from just after it, and atoi skips the
  // spaces in between.
  EXPECT_EQ(std::atoi(info.c_str() + info.find("Pages:") + 6), 3) << info;
  // Reads page 3 alone, since text found anywhere in the document would not show that the last
  // page was recognised too.
  EXPECT_NE(out_of("pdftotext -f 3 -l 3 " + q(out("scan.pdf")) + " -").find("PICTAVO"), std::string::npos);

  // One file a page now, and each must hold its own recognised text.
  s.multipage_option = 3;
  log = convert(s, {in() / "scan.tif"});
  int files = 0;
  for (const auto& e : fs::directory_iterator(root / "out")) {
    ++files;
    EXPECT_NE(out_of("pdftotext " + q(e.path()) + " -").find("PICTAVO"), std::string::npos) << e.path();
  }
  EXPECT_EQ(files, 3) << log;

  s.multipage_option = 1;
  // The separator is a semicolon where the setting needs "+", so the job must refuse it and say
  // why.
  s.searchable_pdf_lang = "en;rm";
  log = convert(s, {in() / "scan.tif"});
  EXPECT_FALSE(fs::exists(out("scan.pdf")));
  // The writer's reason reaches the file's line word for word, and the file fails.
  EXPECT_NE(log.find("Converting to PDF... Error: Could not convert file (the OCR language setting \"en;rm\" is not a "
                     "list of codes joined by \"+\")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" _fail"), std::string::npos) << log;
}

TEST_F(DocumentFormats, DjVuPagesReadAsTheirSources) {
  NEEDS_TOOLS();
  for (const char* t : {"c44", "cjb2", "djvm"})
    if (!pav::test::have_tool(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  ASSERT_EQ(sh("convert -size 200x150 pattern:checkerboard -threshold 50% " + q(root / "bw.pbm")), 0);
  ASSERT_EQ(sh("convert -size 200x150 gradient:orange-navy -depth 8 " + q(root / "colour.ppm")), 0);
  // cjb2 codes the black and white page without loss and c44 codes the colour page with loss. That
  // is why page 0 must match exactly below and page 1 only to 35 dB. djvm binds them in that
  // order.
  ASSERT_EQ(sh("cjb2 " + q(root / "bw.pbm") + " " + q(root / "bw.djvu") + " && c44 " + q(root / "colour.ppm") + " " +
               q(root / "colour.djvu") + " && djvm -c " + q(in() / "book.djvu") + " " + q(root / "bw.djvu") + " " +
               q(root / "colour.djvu")), 0);
  {
    // Keeps the first third of the book, so the document breaks off partway. It sits in the middle
    // of the source list, and the Flash file's message afterwards shows that the job went on past
    // it.
    const std::string b = bytes_of(in() / "book.djvu");
    std::ofstream(in() / "cut.djvu", std::ios::binary) << b.substr(0, b.size() / 3);
  }
  // Four bytes: the signature and a version. A Flash header goes on with a four-byte length, so
  // this one ends too early.
  std::ofstream(in() / "movie.swf", std::ios::binary) << "FWS\x0a";
  auto s = job("tif");
  s.jpg_quality = 95;
  const std::string log = convert(s, {in() / "book.djvu", in() / "cut.djvu", in() / "movie.swf"});
  ASSERT_TRUE(fs::exists(out("book.tif"))) << log;
  ASSERT_EQ(tiff_pages(out("book.tif")).size(), 2u);
  EXPECT_EQ(pav::test::magick_metric("AE", out("book.tif").string() + "[0]", root / "bw.pbm"), 0);
  EXPECT_GE(pav::test::magick_metric("PSNR", out("book.tif").string() + "[1]", root / "colour.ppm"), 35);
  EXPECT_NE(log.find("the Flash file's header is cut short"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(out("movie.tif")));
}

TEST_F(DocumentFormats, PclJobsForEachDevice) {
  NEEDS_TOOLS();
  ASSERT_EQ(sh("convert -size 400x600 xc:white -fill black -draw 'rectangle 50,50 300,300' " + q(in() / "page.png")), 0);
  struct Row {
    int device;
    std::string expect;  // empty: no file
  } rows[] = {{0, ") HP-PCL XL;"}, {1, ") HP-PCL XL;"}, {2, "0u0Z"}, {3, "0u0Z"}, {4, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE("pcl_mono " + std::to_string(r.device));
    auto s = job("pcl");
    s.pcl_mono = r.device;
    s.pcl_paper = 8;  // letter, upright
    // Zero offsets are what the "0u0Z" of devices 2 and 3 reflects: u carries the horizontal
    // offset and Z the vertical one.
    s.pcl3_x = s.pcl3_y = s.pcl4_x = s.pcl4_y = 0;
    const std::string log = convert(s, {in() / "page.png"});
    if (r.expect.empty()) {
      EXPECT_FALSE(fs::exists(out("page.pcl")));
      EXPECT_NE(log.find("is not one of 0-3"), std::string::npos) << log;
      continue;
    }
    ASSERT_TRUE(fs::exists(out("page.pcl"))) << log;
    // The expected text belongs to the job's opening commands. Looking only there avoids a chance
    // match in the picture data further on.
    const std::string head = bytes_of(out("page.pcl")).substr(0, 1000);
    EXPECT_NE(head.find(r.expect), std::string::npos) << out_of("od -c " + q(out("page.pcl")) + " | head -8");
    EXPECT_EQ(head.find("-180u36Z"), std::string::npos);
  }
}

}  // namespace document_formats_e2e_test
