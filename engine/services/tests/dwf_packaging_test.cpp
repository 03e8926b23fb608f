// Merging one-sheet DWF packages into one, checked with unzip; hostile packages refused with
// the destination left whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/dwf_packaging.h"
#include "engine/services/tests/vector_test_support.h"
#include "imagecore/container/startup.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// Writes packages with Python's zipfile, each "OUT HEADER NAME DATA NAME DATA ... ;;": header
// bytes, then the ZIP; a DATA "@file" is that file's bytes. One run makes all of a test's packages (the interpreter starts slowly).
constexpr const char* kPack = R"(
import sys, zipfile, io
args = sys.argv[1:]
while args:
    end = args.index(';;')
    one, args = args[:end], args[end + 1:]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(2, len(one), 2):
            d = one[i + 1]
            z.writestr(one[i], open(d[1:], 'rb').read() if d.startswith('@') else d)
    open(one[0], 'wb').write(one[1].encode() + buf.getvalue())
)";

// Packages are made in two steps: `sheet` and `package` only queue their arguments, and
// `make_packages` writes the whole queue in one interpreter run. The paths they return or take
// therefore name no file until `make_packages` has run, and a test must call it before reading or
// merging anything.
class DwfPackaging : public test::VectorFiles {
 protected:
  // A one-sheet package as the converter writes it, its section named by `id`.
  std::string sheet(const std::string& name, const std::string& id, bool bookmark = true) {
    // This name ties the parts together: the manifest, the bookmark, the descriptor and the folder
    // of the drawing all repeat it, so ids must differ between sheets that are to be merged.
    const std::string sec = "com.autodesk.dwf.ePlot_" + id;
    const std::string manifest =
        "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" name=\"ViewCompanion by Software Companions\"><dwf:Sections>"
        "<dwf:Section type=\"com.autodesk.dwf.ePlot\" name=\"" + sec + "\" title=\"Sheet 1\" version=\"1.2\">"
        "<dwf:Resource href=\"" + sec + "/descriptor.xml\"/></dwf:Section></dwf:Sections></dwf:Manifest>";
    // Without a bookmark the global section is still there but empty, so a merge has to cope with
    // a sheet that adds nothing to it.
    const std::string global = "<ePlot:GlobalSection xmlns:ePlot=\"DWF-ePlot:1.2\">" +
                               (bookmark ? "<Bookmark name=\"Sheet 1\" href=\"" + sec + "\"/>" : std::string()) +
                               "</ePlot:GlobalSection>";
    const std::string desc = "<ePlot:Section name=\"" + sec + "\" title=\"Sheet 1\"/>";
    const std::string p = path(name);
    package(p, "(DWF V06.00)", {"manifest.xml", manifest, "ePlotGlobal/descriptor.xml", global,
                                sec + "/descriptor.xml", desc, sec + "/" + id + ".w2d", "(W2D V06.00)" + id});
    return p;
  }
  void package(const std::string& out, const std::string& header, const std::vector<std::string>& parts) {
    // The order is what the script reads: output, header, name and data pairs, then ";;". `parts`
    // must have an even length, no value may itself be ";;", and data starting with "@" is taken
    // as a file name.
    pending.push_back(out);
    pending.push_back(header);
    pending.insert(pending.end(), parts.begin(), parts.end());
    pending.push_back(";;");
  }
  // Writes every package asked for so far.
  void make_packages() {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", kPack};
    argv.insert(argv.end(), pending.begin(), pending.end());
    // Emptied before the check, so a later call never writes these packages again.
    pending.clear();
    ASSERT_EQ(test::run_argv(argv), 0);
  }
  std::vector<std::string> pending;
  std::string unzip_list(const std::string& dwf) {
    // unzip skips the 12 header bytes as leading junk.
    return test::shell_output("unzip -l '" + dwf + "'");
  }
  // unzip -p prints the part's bytes alone, so the result can be compared directly. Both names
  // stand in single quotes and must not contain one.
  std::string part(const std::string& dwf, const std::string& name) {
    return test::shell_output("unzip -p '" + dwf + "' '" + name + "'");
  }
};

