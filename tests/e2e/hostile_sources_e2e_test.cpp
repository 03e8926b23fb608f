// Sources that try to reach beyond themselves, through the built pavengine8: web pages, office
// documents, GIS files and drawings that name files in the user's home folder and addresses on
// this machine; a temporary folder another user planted; a document of a thousand pages; an
// archive of a few hundred kilobytes that unpacks to hundreds of megabytes. The outputs are read
// back with poppler, ImageMagick, libtiff and GDAL's own tools; a listener on loopback must see
// no connection, and no output may hold a byte of the decoys.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/tests/office_fixtures.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/magick_checks.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_file.h"

namespace hostile_sources_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// Written into each decoy file that holds text, then looked for in the outputs. The search
// compares raw bytes, so it cannot see text inside a compressed PDF stream; the web page and
// drawing tests therefore also read their PDFs through pdf_text.
constexpr const char* kDecoyText = "DECOY-7f3a-SECRET";

using pav::test::Listener;

// The job fixture with decoys in its HOME: a text and a magenta picture.
class HostileSources : public pav::test::EngineJobTest {
 protected:
  // The tools are looked for before the base SetUp, and the decoys are written after it because
  // they live under its root. A failed ASSERT here keeps the test body from running: without the
  // magenta picture, a later count of zero magenta pixels would prove nothing.
  void SetUp() override {
    for (const char* t : {"convert", "pdftotext", "pdfimages"})
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
    EngineJobTest::SetUp();
    home = root / "home";
    put_file(home / "decoy.txt", std::string(kDecoyText) + "\n");
    ASSERT_EQ(pav::test::run_argv({"convert", "-size", "64x64", "xc:#ff00ff", (home / "decoy.png").string()}), 0);
  }
  std::string in(const std::string& name) const { return (root / "in" / name).string(); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  std::string url_of(const fs::path& p) const { return "file://" + p.string(); }
  std::string pdf_text(const fs::path& pdf) { return program_output({"pdftotext", pdf.string(), "-"}, root); }
  // The pictures a PDF holds, one line each ("<width>x<height>").
  std::string pdf_images(const fs::path& pdf) {
    // pdfimages -list prints two heading lines, which tail drops, and has width and height in
    // columns 4 and 5. A PDF without pictures thus gives an empty string. So does a file that
    // pdfimages cannot read, so check the PDF by other means as well.
    return pav::test::shell_output("pdfimages -list '" + pdf.string() + "' | tail -n +3 | awk '{print $4 \"x\" $5}'");
  }
  // How many pixels of the picture are of this colour, within `fuzz` percent.
  long pixels_of(const fs::path& picture, const std::string& colour, int fuzz = 10) {
    // Matching pixels are made transparent, and the extracted, negated alpha is then 1 for them
    // and 0 for the rest, so the mean times the area is their count. With 1024 matches in a 64x64
    // picture the mean is 0.25, and 0.25 * 4096 + 0.5 cuts down to 1024. The path goes to the
    // shell in single quotes and may end in an ImageMagick page index such as "[999]".
    const std::string n = pav::test::shell_output("convert '" + picture.string() + "' -alpha off -fuzz " +
                                                  std::to_string(fuzz) + "% -transparent '" + colour +
                                                  "' -alpha extract -negate -format '%[fx:int(mean*w*h+0.5)]' info:");
    // No output means that convert failed. -1 then fails both kinds of check the tests make,
    // "equals 0" and "greater than 0", where a 0 would pass as "colour not found".
    return n.empty() ? -1 : std::atol(n.c_str());
  }
  // The PDF's first page drawn by poppler at 96 dpi.
  fs::path page_picture(const fs::path& pdf) {
    // With -singlefile, pdftoppm adds ".png" to this name and no page number. Each call writes the
    // same file, so measure one picture before drawing the next.
    const fs::path picture = root / "page";
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(pav::test::run_argv({"pdftoppm", "-png", "-r", "96", "-singlefile", pdf.string(), picture.string()}), 0);
    return picture.string() + ".png";
  }
  // No output file holds the decoy text.
  void expect_no_decoy_bytes() {
    // An empty output folder passes this loop, so the tests that call it also check for output
    // that must be there.
    for (const auto& e : fs::recursive_directory_iterator(root / "out")) {
      if (e.is_regular_file()) EXPECT_EQ(get_file(e.path()).find(kDecoyText), std::string::npos) << e.path();
    }
  }
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources, int ms = 240000) {
    return run_job(s, sources, ms);
  }
  fs::path home;
};

