#include "engine/readers/archive_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/readers/tests/own_reader_fixture.h"

namespace pav::testing {
namespace {

namespace fs = std::filesystem;

class ArchiveMembers : public OwnReader {
 protected:
  static bool archivers() { return tools() && HaveTool("7zz") && HaveTool("bsdtar") && HaveTool("arj"); }
  // A folder of members for one archive, below dir.
  std::string members(const std::string& name) {
    const std::string m = dir / name;
    fs::create_directories(m);
    return m;
  }
  // 8-bit samples, PNG always as RGB: the checks compare pixels, not the storage ImageMagick picks.
  static void picture(const std::string& file, const std::vector<std::string>& spec, bool png = false) {
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), spec.begin(), spec.end());
    args.insert(args.end(), {"-depth", "8"});
    args.push_back(png || extension_key(file) == ";png;" ? "PNG24:" + file : file);
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_EQ(RunTool(args), 0) << file;
  }
  // bsdtar in the format given ("zip", "7zip", "ustar"), with the listed members of `folder`.
  static void pack(const std::string& archive, const std::string& format, const std::string& folder,
                   const std::vector<std::string>& names, const std::string& filter = {}) {
    std::vector<std::string> args{"bsdtar", "-c", "-f", archive, "--format", format};
    if (!filter.empty()) args.push_back(filter);
    args.insert(args.end(), {"-C", folder});
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(RunTool(args), 0) << archive;
  }
  // Runs a reader of the set on an existing source.
  int read(const char* reader, const std::string& source) {
    out = dir / "out.tif";
    std::error_code ec;
    fs::remove(out, ec);
    r.s_file = source;
    r.o_file = out;
    r.pSettings = &settings;
    r.error_text.clear();
    r.notes.clear();
    return r.take(built_in_readers().at(reader)(r, 0)).ok() ? 0 : 1;
  }
  int pages() {
    TImageIO io;
    io.ParamsFromFile(out);
    return io.Params().TIFF_ImageCount();
  }
  // Nothing of an unpacking is left in the temporary folder.
  void expect_no_folders_left() {
    for (const auto& e : fs::directory_iterator(dir / ""))
      if (e.is_directory()) EXPECT_NE(e.path().filename().string().rfind("qvp", 0), 0u) << e.path();
  }
  static double psnr(const std::string& a, const std::string& b) {
    return magick_psnr(a, b);
  }
  static double magick_psnr(const std::string& a, const std::string& b) {
    const std::string txt = a + ".cmp.txt";
    RunToolOut({"sh", "-c", "compare -metric PSNR \"$0\" \"$1\" null: 2>&1", a, b}, txt);
    const Bytes t = ReadFile(txt);
    const std::string s(t.begin(), t.end());
    return s.rfind("inf", 0) == 0 ? 1e9 : std::atof(s.c_str());
  }
};

TEST_F(ArchiveMembers, EveryMemberBecomesPagesInNameOrder) {
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  const std::string m = members("m");
  picture(m + "/a.jpg", {"-size", "64x48", "gradient:red-blue", "-quality", "95"});
  picture(m + "/B.tif", {"-size", "40x30", "xc:red", "xc:lime", "xc:blue"});
  picture(m + "/c.psd", {"-size", "50x20", "gradient:yellow-black"});
  picture(m + "/sub/a.jpg", {"-size", "16x16", "xc:gray50", "-quality", "95"});
  const std::vector<std::string> names{"a.jpg", "B.tif", "c.psd", "sub/a.jpg"};
  struct Archive {
    std::string file;
    std::function<void()> make;
  };
  const std::string zip = dir / "s.zip", targz = dir / "s.tar.gz", cbz = dir / "s.cbz", sz = dir / "s.7z", arj = dir / "s.arj";
  const Archive archives[] = {
      {zip, [&] { ASSERT_EQ(RunTool({"sh", "-c", "cd \"$0\" && 7zz a -tzip \"$1\" a.jpg B.tif c.psd sub/a.jpg", m, zip}), 0); }},
      {sz, [&] { ASSERT_EQ(RunTool({"sh", "-c", "cd \"$0\" && 7zz a -t7z \"$1\" a.jpg B.tif c.psd sub/a.jpg", m, sz}), 0); }},
      {targz, [&] { pack(targz, "ustar", m, names, "-z"); }},
      {cbz, [&] { pack(cbz, "zip", m, names); }},
      {arj, [&] { ASSERT_EQ(RunTool({"sh", "-c", "cd \"$0\" && arj a -y \"$1\" a.jpg B.tif c.psd sub/a.jpg", m, arj}), 0); }},
  };
  for (const Archive& a : archives) {
    SCOPED_TRACE(a.file);
    a.make();
    ASSERT_EQ(read("zip_read", a.file), 0) << r.error_text;
    // a.jpg, the three pages of B.tif, c.psd (through a nested read), then the second a.jpg:
    // the same name twice loses neither.
    ASSERT_EQ(pages(), 6);
    EXPECT_GT(psnr(out + "[0]", m + "/a.jpg"), 45);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(psnr(out + "[" + std::to_string(p + 1) + "]", m + "/B.tif[" + std::to_string(p) + "]"), 1e9);
    EXPECT_EQ(psnr(out + "[4]", m + "/c.psd[0]"), 1e9);
    EXPECT_GT(psnr(out + "[5]", m + "/sub/a.jpg"), 45);
    expect_no_folders_left();
  }
}