// The search resumes one character on, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(DwfPackaging, ThreeSheetsMergeIntoOnePackage) {
  if (!test::have_tools({"python3", "unzip"})) PAV_SKIP_WITHOUT_TOOL() << "needs python3 and unzip";
  // Each input calls itself "Sheet 1", so the titles "Sheet 2" and "Sheet 3" can only come from
  // the merge.
  const std::string s1 = sheet("s1.dwf", "AAA"), s2 = sheet("s2.dwf", "BBB"), s3 = sheet("s3.dwf", "CCC", false);
  make_packages();
  const std::string dest = path("out.dwf");
  // The destination does not exist yet, and the first sheet is expected to arrive as a
  // byte-for-byte copy. Later calls merge into it, the last argument giving the new sheet's
  // number.
  EXPECT_EQ(dwf_append_sheet(dest, s1, 1), 0);
  EXPECT_EQ(slurp(dest), slurp(s1));
  EXPECT_EQ(dwf_append_sheet(dest, s2, 2), 0);
  EXPECT_EQ(dwf_append_sheet(dest, s3, 3), 0);
  EXPECT_EQ(slurp(dest).substr(0, 12), "(DWF V06.00)");
  const std::string list = unzip_list(dest);
  for (const char* id : {"AAA", "BBB", "CCC"}) {
    EXPECT_NE(list.find(std::string("com.autodesk.dwf.ePlot_") + id + "/descriptor.xml"), std::string::npos) << list;
    EXPECT_NE(list.find(std::string("com.autodesk.dwf.ePlot_") + id + "/" + id + ".w2d"), std::string::npos);
  }
  const std::string manifest = part(dest, "manifest.xml");
  // The space after the tag name matters: without it the enclosing "<dwf:Sections>" would be
  // counted as well, giving 4.
  EXPECT_EQ(count(manifest, "<dwf:Section "), 3) << manifest;
  for (const char* t : {"title=\"Sheet 1\"", "title=\"Sheet 2\"", "title=\"Sheet 3\""})
    EXPECT_EQ(count(manifest, t), 1) << t;
  // The input manifests name another producer, so this text shows that the merged manifest was
  // written anew.
  EXPECT_NE(manifest.find("Pictavo by pictavo.example"), std::string::npos);
  const std::string global = part(dest, "ePlotGlobal/descriptor.xml");
  EXPECT_EQ(count(global, "name=\"Sheet 2\""), 1) << global;
  EXPECT_EQ(count(global, "Sheet 3"), 0);  // the third sheet had no bookmark
  // A sheet's title also stands in its own descriptor, so renumbering has to reach that part as
  // well as the manifest.
  EXPECT_NE(part(dest, "com.autodesk.dwf.ePlot_BBB/descriptor.xml").find("title=\"Sheet 2\""), std::string::npos);
  EXPECT_NE(part(dest, "com.autodesk.dwf.ePlot_CCC/descriptor.xml").find("title=\"Sheet 3\""), std::string::npos);
  // The drawing data must come through unchanged; only the descriptions are rewritten.
  EXPECT_EQ(part(dest, "com.autodesk.dwf.ePlot_AAA/AAA.w2d"), "(W2D V06.00)AAA");
}