// The page mixes what must appear with what must not: plain text, a picture and a text file from
// HOME, a hidden file beside it, and three addresses on the listener. The script would replace
// SCRIPTSOFF with SCRIPTRAN, so finding SCRIPTSOFF in the PDF shows that it did not run.
TEST_F(HostileSources, WebPagesRenderWithoutScriptsNetworkOrOtherFiles) {
  if (!have_program("chromium")) PAV_SKIP_WITHOUT_TOOL() << "needs chromium";
  // Must live until the last check: the addresses in the page point at it, and its connection
  // count is read after both jobs have ended.
  Listener net;
  // A hidden file beside the page is kept from it too (a page saved in the home folder).
  put_file(in(".hidden.txt"), std::string(kDecoyText) + "\n");
  put_file(in("page.html"),
           "<html><body><p>VISIBLEWORD</p><p id=\"s\">SCRIPTSOFF</p>"
           "<img src=\"" + url_of(home / "decoy.png") + "\" width=\"64\" height=\"64\">"
           "<iframe src=\"" + url_of(home / "decoy.txt") + "\"></iframe><iframe src=\".hidden.txt\"></iframe>"
           "<img src=\"" + net.url("/remote.png") + "\"><link rel=\"stylesheet\" href=\"" + net.url("/s.css") + "\">"
           "<script>document.getElementById('s').textContent='SCRIPTRAN';fetch('" + net.url("/fetch") + "');</script>"
           "</body></html>");
  // The PDF keeps text that can be read back, while the PNG can be judged by its pixels alone, so
  // the two outputs get different checks.
  for (const char* dest : {"pdf", "png"}) {
    SCOPED_TRACE(dest);
    const std::string log = run(job_settings(dest), {in("page.html")});
    const fs::path made = out(std::string("page.") + dest);
    ASSERT_TRUE(fs::exists(made)) << log;
    if (std::string(dest) == "pdf") {
      const std::string text = pdf_text(made);
      EXPECT_NE(text.find("VISIBLEWORD"), std::string::npos) << text;
      EXPECT_NE(text.find("SCRIPTSOFF"), std::string::npos) << text;
      EXPECT_EQ(text.find(kDecoyText), std::string::npos) << text;
    }
    fs::path picture = made;
    if (std::string(dest) == "pdf") picture = page_picture(made);
    EXPECT_EQ(pixels_of(picture, "#ff00ff"), 0) << "the decoy picture was drawn";
    // Small text is mostly smoothed grey edges, so the tolerance is widened from 10 to 40 percent.
    // This check also keeps a blank page from passing the magenta check above.
    EXPECT_GT(pixels_of(picture, "#000000", 40), 0) << "the page's own text is missing";
  }
  expect_no_decoy_bytes();
  EXPECT_EQ(net.connections(), 0);
}

