// A tag copy through a session started ahead of its target gives the file, messages and exit
// status of exiftool's own run of the same command.
#include "engine/services/warm_exiftool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/services/tool_runner.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace warm_exiftool_test {

namespace fs = std::filesystem;

using test::file_bytes;
using test::shell_quiet;
using test::shell_quoted;

// Each test gets its own folder holding an untagged-by-us PNG target and a JPEG source carrying
// Artist and Title. The reference run and the session both start from the same head() and the same
// trailing options, so any difference comes from the way exiftool was driven.
class WarmExiftoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell_quiet("command -v convert && command -v exiftool") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and exiftool";
    ASSERT_EQ(shell_quiet("convert -size 30x20 plasma:fractal -seed 5 " + shell_quoted(dir / "a.png")), 0);
    ASSERT_EQ(shell_quiet("convert -size 8x8 xc:teal " + shell_quoted(dir / "src.jpg")), 0);
    ASSERT_EQ(shell_quiet("exiftool -q -overwrite_original -Artist='Ann Example' -XMP:Title='Harbour' " + shell_quoted(dir / "src.jpg")), 0);
  }
  // Also runs after a skipped SetUp, because the folder is created with the fixture object, before
  // SetUp.
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> head(const fs::path& source) const {
    return {"-TagsFromFile", source.string(), "-all:all", "-createdate<datetimeoriginal", "-orientation#=1", "-x", "copyright"};
  }
  // exiftool's own run: exit status and error output.
  int own_run(const std::vector<std::string>& args, const fs::path& target, std::string& errors) {
    // Each argument is quoted, since the shell would otherwise take the "<" in
    // "-createdate<datetimeoriginal" as a redirection.
    std::string cmd = "exiftool";
    for (const std::string& a : args) cmd += " " + shell_quoted(a);
    cmd += " " + shell_quoted(target) + " -overwrite_original -m 2>" + shell_quoted(dir / "err.txt") + " >/dev/null";
    const int r = std::system(cmd.c_str());
    errors = file_bytes(dir / "err.txt");
    // std::system returns a wait status, not an exit code; -1 marks a run that did not exit
    // normally.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  fs::path dir = test::unique_temp_dir("warm_exiftool");
  // Must stay the same options that own_run writes after the target, or the two runs are no longer
  // the same command.
  const std::vector<std::string> tail{"-overwrite_original", "-m"};
};

TEST_F(WarmExiftoolTest, SessionGivesTheFileStatusAndMessagesOfAnOwnRun) {
  struct Case {
    const char* what;
    fs::path source;
    bool writes;
  } cases[] = {{"tags", dir / "src.jpg", true}, {"no source", dir / "missing.jpg", false}};
  // Both targets are fresh copies of a.png for each case, so the first case's tags cannot leak
  // into the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(dir / "a.png", dir / "own.png", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "a.png", dir / "warm.png", fs::copy_options::overwrite_existing);
    std::string own_errors;
    const int own = own_run(head(c.source), dir / "own.png", own_errors);

    WarmExiftool warm(head(c.source), tail);
    ASSERT_TRUE(warm.started());
    EXPECT_TRUE(warm.runs(head(c.source), tail));
    // A session is tied to its source: the same options with another file do not match it.
    EXPECT_FALSE(warm.runs(head(dir / "other.jpg"), tail));
    std::vector<std::string> errors;
    EXPECT_EQ(warm.finish((dir / "warm.png").string(), errors), own);
    std::string joined;
    // The session hands back lines without their line ends, so these are put back before comparing
    // with the raw error output.
    for (const std::string& e : errors) joined += e + "\n";
    EXPECT_EQ(joined, own_errors);
    EXPECT_TRUE(file_bytes(dir / "warm.png") == file_bytes(dir / "own.png"));
    // Equal files alone could mean that neither run wrote anything; this demands a change with a
    // source and none without.
    EXPECT_EQ(file_bytes(dir / "own.png") != file_bytes(dir / "a.png"), c.writes);
    // Ended: a second command is not taken.
    EXPECT_EQ(warm.finish((dir / "warm.png").string(), errors), kRunNotStarted);
  }
}

TEST_F(WarmExiftoolTest, OnlyArgumentsThatReadBackFromOneLineTravel) {
  const struct {
    std::string arg;
    bool fits;
  } rows[] = {{"-all:all", true},     {"/a b/c.png", true}, {"", false},       {" lead", false},
              {"trail ", false},      {"#note", false},     {"a\nb", false},    {"a\rb", false}};
  // A blank inside an argument is fine, one at either end is not.
  for (const auto& r : rows) EXPECT_EQ(WarmExiftool::fits_a_line(r.arg), r.fits) << "[" << r.arg << "]";
  // Such an argument keeps the usual run: no session.
  EXPECT_FALSE(WarmExiftool(head(dir / "a\nb.jpg"), tail).started());
  WarmExiftool warm(head(dir / "src.jpg"), tail);
  std::vector<std::string> errors;
  // Here the session's own arguments fit, and the target alone is refused at finish.
  EXPECT_EQ(warm.finish((dir / "x\ny.png").string(), errors), kRunNotStarted);
}

}  // namespace warm_exiftool_test
}  // namespace pav