// Each bad package is offered as sheet 2 to a good one-sheet destination, which must afterwards
// hold exactly the bytes it had before.
TEST_F(DwfPackaging, HostilePackagesLeaveTheDestinationWhole) {
  if (!test::have_tools({"python3"})) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  const std::string dest = sheet("dest.dwf", "AAA");
  const std::string climb = path("climb.dwf"), abs = path("abs.dwf"), plain = path("plain.zip");
  package(climb, "(DWF V06.00)", {"manifest.xml", "<m/>", "../x", "1"});
  package(abs, "(DWF V06.00)", {"manifest.xml", "<m/>", "/etc/x", "1"});
  package(plain, "", {"manifest.xml", "<m/>"});
  // A sheet without a section entry in its manifest.
  package(path("bare.dwf"), "(DWF V06.00)", {"manifest.xml", "<m/>", "ePlotGlobal/descriptor.xml", "<g/>"});
  const std::string whole = sheet("whole.dwf", "BBB");
  make_packages();
  const std::string before = slurp(dest);
  // A ZIP keeps its directory at the end, so the first 100 bytes still start with a good header
  // but have lost the list of parts.
  spit(path("cut.dwf"), slurp(whole).substr(0, 100));
  spit(path("text.dwf"), "(DWF V06.00)not a zip at all");
  // "absent.dwf" is never created, so a missing input has to fail in the same way as a damaged
  // one.
  for (const std::string& bad : {climb, abs, plain, path("cut.dwf"), path("text.dwf"), path("absent.dwf")}) {
    EXPECT_FALSE(read_dwf_parts(bad).has_value()) << bad;
    EXPECT_EQ(dwf_append_sheet(dest, bad, 2), 1) << bad;
    EXPECT_EQ(slurp(dest), before) << bad;
  }
  // Kept out of the loop because that also demands a failure from read_dwf_parts; here only the
  // merge is required to refuse.
  EXPECT_EQ(dwf_append_sheet(dest, path("bare.dwf"), 2), 1);
  EXPECT_EQ(slurp(dest), before);
}

// Raster sheets: each .w2d part holds its picture as a TIFF behind a drawing header.
TEST_F(DwfPackaging, RasterPartsBecomeTiffPagesInOrder) {
  if (!test::have_tools({"python3", "convert", "tiffinfo"})) PAV_SKIP_WITHOUT_TOOL() << "needs python3, ImageMagick, tiffinfo";
  PxInitialize();
  std::vector<std::string> parts{"manifest.xml", "<m/>", "notes/readme.txt", "no picture"};
  // Each colour fills one channel, which makes the page order readable from the pixels. "lime" is
  // full green, 0,255,0, where "green" would give only half strength.
  const char* colours[] = {"red", "lime", "blue"};
  for (int i = 0; i < 3; ++i) {
    const std::string tif = path(std::string("p") + std::to_string(i) + ".tif");
    ASSERT_EQ(test::run_argv({"convert", "-size", "12x8", std::string("xc:") + colours[i], "-endian", "LSB", tif}), 0);
    const std::string w2d = path(std::string("p") + std::to_string(i) + ".w2d");
    // The TIFF starts after the 12 header bytes, so the reader has to skip them to reach the
    // picture.
    spit(w2d, "(W2D V06.00)" + slurp(tif));
    // Upper-case extension and a section folder: the part is still a raster page.
    parts.push_back("com.autodesk.dwf.ePlot_" + std::to_string(i) + "/sheet." + (i == 1 ? "W2D" : "w2d"));
    // Passed by file name because a TIFF contains zero bytes, which a command-line argument cannot
    // carry.
    parts.push_back("@" + w2d);
  }
  package(path("raster.dwf"), "(DWF V06.00)", parts);
  package(path("none.dwf"), "(DWF V06.00)", {"manifest.xml", "<m/>"});
  make_packages();
  const std::string out = path("pages.tif");
  EXPECT_EQ(dwf_raster_pages(path("raster.dwf"), out), 0);
  // tiffinfo prints the width once for each page, so the count is the number of pages: the
  // manifest and the text part add none.
  EXPECT_EQ(count(test::shell_output("tiffinfo '" + out + "' 2>/dev/null"), "Image Width: 12"), 3);
  const std::string seen =
      test::shell_output("convert '" + out + "' -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)] ' info:");
  // One triple per page in page order, each followed by a space, including the last.
  EXPECT_EQ(seen, "255,0,0 0,255,0 0,0,255 ");
  // No raster part, or no package at all: no TIFF.
  for (const char* bad : {"none.dwf", "absent.dwf"}) {
    // A fresh name for each case, such as "none.dwf.tif", so the file can exist only if this call
    // made it.
    const std::string t = path(std::string(bad) + ".tif");
    EXPECT_EQ(dwf_raster_pages(path(bad), t), 1) << bad;
    EXPECT_FALSE(fs::exists(t)) << bad;
  }
}

}  // namespace
}  // namespace pav