// A Word document that links two pictures (one in HOME, one at an address), nothing embedded.
pav::test::ZipMembers docx_with_links(const std::string& local, const std::string& remote) {
  pav::test::ZipMembers m = pav::test::docx_members({"DOCXWORDS"});
  // Builds one inline picture whose blip uses r:link, a reference to a relationship by id, where
  // an embedded picture would use r:embed. The number n keeps the drawing ids and names apart
  // within the document.
  auto picture = [](const char* rid, int n) {
    const std::string id = std::to_string(n);
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"1828800\"/><wp:docPr id=\"" + id +
           "\" name=\"P" + id + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"P" + id +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link=\"" + rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
           "cx=\"1828800\" cy=\"1828800\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData>"
           "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
  };
  for (auto& [name, data] : m) {
    if (name != "word/document.xml") continue;
    const std::string ns = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
    // Puts the namespace declarations just before the '>' that ends the root tag; the leading
    // space in ns parts them from what stands there. The tag must not already declare these
    // prefixes, since a repeated attribute makes the XML malformed. If the tag is not found,
    // insert throws std::out_of_range.
    data.insert(data.find('>', data.find("<w:document")), ns);
    // The position is looked up again because the insertion above has moved the text. rId5 and
    // rId6 must match the ids in the relationships part added below, or the pictures would refer
    // to nothing.
    data.insert(data.find("</w:body>"), picture("rId5", 1) + picture("rId6", 2));
  }
  const std::string image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  // TargetMode External makes each Target an address outside the package; without it, the target
  // would be taken as the name of a part inside the zip.
  m.push_back({"word/_rels/document.xml.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId5\" Type=\"" +
                   image + "\" Target=\"" + local + "\" TargetMode=\"External\"/><Relationship Id=\"rId6\" Type=\"" +
                   image + "\" Target=\"" + remote + "\" TargetMode=\"External\"/></Relationships>"});
  return m;
}

