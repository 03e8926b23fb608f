// Every output the format picker offers, as a user meets it: a small RGBA picture and a 3-page
// TIFF through the built pavengine8 to each format of the catalogue. Each file is either done,
// with every output read by an independent tool, or fails with a reason for a format that the
// README's "What it does not do" names. No line of any log says a writer is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "formats/format_catalog.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace all_outputs_e2e_test {

namespace fs = std::filesystem;
using pav::test::shell_quoted;

constexpr int kWidth = 48, kHeight = 32;

// How an independent tool reads one output: a shell command with {} for the file and {o} for a
// scratch name beside it; "size" asks ImageMagick for the picture's size as well.
struct Reader {
  std::string command;
  bool size = false;
};

const std::map<std::string, Reader>& readers() {
  const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage {}";
  static const std::map<std::string, Reader> r = {
      {"ai", {gs}},
      {"eps", {gs}},
      {"epi", {gs}},
      {"ps", {gs}},
      {"pdf", {"qpdf --check {} && " + gs}},
      {"svg", {"rsvg-convert {} -o {o}.png"}},
      {"svgz", {"gzip -t {} && rsvg-convert {} -o {o}.png"}},
      {"dxf", {"/usr/bin/python3 -c 'import ezdxf, sys; ezdxf.readfile(sys.argv[1])' {}"}},
      {"shp", {"ogrinfo -ro -al -so {}"}},
      {"mif", {"ogrinfo -ro -al -so {}"}},
      {"dgn", {"ogrinfo -ro -al -so {}"}},
      {"stl", {"admesh {}"}},
      // assimp reads no STEP geometry: the exchange file's header and its points.
      {"stp", {"head -c 13 {} | grep -q '^ISO-10303-21;' && grep -q CARTESIAN_POINT {}"}},
      {"x3d", {"assimp info {}"}},
      {"wrl", {"assimp info {}"}},
      {"glb", {"assimp info {}"}},
      {"gltf", {"assimp info {}"}},
      {"iges", {"assimp info {}"}},
      {"plt", {"hp2xx -q -m png -f {o}.png {}"}},
      {"hpg", {"hp2xx -q -m png -f {o}.png {}"}},
      {"gbr", {"gerbv -x png -o {o}.png {}"}},
      {"qoi", {"qoiconv {} {o}.png"}},
      {"apng", {"cp {} {o}.png && apngdis {o}.png"}},
      {"webp", {"webpinfo -quiet {}"}},
      {"jxl", {"djxl {} {o}.png"}},
      {"avif", {"avifdec {} {o}.png"}},
      {"jxr", {"JxrDecApp -i {} -o {o}.bmp"}},
      {"emf", {"emf2svg-conv -i {} -o {o}.svg"}},
      {"wmf", {"wmf2svg -o {o}.svg {}"}},
      {"wmz", {"gzip -dc < {} > {o}.wmf && wmf2svg -o {o}.svg {o}.wmf"}},
      {"cal", {"identify CALS:{}"}},
      {"cg4", {"identify CALS:{}"}},
      {"iff", {"ilbmtoppm {} > {o}.ppm"}},
      {"pcl", {"file -b {} | grep -q PCL"}},
      {"cgm", {"file -b {} | grep -qi metafile"}},
      {"ico", {"identify {}"}},
      // Raw Group 3 data keeps no width (a reader takes a fax line's); its rows are the picture's.
      {"fax", {"test \"$(identify -format '%m %C %h' {})\" = 'FAX Fax " + std::to_string(kHeight) + "'"}},
  };
  return r;
}

// Rasters without a reader of their own in the table: ImageMagick, with the size checked.
Reader reader_of(const std::string& ext) {
  const auto it = readers().find(ext);
  if (it != readers().end()) return it->second;
  return {"identify -format '%w %h\\n' {}", true};
}