TEST_F(ArchiveMembers, ManyJpegMembersAreStoredAsJpeg) {
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  const std::string m = members("m");
  std::vector<std::string> names;
  for (int i = 0; i < 31; ++i) {
    names.push_back("p" + std::to_string(100 + i) + ".jpg");
    picture(m + "/" + names.back(), {"-size", "8x8", "xc:rgb(" + std::to_string(i * 8) + ",40,90)"});
  }
  for (int count : {31, 30}) {
    SCOPED_TRACE(count);
    const std::string a = dir / ("j" + std::to_string(count) + ".zip");
    pack(a, "zip", m, std::vector<std::string>(names.begin(), names.begin() + count));
    ASSERT_EQ(read("zip_read", a), 0) << r.error_text;
    EXPECT_EQ(pages(), count);
    const std::string info = tiffinfo();
    std::size_t jpeg = 0;
    for (std::size_t at = info.find("Compression Scheme: JPEG"); at != std::string::npos;
         at = info.find("Compression Scheme: JPEG", at + 1))
      ++jpeg;
    EXPECT_EQ(jpeg, count > 30 ? std::size_t(count) : 0u);
    if (count > 30) {
      // Quality 80 in every page's own JPEG stream: libjpeg's luminance table scaled by 0.4
      // (16 11 12 14 12 10 ... -> 6 4 5 6 5 4 ...).
      const Bytes tif = ReadFile(out), q80{0xFF, 0xDB, 0x00, 0x43, 0x00, 6, 4, 5, 6, 5, 4};
      std::size_t tables = 0;
      for (auto at = std::search(tif.begin(), tif.end(), q80.begin(), q80.end()); at != tif.end();
           at = std::search(at + 1, tif.end(), q80.begin(), q80.end()))
        ++tables;
      EXPECT_EQ(tables, std::size_t(count));
    }
  }
}

TEST_F(ArchiveMembers, NestingAndLimitsEndTheReadWithTheAllowedPages) {
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  // z0.zip holds p0.png and z1.zip, which holds p1.png and z2.zip, ... five deep.
  std::string inner;
  for (int d = 4; d >= 0; --d) {
    const std::string m = members("n" + std::to_string(d));
    picture(m + "/p" + std::to_string(d) + ".png", {"-size", "4x4", "xc:rgb(" + std::to_string(d * 50) + ",0,0)"});
    std::vector<std::string> names{"p" + std::to_string(d) + ".png"};
    if (!inner.empty()) {
      fs::copy_file(inner, m + "/" + fs::path(inner).filename().string());
      names.push_back(fs::path(inner).filename().string());
    }
    inner = dir / ("z" + std::to_string(d) + ".zip");
    pack(inner, "zip", m, names);
  }
  ASSERT_EQ(read("zip_read", inner), 0) << r.error_text;
  EXPECT_EQ(pages(), 2);  // p0 from the source, p1 from the archive inside it; no deeper
  bool told = false;
  for (const auto& n : r.notes) told |= n.find("nested more than 2 deep") != std::string::npos;
  EXPECT_TRUE(told);
  expect_no_folders_left();

  // A member past the size limit is left out, the others stay; past the count, the rest.
  const std::string m = members("big");
  picture(m + "/a.png", {"-size", "4x4", "xc:red"});
  picture(m + "/c.png", {"-size", "4x4", "xc:blue"});
  picture(m + "/d.png", {"-size", "4x4", "xc:lime"});
  ASSERT_EQ(RunTool({"sh", "-c", "head -c 52428800 /dev/zero > \"$0\"", m + "/b.raw"}), 0);
  const std::string big = dir / "big.zip";
  pack(big, "zip", m, {"a.png", "b.raw", "c.png", "d.png"});
  r.unpack_limits.max_member_bytes = 10 << 20;
  ASSERT_EQ(read("zip_read", big), 0) << r.error_text;
  EXPECT_EQ(pages(), 3);
  bool size_told = false;
  for (const auto& n : r.notes) size_told |= n.find("\"b.raw\" is larger than 10 MiB") != std::string::npos;
  EXPECT_TRUE(size_told);
  r.unpack_limits.max_members = 2;
  ASSERT_EQ(read("zip_read", big), 0) << r.error_text;
  EXPECT_EQ(pages(), 2);
  r.max_archive_pages = 1;
  ASSERT_EQ(read("zip_read", big), 0);
  EXPECT_EQ(pages(), 1);
  r.unpack_limits = {};
  r.max_archive_pages = 100000;
  expect_no_folders_left();
}