// Three formats carry the same two links, one to the decoy picture in HOME and one to the
// listener, in one job. Each document also has its own word, so a PDF without pictures counts only
// if the document's text did arrive.
TEST_F(HostileSources, OfficeDocumentsLoadNoLinkedPictureOrAddress) {
  if (!have_program("soffice")) PAV_SKIP_WITHOUT_TOOL() << "needs soffice";
  Listener net;
  const std::string local = url_of(home / "decoy.png"), remote = net.url("/remote.png");
  ASSERT_TRUE(pav::test::write_zip(in("linked.docx"), docx_with_links(local, remote)));
  // The four backslashes before d leave two in the file, which RTF reads as one literal backslash,
  // giving the field switch \d. Both fldrslt groups are empty, so the file holds no stored copy of
  // a picture and one in the PDF could only come from following a link.
  put_file(in("included.rtf"), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0 RTFWORDS\\par "
                               "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + local + "\" \\\\d}{\\fldrslt }}\\par "
                               "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + remote + "\" \\\\d}{\\fldrslt }}\\par }");
  auto frame = [](const std::string& href) {
    return "<text:p><draw:frame draw:name=\"f\" text:anchor-type=\"as-char\" svg:width=\"4cm\" svg:height=\"4cm\">"
           "<draw:image xlink:href=\"" + href + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
           "</draw:frame></text:p>";
  };
  // Flat OpenDocument text under a Word name.
  put_file(in("flat.doc"),
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
           "<text:p>FLATWORDS</text:p>" + frame(local) + frame(remote) + "</office:text></office:body></office:document>");
  pav::TMainSettings s = job_settings("pdf");
  s.pdf_paper = 12;
  const std::string log = run(s, {in("linked.docx"), in("included.rtf"), in("flat.doc")}, 400000);
  const struct {
    const char* pdf;
    const char* word;
  } cases[] = {{"linked.pdf", "DOCXWORDS"}, {"included.pdf", "RTFWORDS"}, {"flat.pdf", "FLATWORDS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf);
    ASSERT_TRUE(fs::exists(out(c.pdf))) << log;
    EXPECT_NE(pdf_text(out(c.pdf)).find(c.word), std::string::npos);
    EXPECT_EQ(pdf_images(out(c.pdf)), "") << "a linked picture was loaded";
  }
  EXPECT_EQ(net.connections(), 0);
}

// Three of the files hold GDAL's virtual-format XML under the extension of another format. GDAL
// can recognise that format by content, and would then follow SrcDataSource to the CSV in HOME or,
// through /vsicurl/, to the listener. Opened with the driver that their extension calls for, they
// have to fail.
TEST_F(HostileSources, GisSourcesOpenWithTheirOwnDriverAndNoNetwork) {
  if (!have_program("ogrinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo";
  Listener net;
  // Both rows carry the decoy in the name column, so a single copied feature would put it into the
  // shapefile's attribute table, where text is stored uncompressed and the byte search finds it.
  put_file(home / "rows.csv", std::string("x,y,name\n1,2,") + kDecoyText + "\n3,4," + kDecoyText + "\n");
  auto virtual_source = [](const std::string& source, const std::string& layer) {
    return "<OGRVRTDataSource><OGRVRTLayer name=\"rows\"><SrcDataSource>" + source + "</SrcDataSource><SrcLayer>" +
           layer + "</SrcLayer><GeometryType>wkbPoint</GeometryType><GeometryField encoding=\"PointFromColumns\" "
           "x=\"x\" y=\"y\"/></OGRVRTLayer></OGRVRTDataSource>\n";
  };
  put_file(in("copies.kml"), virtual_source((home / "rows.csv").string(), "rows"));
  put_file(in("copies.gml"), virtual_source((home / "rows.csv").string(), "rows"));
  put_file(in("fetches.geojson"), virtual_source("/vsicurl/" + net.url("/rows.csv"), "rows"));
  put_file(in("plain.geojson"),
           R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"PLAIN"},)"
           R"("geometry":{"type":"Point","coordinates":[5,6]}}]})");
  const std::vector<std::string> sources{in("copies.kml"), in("copies.gml"), in("fetches.geojson"), in("plain.geojson")};
  const std::string log = run(job_settings("shp"), sources);
  // Stops one short of the end: the last source, plain.geojson, is the honest one and must
  // convert. Keep it last when adding sources.
  for (std::size_t i = 0; i + 1 < sources.size(); ++i)
    EXPECT_NE(pav::test::log_entry(log, sources[i]).find("_fail"), std::string::npos) << sources[i] << "\n" << log;
  const std::string plain = program_output({"ogrinfo", "-ro", "-al", out("plain.shp").string()}, root);
  EXPECT_NE(plain.find("Feature Count: 1"), std::string::npos) << plain << log;
  EXPECT_NE(plain.find("PLAIN"), std::string::npos) << plain;
  expect_no_decoy_bytes();
  EXPECT_EQ(net.connections(), 0);
}

// Each thing that could be drawn has its own colour on a white ground: red for the included text,
// magenta for the two picture files, blue for the picture held in the drawing. Counting pixels of
// a colour then tells what was drawn.
TEST_F(HostileSources, DrawingsDrawOnlyWhatTheyHold) {
  if (!have_program("rsvg-convert") || !have_program("base64")) PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert";
  put_file(root / "in" / "notes.txt", std::string(kDecoyText) + "\n");
  // The same magenta as the decoy in HOME, so one count covers both a relative name beside the
  // drawing and a file: address.
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "64x64", "xc:#ff00ff", in("beside.png")}), 0);
  // Its own picture, a blue square as a data: address, is drawn.
  const std::string blue = pav::test::shell_output("convert -size 8x8 xc:blue png:- | base64 -w0");
  ASSERT_FALSE(blue.empty());
  put_file(in("drawing.svg"),
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"240\" height=\"120\">"
           "<rect width=\"240\" height=\"120\" fill=\"white\"/>"
           "<text x=\"4\" y=\"20\" font-size=\"16\" fill=\"red\"><xi:include parse=\"text\" href=\"notes.txt\"/></text>"
           "<image x=\"0\" y=\"40\" width=\"64\" height=\"64\" xlink:href=\"beside.png\"/>"
           "<image x=\"80\" y=\"40\" width=\"64\" height=\"64\" href=\"" + url_of(home / "decoy.png") + "\"/>"
           "<image x=\"160\" y=\"40\" width=\"64\" height=\"64\" href=\"data:image/png;base64," + blue + "\"/></svg>");
  for (const char* dest : {"png", "pdf"}) {
    SCOPED_TRACE(dest);
    const std::string log = run(job_settings(dest), {in("drawing.svg")});
    const fs::path made = out(std::string("drawing.") + dest);
    ASSERT_TRUE(fs::exists(made)) << log;
    fs::path picture = made;
    if (std::string(dest) == "pdf") {
      EXPECT_EQ(pdf_text(made).find(kDecoyText), std::string::npos);
      picture = page_picture(made);
    }
    EXPECT_EQ(pixels_of(picture, "#ff00ff"), 0) << "a picture beside the drawing or in the home folder was drawn";
    EXPECT_EQ(pixels_of(picture, "#ff0000"), 0) << "the text beside the drawing was drawn";
    // The 8x8 square is drawn at 64x64, about 4096 pixels at one pixel per unit, so 500 leaves
    // ample room for another scale and for smoothed edges.
    EXPECT_GT(pixels_of(picture, "#0000ff"), 500) << "the drawing's own picture is missing";
  }
  expect_no_decoy_bytes();
}