std::string fill(std::string cmd, const fs::path& file, const fs::path& scratch) {
  for (std::size_t at; (at = cmd.find("{o}")) != std::string::npos;) cmd.replace(at, 3, shell_quoted(scratch));
  for (std::size_t at; (at = cmd.find("{}")) != std::string::npos;) cmd.replace(at, 2, shell_quoted(file));
  return cmd;
}

// The README's "What it does not do" section, in lower case.
std::string readme_limits() {
  std::string text = pav::test::file_bytes(fs::path(PAV_SOURCE_DIR) / "README.md");
  const std::size_t at = text.find("## What it does not do");
  if (at == std::string::npos) return {};
  std::size_t end = text.find("\n## ", at + 1);
  text = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `text` names `word` as a word of its own (no letter or digit on either side).
bool names_word(const std::string& text, const std::string& word) {
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if ((at == 0 || !alnum(text[at - 1])) && (at + word.size() >= text.size() || !alnum(text[at + word.size()])))
      return true;
  return false;
}

// One format's job and what became of each source.
struct Outcome {
  std::string ext, log;
  std::map<std::string, std::string> result;  // source stem -> "_done", "_fail" or ""
  std::map<std::string, std::string> reason;  // source stem -> the lines of a failed entry
  std::vector<std::string> problems;
};

class AllOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = pav::test::unique_temp_dir("pav_e2e_alloutputs");
    temp_ = pav::test::engine_sandbox(root_);
    fs::create_directories(root_ / "in");
    // Half-transparent gradient with an opaque mark, and three pages with a shape of a colour each.
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    made_ = pav::test::shell_quiet("convert -size " + size + " gradient:red-blue -fill yellow -draw 'circle 20,15 20,5' "
                                   "-alpha set -channel A -fx 'i<24?0.5:1' +channel PNG32:" +
                                   shell_quoted(root_ / "in" / "rgba.png")) == 0 &&
            pav::test::shell_quiet("convert -size " + size + " xc:white -fill red -draw 'rectangle 4,4 30,24' "
                                   "\\( -size " + size + " xc:white -fill lime -draw 'circle 24,16 24,4' \\) "
                                   "\\( -size " + size + " xc:white -fill blue -draw 'polygon 2,30 24,2 46,30' \\) "
                                   "-compress lzw " + shell_quoted(root_ / "in" / "pages.tif")) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  static Outcome run(const std::string& ext) {
    Outcome o;
    o.ext = ext;
    const fs::path out = root_ / "out" / ext, job = temp_ / ("job_" + ext);
    fs::create_directories(job);
    fs::permissions(job, fs::perms::owner_all);
    const pav::TMainSettings s = pav::test::local_job(ext, out);
    o.log = pav::test::convert_into(s, {root_ / "in" / "rgba.png", root_ / "in" / "pages.tif"}, out, job,
                                    root_ / ("job_" + ext + ".log"), 150000);
    for (const char* stem : {"rgba", "pages"}) {
      const std::string entry =
          pav::test::log_entry(o.log, (root_ / "in" / (std::string(stem) + (stem[0] == 'r' ? ".png" : ".tif"))).string());
      o.result[stem] = entry.find("_done") != std::string::npos   ? "_done"
                       : entry.find("_fail") != std::string::npos ? "_fail"
                                                                  : "";
      if (o.result[stem].empty()) o.problems.push_back(std::string(stem) + ": no result line\n" + o.log);
      if (o.result[stem] == "_fail") {
        // The log writes a status text's line breaks as "#": the failing line up to the next one.
        const std::size_t at = entry.find("Fail (");
        std::string why = at == std::string::npos ? entry : entry.substr(at, entry.find('#', at) - at);
        std::replace(why.begin(), why.end(), '#', '\n');
        o.reason[stem] = why;
      }
      if (o.result[stem] == "_done") check_outputs(o, stem, out);
    }
    for (const char* gap : {"in this build", "no writer for"})
      if (o.log.find(gap) != std::string::npos) o.problems.push_back(std::string("log says \"") + gap + "\"");
    return o;
  }

  // Every output of a done source is read by the format's independent reader.
  static void check_outputs(Outcome& o, const std::string& stem, const fs::path& out) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
      if (e.path().filename().string().rfind(stem, 0) == 0 && e.path().extension() != ".png.tmp") files.push_back(e.path());
    if (files.empty()) o.problems.push_back(stem + ": done, but no output");
    const Reader r = reader_of(o.ext);
    for (const fs::path& f : files) {
      const fs::path scratch = root_ / "scratch" / (o.ext + "_" + f.filename().string());
      fs::create_directories(scratch.parent_path());
      if (fs::file_size(f, ec) == 0) o.problems.push_back(f.filename().string() + ": empty");
      if (pav::test::shell_quiet(fill(r.command, f, scratch)) != 0) {
        o.problems.push_back(f.filename().string() + ": not read by \"" + r.command + "\"");
        continue;
      }
      if (!r.size) continue;
      const std::string first = pav::test::shell_output(fill(r.command, f, scratch));
      const std::string want = std::to_string(kWidth) + " " + std::to_string(kHeight);
      if (first.substr(0, first.find('\n')) != want)
        o.problems.push_back(f.filename().string() + ": size \"" + first.substr(0, first.find('\n')) + "\"");
    }
  }

  static inline fs::path root_, temp_;
  static inline bool made_ = false;
};

