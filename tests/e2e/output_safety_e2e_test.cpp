// Hostile and unlucky destinations and sources through the built pavengine8: links planted in
// the destination, names at the length limit, full and read-only disks, archives that give
// nothing, "%" in names handed to exiftool, clashing output names within one job, and what a
// killed job left in the temporary folder.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace output_safety_e2e_test {

namespace fs = std::filesystem;

// Runs the engine on small sources made with shell tools and judges it by its log text, by decoded
// pixels and by what lies in the folders afterwards. The fixture gives a test its own folder tree
// and a temporary folder for the engine; a test builds its sources there, adapts the settings,
// calls run() and searches the log string it returns. File systems mounted by a test are recorded
// in the fixture, because they must be detached before the tree can be deleted. The killed-job
// test starts the engine process itself, since it needs the process id while the job is still
// running.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
// Single quotes keep blanks, "%" and parentheses in a path from the shell; the path itself must
// hold no single quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// Captures standard output alone, so a command whose answer comes on standard error must redirect
// it. Line ends at the end are cut, which lets callers compare with plain text, while those
// between lines stay. The exit status is dropped: a command that fails silently, or cannot be
// started, gives an empty string.
std::string tool_output(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
// Counts occurrences that do not overlap, as the search goes on behind the last match. The part
// must not be empty, or the search would stay in place.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

class OutputSafety : public ::testing::Test {
 protected:
  // A missing tool is found before root is set, so TearDown can tell by the empty path that there
  // is nothing to delete.
  void SetUp() override {
    if (std::system("command -v convert >/dev/null && command -v compare >/dev/null") != 0)
      PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    root = pav::test::unique_temp_dir("pav_e2e_safety");
    for (const char* d : {"in", "out"}) fs::create_directories(root / d);
    temp = pav::test::engine_sandbox(root);
  }
  void TearDown() override {
    // Detaching comes before deleting: a mount point cannot be removed, nor can files on a
    // read-only mount. MNT_DETACH works even while something still holds the mount busy.
    for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    // The error code keeps a failed deletion from throwing out of TearDown.
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  // Settings for a PNG job with dest as its one save place; tests change the returned copy
  // further.
  pav::TMainSettings settings(const fs::path& dest) {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = "png";
    // With no prefix or suffix and the bare file name as mask, the result is called after its
    // source: a.bmp becomes a.png.
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>";
    s.lower_case_ext = true;
    s.replace_ask_skip = 1;  // overwrite what was there before the job
    s.copy_if_same = false;
    s.save_places = {{"local", dest.string(), "", 2, 0}};
    return s;
  }
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources) {
    return pav::test::run_engine_job(s, sources, temp, root / "job.log", 120000);
  }
  // AE is the number of differing pixels, which compare prints on standard error, hence the
  // redirection; "null:" discards the difference picture. If compare fails, its message is not
  // "0", so an unreadable or missing file counts as different.
  static bool same_pixels(const fs::path& a, const fs::path& b) {
    return tool_output("compare -metric AE " + q(a) + " " + q(b) + " null: 2>&1") == "0";
  }
  fs::path root, temp;
  // Mount points for TearDown to detach, added right after a mount succeeds so that a later failed
  // assertion cannot leave one behind.
  std::vector<fs::path> mounts;
};

TEST_F(OutputSafety, LinksPlantedInTheDestinationLeaveTheirTargets) {
  const fs::path src = root / "in" / "a.bmp";
  ASSERT_EQ(sh("convert -size 30x20 gradient:red-blue " + q(src)), 0);
  const fs::path victim = root / "victim.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the job
  // starts.
  std::ofstream(victim) << "the user's own file";
  const fs::path out = root / "out";
  // The final name and every name a temporary output was ever given beside it.
  for (const char* n : {"a.png", ".qvpa.png.part", "a.png.qvp_part", ".qvpa.png", "a.png.part"})
    fs::create_symlink(victim, out / n);
  const std::string log = run(settings(out), {src.string()});
  EXPECT_EQ(count(log, " _done\r\n"), 1) << log;
  // Output written through one of the links would have replaced this text.
  EXPECT_EQ(read(victim), "the user's own file");
  // The result has to take the place of the link as a file of its own.
  EXPECT_FALSE(fs::is_symlink(out / "a.png"));
  EXPECT_TRUE(same_pixels(src, out / "a.png"));
  // Nothing of ours is left beside the result.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_TRUE(e.path().filename() == "a.png" || fs::is_symlink(e.symlink_status())) << e.path();
}

TEST_F(OutputSafety, SourceNameOf250BytesConverts) {
  // 246 letters and ".bmp" make 250 bytes, five short of the usual limit of 255. Appending even
  // ".qvp_part" to a name that long would make 259, so a working name cannot simply extend the
  // final one.
  const fs::path src = root / "in" / (std::string(246, 'n') + ".bmp");
  ASSERT_EQ(src.filename().string().size(), 250u);
  ASSERT_EQ(sh("convert -size 12x9 gradient:green-yellow " + q(src)), 0);
  const std::string log = run(settings(root / "out"), {src.string()});
  const fs::path result = root / "out" / (std::string(246, 'n') + ".png");
  EXPECT_EQ(count(log, " _done\r\n"), 1) << log;
  EXPECT_TRUE(same_pixels(src, result)) << log;
}

// A small or read-only file system as the destination: the fallback folder takes the file and the
// log names the real reason.
TEST_F(OutputSafety, FullOrReadOnlyDiskIsReportedAsSuch) {
  const fs::path src = root / "in" / "noise.bmp";
  // Noise does not compress: its PNG is far larger than the 2 MiB disk.
  ASSERT_EQ(sh("convert -size 1200x1000 xc: +noise Random " + q(src)), 0);
  // The options text names the folder and, by its "ro", selects the read-only flag; the size
  // handed to mount is the same for both cases.
  const struct {
    const char* options;
    const char* reason;
  } cases[] = {{"size=2m", "(no space left on the device)"}, {"size=2m,ro", "(the folder is read-only)"}};
  for (const auto& c : cases) {
    const fs::path disk = root / (std::string("disk_") + c.options);
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", std::strstr(c.options, "ro") ? MS_RDONLY : 0, "size=2m") != 0)
      PAV_SKIP_WITHOUT_TOOL() << "mounting a tmpfs is refused here (" << std::strerror(errno) << ")";
    mounts.push_back(disk);
    const std::string log = run(settings(disk), {src.string()});
    // The reason has to stand on the line of the failed path itself, not just somewhere in the
    // log.
    EXPECT_NE(log.find(disk.string() + "/noise.png...Fail " + c.reason), std::string::npos) << log;
    EXPECT_EQ(log.find("do not have permission"), std::string::npos) << log;
    EXPECT_TRUE(same_pixels(src, root / "pics" / "Converted" / "noise.png")) << log;
    EXPECT_TRUE(fs::is_empty(disk)) << "a partial file was left on the full disk";
    // Removed so that the next case cannot pass on the picture this one left in the fallback
    // folder.
    fs::remove(root / "pics" / "Converted" / "noise.png");
  }
}

// The working file of a multi-page output on a full disk: its first page fits, its second does
// not. The source fails, and nothing of it reaches the destination, alone or in a combined file
// after a source that fitted.
TEST_F(OutputSafety, MultiPageOutputWhoseLaterPageCannotBeWrittenLeavesNoPartOfIt) {
  const fs::path small = root / "in" / "small.tif", big = root / "in" / "big.tif";
  ASSERT_EQ(sh("convert -size 16x16 xc:lime -depth 8 -compress none " + q(small)), 0);
  // 3.6 MB of noise as its uncompressed second page: past the 2 MiB disk.
  ASSERT_EQ(sh("convert -size 16x16 xc:red \\( -size 1200x1000 xc: +noise Random \\) -size 16x16 xc:blue -depth 8 "
               "-compress none " + q(big)),
            0);
  // The small disk is mounted over the engine's temporary folder, not the destination, so it is
  // the working file that runs out of room while the output folder has space.
  if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "mounting a tmpfs is refused here (" << std::strerror(errno) << ")";
  mounts.push_back(temp);
  // Option 1 converts big.tif alone; option 2 puts small.tif before it in a combined file, so a
  // good page is already there when the failure comes.
  for (const int option : {1, 2}) {
    const fs::path out = root / ("out" + std::to_string(option));
    fs::create_directories(out);
    auto s = settings(out);
    s.dest_ext = "tif";
    s.tif_compr = 0;
    s.multipage_option = option;
    s.normalise_options();
    const std::vector<std::string> sources =
        option == 1 ? std::vector<std::string>{big.string()} : std::vector<std::string>{small.string(), big.string()};
    const std::string log = run(s, sources);
    // Looks at the entry of big.tif alone, as small.tif may well succeed in the same log.
    EXPECT_NE(pav::test::log_entry(log, big.string()).find("_fail"), std::string::npos) << option << "\n" << log;
    std::vector<fs::path> outs;
    for (const auto& e : fs::recursive_directory_iterator(out)) outs.push_back(e.path());
    if (option == 1) {
      EXPECT_TRUE(outs.empty()) << outs[0] << "\n" << log;
    } else {
      // The combined file holds the one page of small.tif, nothing of big.tif.
      ASSERT_EQ(outs.size(), 1u) << log;
      // identify prints a line for each page, and only the last line end is cut. Equality with
      // this single colour therefore proves both that the page is the lime one and that no second
      // page follows.
      EXPECT_EQ(tool_output("identify -format '%[pixel:p{0,0}]\\n' " + q(outs[0])), "srgb(0,255,0)") << log;
      // tiffinfo -D reads the image data as well as the directory.
      EXPECT_EQ(sh("tiffinfo -D " + q(outs[0]) + " >/dev/null 2>&1"), 0);
    }
    // The destination was never at fault, so the fallback folder must not appear.
    EXPECT_FALSE(fs::exists(root / "pics" / "Converted")) << log;
    // Names that begin with "qvpjob" may stay; anything else in here is a leftover of the failed
    // output.
    for (const auto& e : fs::directory_iterator(temp))
      EXPECT_EQ(e.path().filename().string().rfind("qvpjob", 0), 0u) << "working file left: " << e.path();
  }
}

// A ustar header whose member declares `size` bytes and brings none of them.
std::string tar_header(const std::string& name, unsigned long long size) {
  // A tar header is one block of 512 bytes, and unused bytes stay zero. The name is copied
  // unchecked into the first field and must fit its 100 bytes.
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::snprintf(&h[100], 8, "%07o", 0644);
  std::snprintf(&h[108], 8, "%07o", 0);
  std::snprintf(&h[116], 8, "%07o", 0);
  // Eleven octal digits hold sizes below 8 GiB; 5 GiB is written as 50000000000.
  std::snprintf(&h[124], 12, "%011llo", size);
  std::snprintf(&h[136], 12, "%011o", 0);
  h[156] = '0';
  // The literal is split so that the zero byte and the version "00" are not read as one octal
  // escape. Together they fill eight bytes.
  std::memcpy(&h[257], "ustar\0" "00", 8);
  // The checksum is taken with its own field counted as blanks, so this comes after the other
  // fields are filled and before the sum.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  // Bytes are added as unsigned values; a negative char would spoil the sum.
  for (unsigned char ch : h) sum += ch;
  // Writes six digits and a zero byte, which leaves the last blank of the field in place, as the
  // format has it.
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

TEST_F(OutputSafety, EveryArchiveGetsItsLineAndReason) {
  const fs::path in = root / "in";
  // Only links.
  fs::create_directories(in / "l");
  // The links point at real system files under picture names, so following one would give the
  // engine something to read.
  fs::create_symlink("/etc/passwd", in / "l" / "one.png");
  fs::create_symlink("/etc/hostname", in / "l" / "two.png");
  ASSERT_EQ(sh("tar -C " + q(in / "l") + " -cf " + q(in / "links.tar") + " one.png two.png"), 0);
  // Nothing at all.
  ASSERT_EQ(sh("tar -cf " + q(in / "empty.tar") + " --files-from /dev/null"), 0);
  // A member of 5 GiB by its header: refused before anything is written.
  std::ofstream(in / "huge.tar", std::ios::binary) << tar_header("huge.png", 5ull << 30);
  // Next to a good member, one past the total: the good one converts, the archive still fails.
  ASSERT_EQ(sh("convert -size 8x8 xc:red " + q(in / "ok.png")), 0);
  {
    std::ofstream f(in / "mixed.tar", std::ios::binary);
    const std::string png = read(in / "ok.png");
    // Member data is padded to whole blocks, or the next header would not be found: 700 bytes get
    // 324 zeros, 1024 bytes get none thanks to the outer remainder.
    f << tar_header("ok.png", png.size()) << png << std::string((512 - png.size() % 512) % 512, '\0');
    f << tar_header("big.png", 5ull << 30);
  }
  const std::vector<std::string> sources = {(in / "links.tar").string(), (in / "empty.tar").string(),
                                            (in / "huge.tar").string(), (in / "mixed.tar").string()};
  const std::string log = run(settings(root / "out"), sources);
  const struct {
    std::string source, reason;
  } expect[] = {{sources[0], "the archive holds only folders, links or devices"},
                {sources[1], "the archive holds no file"},
                {sources[2], "the member \"huge.png\" is larger than 4 GiB"},
                {sources[3], "the member \"big.png\" is larger than 4 GiB"}};
  for (const auto& e : expect) {
    const std::string lines = pav::test::log_entry(log, e.source);
    EXPECT_NE(lines.find("Reading file... Error: " + e.reason), std::string::npos) << e.source << "\n" << log;
    EXPECT_NE(lines.find("_fail"), std::string::npos) << e.source << "\n" << log;
  }
  EXPECT_TRUE(same_pixels(in / "ok.png", root / "out" / "ok.png")) << log;
  // The one success is ok.png from mixed.tar; that archive still counts among the four failures.
  EXPECT_EQ(count(log, " _done\r\n"), 1) << log;
  EXPECT_EQ(count(log, " _fail\r\n"), 4) << log;
  EXPECT_FALSE(fs::exists(root / "out" / "one.png"));
}

// In its file name arguments exiftool can replace %d, %f and %e by the folder, base name and
// extension of the file at hand. A source name passed on as it stands could then lead to another
// file.
TEST_F(OutputSafety, PercentInTheSourceNameKeepsItsMetadata) {
  if (std::system("command -v exiftool >/dev/null") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs exiftool";
  for (const char* name : {"pct%f.jpg", "100%d%e.jpg"}) {
    // ImageMagick reads "%d" in its own output name: the file gets its name afterwards.
    const fs::path src = root / "in" / name;
    ASSERT_EQ(sh("convert -size 16x16 xc:orange " + q(root / "in" / "plain.jpg")), 0);
    // The rename also clears plain.jpg away for the next round.
    fs::rename(root / "in" / "plain.jpg", src);
    ASSERT_EQ(sh("exiftool -q -overwrite_original -Artist='Ann Example' " + q(src)), 0);
    const std::string log = run(settings(root / "out"), {src.string()});
    const fs::path result = root / "out" / fs::path(name).replace_extension(".png");
    ASSERT_TRUE(fs::exists(result)) << log;
    // With -s3 exiftool prints the bare value without a tag name, so the text can be compared
    // whole.
    EXPECT_EQ(tool_output("exiftool -s3 -Artist " + q(result)), "Ann Example") << log;
    EXPECT_EQ(log.find("could not copy the metadata"), std::string::npos) << log;
  }
}

// The tags of each source reach its PNG as exiftool's own copy onto the untagged result reads
// them, with several workers writing at once.
TEST_F(OutputSafety, TagsReachEachPngAsExiftoolsOwnRunPutsThem) {
  if (std::system("command -v exiftool >/dev/null") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs exiftool";
  std::vector<std::string> sources;
  const char* artists[] = {"Ann Example", "Bo Sample", "Cy Test"};
  for (int i = 0; i < 3; ++i) {
    const fs::path src = root / "in" / ("p" + std::to_string(i) + ".jpg");
    ASSERT_EQ(sh("convert -size 40x30 plasma:fractal -seed " + std::to_string(i + 1) + " " + q(src)), 0);
    ASSERT_EQ(sh("exiftool -q -overwrite_original -Artist='" + std::string(artists[i]) +
                 "' -XMP:Title='Harbour' -DateTimeOriginal='2020:01:02 03:04:05' -Orientation#=6 " + q(src)),
              0);
    sources.push_back(src.string());
  }
  auto s = settings(root / "out");
  s.cpu_priority = 0;  // parallel workers
  const std::string log = run(s, sources);
  EXPECT_EQ(count(log, " _done\r\n"), 3) << log;
  EXPECT_EQ(log.find("could not copy the metadata"), std::string::npos) << log;
  // The second run makes the same pictures without tags, in a folder of their own, as the base for
  // the reference copies.
  s.copy_exif = false;
  s.save_places = {{"local", (root / "plain").string(), "", 2, 0}};
  fs::create_directories(root / "plain");
  run(s, sources);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    const fs::path plain = root / "plain" / name, tagged = root / "out" / name;
    SCOPED_TRACE(name);
    // The later arguments override what -all:all copied: the creation date is taken from the
    // original date, and the orientation becomes 1 (upright) instead of the source's 6.
    ASSERT_EQ(sh("exiftool -q -q -TagsFromFile " + q(sources[std::size_t(i)]) +
                 " -all:all '-createdate<datetimeoriginal' '-orientation#=1' " + q(plain) + " -overwrite_original -m"),
              0);
    const std::string tags = "exiftool -q -q -n -S -EXIF:Artist -XMP:Title -EXIF:DateTimeOriginal -EXIF:CreateDate "
                             "-EXIF:Orientation ";
    EXPECT_EQ(tool_output(tags + q(tagged)), tool_output(tags + q(plain)));
    // Two outputs without tags would also be equal, so one value is checked against what was put
    // in.
    EXPECT_EQ(tool_output("exiftool -s3 -Artist " + q(tagged)), artists[i]);
  }
}

TEST_F(OutputSafety, SameOutputNameWithinOneJobGetsTheNextFreeName) {
  std::vector<std::string> sources;
  const char* colours[] = {"red", "lime", "blue"};
  for (int i = 0; i < 3; ++i) {
    // Folders of their own let three sources share the name a.png and so claim the same output.
    const fs::path d = root / "in" / std::to_string(i);
    fs::create_directories(d);
    ASSERT_EQ(sh("convert -size 5x5 xc:" + std::string(colours[i]) + " " + q(d / "a.png")), 0);
    sources.push_back((d / "a.png").string());
  }
  // A result of an earlier job is still overwritten: the rule is about files from before the job.
  std::ofstream(root / "out" / "a.png") << "old";
  auto s = settings(root / "out");
  s.cpu_priority = 0;  // parallel workers
  const std::string log = run(s, sources);
  EXPECT_EQ(count(log, " _done\r\n"), 3) << log;
  // Workers may finish in any order, so no colour is tied to a name; three different colours show
  // that each source kept its own file.
  std::set<std::string> seen;
  for (const char* n : {"a.png", "a (1).png", "a (2).png"}) {
    const fs::path f = root / "out" / n;
    ASSERT_TRUE(fs::exists(f)) << n << "\n" << log;
    seen.insert(tool_output("convert " + q(f) + " -format '%[pixel:p{0,0}]' info:"));
  }
  EXPECT_EQ(seen.size(), 3u) << "two sources wrote one file";
}

TEST_F(OutputSafety, NextStartRemovesWhatDeadProcessesLeft) {
  // A process id that no longer runs.
  const pid_t dead = ::fork();
  // _exit ends the child at once, without running the test program's exit handlers or flushing its
  // copied buffers. The parent then reaps it, as an unreaped child would still hold its process
  // id.
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(::getpid());
  const fs::path dead_out = temp / ("qvp" + d + "_" + d + "101112131.png");
  const fs::path dead_unpack = temp / ("qvp_unpack_" + d + "_1");
  // Carries the id of this test process, which is running, so the file must be taken for one still
  // in use.
  const fs::path live_out = temp / ("qvp" + live + "_" + live + "101112131.png");
  // Shares the first letters "qvp" but has no process id behind them, so the cleanup must leave it
  // alone.
  const fs::path other = temp / "qvpjob_mine.txt";
  for (const auto& f : {dead_out, live_out, other}) std::ofstream(f) << "x";
  // The folder holds a subfolder with a file, so removing it takes a recursive delete.
  fs::create_directories(dead_unpack / "a.zip");
  std::ofstream(dead_unpack / "a.zip" / "member.png") << "x";
  // The source does not exist; the job is run for the cleanup at its start.
  run(settings(root / "out"), {(root / "in" / "none.png").string()});
  EXPECT_FALSE(fs::exists(dead_out));
  EXPECT_FALSE(fs::exists(dead_unpack));
  EXPECT_TRUE(fs::exists(live_out));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(OutputSafety, KilledJobsLeftoversGoAtTheNextStart) {
  // A large member keeps the job busy after its archive is unpacked.
  ASSERT_EQ(sh("convert -size 2500x2500 xc: +noise Random " + q(root / "in" / "big.bmp")), 0);
  ASSERT_EQ(sh("tar -C " + q(root / "in") + " -cf " + q(root / "in" / "big.tar") + " big.bmp"), 0);
  auto s = settings(root / "out");
  // The list and settings files are written here by hand because the engine is started directly,
  // so that it can be killed halfway.
  pav::platform::write_text_file(temp / "qvpjob.txt", {(root / "in" / "big.tar").string()},
                                 pav::platform::TextEncoding::Utf16LE);
  s.use_file_list = (temp / "qvpjob.txt").string();
  s.write_ini_settings((temp / "qvpjob.cfg").string(), pav::kIniJob);
  std::error_code ec;
  pav::platform::SpawnOptions o;
  o.out = pav::platform::Redirect::null();
  o.err = pav::platform::Redirect::null();
  auto child = pav::platform::ChildProcess::spawn(
      {std::string(PAV_BIN_DIR) + "/pavengine8", "1", (temp / "qvpjob.cfg").string(), (root / "job.log").string()}, o, ec);
  ASSERT_TRUE(child.valid()) << ec.message();
  // The closing underscore keeps process 12 from matching a folder of process 123.
  const std::string mine = "qvp_unpack_" + std::to_string(child.pid()) + "_";
  auto left = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(temp))
      if (e.path().filename().string().rfind(mine, 0) == 0) found.push_back(e.path());
    return found;
  };
  // Polls for up to 10 seconds (2000 times 5 ms) and stops as soon as the unpack folder shows, so
  // that the kill falls while the job still owns it.
  for (int i = 0; i < 2000 && left().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child.pid(), SIGKILL);
  // The next start must find this process gone, or its folder would pass for one in use.
  child.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(10000));
  const std::vector<fs::path> leftovers = left();
  // Without a leftover the checks below would pass without testing anything.
  ASSERT_FALSE(leftovers.empty()) << "the job ended before it was killed";
  run(settings(root / "out"), {(root / "in" / "none.png").string()});
  for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
}

}  // namespace output_safety_e2e_test