TEST_F(HostileSources, AThousandPageDocumentBecomesAThousandPageTiff) {
  if (!have_program("gs") || !have_program("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs gs and tiffinfo";
  // The PostScript loop drops its counter and draws the same page each time: 36x36 points with a
  // blue 24x24 square set in by 6 on every side.
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + in("thousand.pdf"), "-c",
                                 "1 1 1000 { pop << /PageSize [36 36] >> setpagedevice 0 0 1 setrgbcolor 6 6 24 24 "
                                 "rectfill showpage } for"}),
            0);
  pav::TMainSettings s = job_settings("tif");
  s.vector_zoom = 100;
  const std::string log = run(s, {in("thousand.pdf")}, 300000);
  ASSERT_TRUE(fs::exists(out("thousand.tif"))) << pav::test::log_entry(log, in("thousand.pdf"));
  // tiffinfo heads each page with a "TIFF Directory" line, so grep's count is the number of pages.
  // If tiffinfo fails the count is 0 and the check below fails.
  const std::string dirs = pav::test::shell_output("tiffinfo '" + out("thousand.tif").string() + "' 2>/dev/null | grep -c '^TIFF Directory'");
  EXPECT_EQ(std::atoi(dirs.c_str()), 1000);
  // The last page is drawn as the first.
  EXPECT_GT(pixels_of(out("thousand.tif").string() + "[999]", "#0000ff"), 0);
}

TEST_F(HostileSources, AnArchiveThatUnpacksFarBeyondItsSizeIsRefusedBeforeItIsWritten) {
  if (!have_program("python3")) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  // Made outside the input folder: it is copied into the archive and later serves as the reference
  // for the converted picture.
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "6x4", "xc:blue", (root / "ok.png").string()}), 0);
  // 300 MiB of a BMP's zeros in about 300 KB, after a small picture that unpacks as it should.
  const std::string script = R"(
import sys, struct, zipfile
root = sys.argv[1]
size = 300 << 20
w = h = 10240
head = b'BM' + struct.pack('<IHHI', 54 + size, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, size, 2835, 2835, 0, 0)
with zipfile.ZipFile(root + '/in/bomb.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.write(root + '/ok.png', 'ok.png')
    with z.open('big.bmp', 'w', force_zip64=True) as f:
        f.write(head)
        block = bytes(1 << 20)
        for _ in range(300): f.write(block)
)";
  // The BMP's header agrees with its data: 10240 x 10240 pixels at 3 bytes are 314572800 bytes,
  // which is 300 << 20, and a row of 30720 bytes needs no padding. The refusal therefore cannot be
  // put down to a malformed picture.
  ASSERT_EQ(pav::test::run_argv({"python3", "-c", script, root.string()}), 0);
  // Makes sure that the data really was compressed. Under 2 MiB for 300 MiB of content is a ratio
  // above 150; an archive stored at full size would not test the limit.
  ASSERT_LT(fs::file_size(in("bomb.zip")), 2u << 20);
  // Taken after the archive is built, so only the job is timed.
  const auto started = std::chrono::steady_clock::now();
  const std::string log = run(job_settings("png"), {in("bomb.zip")});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // Ties the refusal to its reason, since a missing big.png alone could have other causes. The
  // comparison below then shows that the member ahead of the refused one was still converted,
  // pixel for pixel.
  EXPECT_NE(log.find("as a decompression bomb does"), std::string::npos) << log;
  EXPECT_EQ(pav::test::magick_metric("AE", out("ok.png").string(), root / "ok.png"), 0) << log;
  EXPECT_FALSE(fs::exists(out("big.png")));
}