TEST_F(AllOutputs, EveryOfferedFormatIsWrittenOrRefusedWithAReasonTheReadmeNames) {
  for (const char* t : {"convert", "identify", "qpdf", "gs", "rsvg-convert", "ogrinfo", "admesh", "assimp", "hp2xx",
                        "gerbv", "qoiconv", "apngdis", "webpinfo", "djxl", "avifdec", "JxrDecApp", "emf2svg-conv",
                        "wmf2svg", "ilbmtoppm", "file", "/usr/bin/python3"})
    if (pav::test::shell_quiet(std::string("command -v ") + t) != 0) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  ASSERT_TRUE(made_) << "fixtures";
  std::vector<std::string> exts;
  // The offered formats a picture can become; the others are written from drawings, documents,
  // models or camera RAW files only.
  for (const pav::formats::TFormat& f : pav::formats::catalogue())
    if (f.offered && (f.written_from & pav::formats::bit(pav::formats::TFamily::Picture))) exts.emplace_back(f.ext);
  ASSERT_FALSE(exts.empty());

  // A few jobs at a time: each engine already uses every core for its two files.
  std::vector<Outcome> outcomes(exts.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < 3; ++i)
    pool.emplace_back([&] {
      for (std::size_t k; (k = next++) < exts.size();) outcomes[k] = run(exts[k]);
    });
  for (std::thread& t : pool) t.join();

  // One line per format, for the reader of the test's output.
  for (const Outcome& o : outcomes) {
    std::cout << o.ext;
    for (const auto& [stem, result] : o.result) std::cout << "  " << stem << result;
    if (!o.reason.empty()) {
      std::string why = o.reason.begin()->second;
      const std::size_t at = why.find("Error: ");
      why = why.substr(at == std::string::npos ? 0 : at, why.find('\n', at == std::string::npos ? 0 : at) - (at == std::string::npos ? 0 : at));
      std::cout << "  " << why;
    }
    std::cout << "\n";
  }
  const std::string limits = readme_limits();
  ASSERT_FALSE(limits.empty()) << "README has no \"What it does not do\" section";
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.ext);
    for (const std::string& p : o.problems) ADD_FAILURE() << p;
    // A format a source can be converted to only through a platform's missing piece is named.
    for (const auto& [stem, result] : o.result)
      if (result == "_fail") {
        std::string code = o.ext;
        for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names_word(limits, code))
            << stem << " failed, and the README's limits do not name " << o.ext << "\n" << o.reason.at(stem);
      }
  }
}

}  // namespace all_outputs_e2e_test