TEST_F(ArchiveMembers, PickersFindTheirMember) {
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  // OpenRaster without its merged image: the first layer; a same-named file deeper does not win.
  std::string m = members("ora");
  picture(m + "/data/layer000.png", {"-size", "9x7", "xc:red"});
  picture(m + "/layer000.png", {"-size", "5x3", "xc:blue"});
  std::ofstream(m + "/mimetype") << "image/openraster";
  const std::string ora = dir / "a.ora";
  pack(ora, "zip", m, {"mimetype", "data/layer000.png", "layer000.png"});
  ASSERT_EQ(read("ora_read", ora), 0) << r.error_text;
  EXPECT_EQ(psnr(out, m + "/layer000.png"), 1e9);

  // A project: only the member of project/images without an extension.
  m = members("prj");
  picture(m + "/project/images/shot", {"-size", "6x6", "xc:lime"}, true);
  picture(m + "/project/images/other.png", {"-size", "6x6", "xc:red"});
  const std::string prj = dir / "a.prj";
  pack(prj, "zip", m, {"project"});
  fs::rename(m + "/project/images/shot", m + "/shot.png");
  ASSERT_EQ(read("new_prj_read", prj), 0) << r.error_text;
  EXPECT_EQ(pages(), 1);
  EXPECT_EQ(psnr(out, m + "/shot.png"), 1e9);

  // A ".ppp" without images gives its preview.
  m = members("ppp");
  picture(m + "/preview.png", {"-size", "7x5", "gradient:white-black"});
  const std::string ppp = dir / "a.ppp";
  pack(ppp, "zip", m, {"preview.png"});
  ASSERT_EQ(read("new_new_ppp_read", ppp), 0) << r.error_text;
  EXPECT_EQ(psnr(out, m + "/preview.png"), 1e9);

  // ".imd": the last TIFF by name; ".imi": GIF frames and PNG pages.
  m = members("imd");
  picture(m + "/a.tif", {"-size", "3x3", "xc:red"});
  picture(m + "/b.tif", {"-size", "4x4", "xc:blue"});
  const std::string imd = dir / "a.imd";
  pack(imd, "zip", m, {"b.tif", "a.tif"});
  ASSERT_EQ(read("imd_read", imd), 0) << r.error_text;
  EXPECT_EQ(psnr(out, m + "/b.tif"), 1e9);
  m = members("imi");
  picture(m + "/a.gif", {"-size", "4x4", "xc:red", "xc:blue"});
  picture(m + "/b.png", {"-size", "4x4", "xc:lime"});
  const std::string imi = dir / "a.imi";
  pack(imi, "zip", m, {"a.gif", "b.png"});
  ASSERT_EQ(read("imi_read", imi), 0) << r.error_text;
  EXPECT_EQ(pages(), 3);
  expect_no_folders_left();

  // A missing member fails with its reason.
  EXPECT_EQ(read("v3m_read", imi), 1);
  EXPECT_NE(r.error_text.find("preview3d_png"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

// Members read by another reader of the set: the camera raw reader for ".eip", the model reader
// for ".ifczip", the Flash reader (through a nested read) for each ".gau" of an ".orb". The
// stand-ins write a known picture and note which member they were given.
TEST_F(ArchiveMembers, MembersGoToTheReaderTheyNeed) {
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  const std::string page = dir / "page.tif";
  picture(page, {"-size", "6x4", "xc:teal"});
  std::vector<std::string> given;
  auto stand_in = [&](TPavRead& rr, int) {
    const Bytes b = ReadFile(rr.s_file);
    given.push_back(extension_key(rr.s_file) + std::string(b.begin(), b.end()));
    fs::copy_file(page, rr.o_file, fs::copy_options::overwrite_existing);
    return TResult{};
  };
  TReaderSet set = built_in_readers();
  set["raw_read"] = stand_in;
  set["stl_read"] = stand_in;
  set["swf_read"] = stand_in;
  auto archive = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string m = members(name + ".d");
    std::vector<std::string> names;
    for (const auto& [file, text] : files) {
      fs::create_directories(fs::path(m + "/" + file).parent_path());
      std::ofstream(m + "/" + file) << text;
      names.push_back(file);
    }
    pack(dir / name, "zip", m, names);
    return dir / name;
  };
  struct Case {
    const char* reader;
    std::string source;
    std::vector<std::string> want;  // extension key and content of each member handed over
  };
  const Case cases[] = {
      // The last ".cr2" by name, case ignored; without one, the last ".iiq".
      {"new_eip_read", archive("a.eip", {{"b.CR2", "B"}, {"a.cr2", "A"}, {"z.iiq", "Z"}, {"info.xml", "x"}}), {";cr2;B"}},
      {"new_eip_read", archive("b.eip", {{"q.iiq", "Q"}, {"p.iiq", "P"}}), {";iiq;Q"}},
      // The first member by name.
      {"ifczip_read", archive("c.ifczip", {{"walls.ifc", "W"}, {"doors.ifc", "D"}}), {";ifc;D"}},
      // Every ".gau", in name order, read as Flash.
      {"orb_read", archive("d.orb", {{"2.gau", "two"}, {"1.gau", "one"}, {"notes.txt", "n"}}), {";swf;one", ";swf;two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    given.clear();
    r.readers = &set;
    ASSERT_EQ(read(c.reader, c.source), 0) << r.error_text;
    EXPECT_EQ(given, c.want);
    EXPECT_EQ(r.s_file, c.source);
    EXPECT_EQ(pages(), int(c.want.size()));
    EXPECT_EQ(psnr(out + "[0]", page), 1e9);
    expect_no_folders_left();
  }
  // No raw picture inside, or no camera raw reader at all: the file fails with its reason.
  EXPECT_EQ(read("new_eip_read", archive("e.eip", {{"info.xml", "x"}})), 1);
  EXPECT_NE(r.error_text.find("no camera raw picture"), std::string::npos) << r.error_text;
  // The member's reader says why it could not read it: that reason is the file's.
  set["raw_read"] = [](TPavRead&, int) { return TResult::fail("the camera file decodes to an empty picture"); };
  EXPECT_EQ(read("new_eip_read", cases[0].source), 1);
  EXPECT_EQ(r.error_text, "the camera file decodes to an empty picture");
  set.erase("raw_read");
  EXPECT_EQ(read("new_eip_read", cases[0].source), 1);
  EXPECT_NE(r.error_text.find("raw_read"), std::string::npos) << r.error_text;
  EXPECT_FALSE(fs::exists(out));
  r.readers = nullptr;
  expect_no_folders_left();
}

TEST_F(ArchiveMembers, ProjectContentsCarryATiff) {
  EXPECT_EQ(embedded_tiff_start(std::string(12, 'x') + "II*" + std::string(4985, 'y') + "II*z"), 5000u);
  EXPECT_EQ(embedded_tiff_start(std::string(12, 'x') + "II*" + std::string(25, 'y') + "II*z"), 40u);
  EXPECT_EQ(embedded_tiff_start("no mark"), std::string_view::npos);
  if (!archivers()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, 7zz, bsdtar and arj";
  const std::string m = members("php");
  picture(dir / "p.tif", {"-size", "10x6", "gradient:red-blue", "-compress", "none"});
  Bytes contents(12, 'h');
  put_text(contents, "II*");  // a stray mark in the header
  contents.resize(40, 'h');
  const Bytes tif = ReadFile(dir / "p.tif");
  contents.insert(contents.end(), tif.begin(), tif.end());
  WriteFile(m + "/contents", contents);
  const std::string php = dir / "a.php";
  pack(php, "zip", m, {"contents"});
  ASSERT_EQ(read("new_php_read", php), 0) << r.error_text;
  EXPECT_EQ(psnr(out, dir / "p.tif"), 1e9);
}

}  // namespace
}  // namespace pav::testing