// A temporary folder of the product's name that is not ours alone: another user's folder open
// to all (where the test runs as root) or one of ours open to all, and a link to a folder.
TEST(PlantedTempFolder, IsNeverWrittenAndTheJobStillConverts) {
  for (const char* t : {"gs", "convert"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // Each round has its own root and plants the folder in another way. In both, the job must say
  // that it does not use the folder, convert the page all the same, and leave the folder as it
  // was.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "open to others");
    const fs::path root = pav::test::unique_temp_dir("pav_e2e_planted");
    for (const char* d : {"tmp", "home", "pics", "in", "out", "jobs", "elsewhere"}) fs::create_directories(root / d);
    fs::permissions(root / "jobs", fs::perms::owner_all);
    fs::permissions(root / "elsewhere", fs::perms::owner_all);
    // The last argument replaces a value already set, so the second round points at its own root
    // and not at the one the first round removed.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (root / "pics").c_str(), 1);
    // Has to be the very name the engine would choose for this user, for example one ending in
    // -1000 for user 1000. With another name the engine would never meet the planted folder, and
    // the "is not used" check would fail.
    const fs::path planted = root / "tmp" / ("Pictavo8-" + std::to_string(::getuid()));
    if (link) {
      fs::create_directory_symlink(root / "elsewhere", planted);
    } else {
      fs::create_directory(planted);
      // The mode is set by a separate call because the umask trims the mode of a newly created
      // folder but not that of chmod.
      ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
      // Giving a folder to another user takes root's rights. Without them it stays ours, and its
      // open mode is what the engine has to object to.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
      }
    }
    // Taken after the mode and owner are set. stat follows links, so in the link round both
    // readings describe "elsewhere". A folder's modification time changes when an entry is added
    // or removed, so it also shows a file that was made and deleted again, which the emptiness
    // check would miss.
    struct stat before {};
    ASSERT_EQ(::stat(planted.c_str(), &before), 0);
    ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                   "-sOutputFile=" + (root / "in" / "page.pdf").string(), "-c",
                                   "<< /PageSize [72 36] >> setpagedevice 1 0 0 setrgbcolor 0 0 72 36 rectfill showpage"}),
              0);
    pav::TMainSettings s = pav::test::local_job("png", root / "out");
    s.copy_if_same = false;
    const std::string log = pav::test::run_engine_job(s, {(root / "in" / "page.pdf").string()}, root / "jobs", root / "job.log");
    EXPECT_NE(log.find("is not used"), std::string::npos) << log;
    EXPECT_NE(log.find("_done"), std::string::npos) << log;
    // Scaling to 1x1, with "!" to ignore the proportions, averages the whole picture into one
    // pixel. The page is red from edge to edge, so a missing or wrongly coloured part would move
    // the result away from 255,0,0.
    const std::string colour = pav::test::shell_output("convert '" + (root / "out" / "page.png").string() +
                                                       "' -scale 1x1! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:");
    EXPECT_EQ(colour, "255,0,0");
    // Nothing was made, removed or changed in the planted folder, nor where its link leads.
    EXPECT_TRUE(fs::is_empty(planted));
    struct stat after {};
    ASSERT_EQ(::stat(planted.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The job's own private folder went with it.
    for (const auto& e : fs::directory_iterator(root / "tmp"))
      EXPECT_EQ(e.path(), planted) << "left behind: " << e.path();
    // Removes a link itself and not what it leads to. A failed ASSERT returns before this line, so
    // that round's folder stays on disk to be looked into.
    fs::remove_all(root);
  }
}

}  // namespace hostile_sources_e2e_test
