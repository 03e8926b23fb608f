#include "engine/services/tool_sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/services/tool_limits.h"

namespace pav {
namespace tool_sandbox_test {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Compares the exact text without normalising it, so "a/../b" and "b" count as different entries.
bool has(const std::vector<std::string>& v, const fs::path& p) { return std::find(v.begin(), v.end(), p.string()) != v.end(); }

class ToolSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavsandboxXXXXXX";
    root_ = mkdtemp(tmpl);
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    write_file(root_ / "home" / ".ssh" / "id_rsa", "KEY");
    write_file(root_ / "home" / "notes.txt", "NOTES");
    write_file(root_ / "page" / "page.html", "<p>");
    write_file(root_ / "page" / "own.css", "p{}");
    write_file(root_ / "page" / "sub" / "a.png", "png");
    write_file(root_ / "page" / ".hidden", "h");
    // Two links lead out of the page folder, one to a folder and one to a file; the third stays
    // within it.
    fs::create_directory_symlink(root_ / "home" / ".ssh", root_ / "page" / "keys");
    fs::create_symlink(root_ / "home" / "notes.txt", root_ / "page" / "notes.txt");
    fs::create_symlink(root_ / "page" / "own.css", root_ / "page" / "again.css");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    // Removes links themselves and does not follow them.
    fs::remove_all(root_);
  }
  fs::path root_;
  std::string old_home_;
};

TEST_F(ToolSandbox, AFoldersEntriesAreThoseThatStayInside) {
  const std::vector<std::string> r = source_readable((root_ / "page" / "page.html").string());
  EXPECT_TRUE(has(r, root_ / "page" / "page.html"));
  EXPECT_TRUE(has(r, root_ / "page" / "own.css"));
  EXPECT_TRUE(has(r, root_ / "page" / "sub"));
  EXPECT_TRUE(has(r, root_ / "page" / "again.css"));  // a link that stays inside
  // The link lies in the page folder, but its target is in the home, and the target decides.
  EXPECT_FALSE(has(r, root_ / "page" / "keys"));
  EXPECT_FALSE(has(r, root_ / "page" / "notes.txt"));
  EXPECT_FALSE(has(r, root_ / "page" / ".hidden"));
}

// A page saved in the home folder, or in a folder above it: the page and what it names.
TEST_F(ToolSandbox, AFolderThatHoldsTheHomeGivesOnlyTheNamedFiles) {
  write_file(root_ / "home" / "saved.html", "<p>");
  write_file(root_ / "home" / "part.css", "p{}");
  // In order: a plain neighbour, a file in a hidden folder, a path that climbs out, the folder
  // itself and a file that does not exist.
  const std::vector<std::string> named{"part.css", ".ssh/id_rsa", "../page/own.css", ".", "missing.png"};
  for (const fs::path page : {root_ / "home" / "saved.html", root_ / "top.html"}) {
    SCOPED_TRACE(page);
    write_file(page, "<p>");
    const std::vector<std::string> r = source_readable(page.string(), named);
    const fs::path folder = page.parent_path();
    EXPECT_EQ(r.front(), page.string());
    // The file part.css exists only in the home, so it is expected for saved.html but not for
    // top.html.
    EXPECT_EQ(has(r, folder / "part.css"), folder == root_ / "home");
    EXPECT_FALSE(has(r, folder / ".ssh/id_rsa"));
    // Both spellings are tried, since the list could hold the path as written or resolved.
    EXPECT_FALSE(has(r, folder / "../page/own.css") || has(r, root_ / "page" / "own.css"));
    EXPECT_FALSE(has(r, folder) || has(r, folder / "."));
    EXPECT_FALSE(has(r, folder / "home")) << "the home folder itself";
    // At most the page and part.css, so nothing unexpected can slip in beside the paths checked
    // above.
    EXPECT_LE(r.size(), 2u);
  }
}

// The confined tool reads its input and nothing else of ours, writes its output (and a file
// beside it) where the arguments say; the same sandbox starts for an unprivileged user.
TEST_F(ToolSandbox, AConfinedToolReadsItsInputAndWritesItsOutputs) {
  write_file(root_ / "in" / "source.txt", "SOURCE");
  const fs::path out = root_ / "out" / "made.txt";
  fs::create_directories(out.parent_path());
  // The script gets the input as $1 and the output as $2. Its attempt to append the private notes
  // is silenced and followed by exit 0, so only the content of the output shows whether the notes
  // were readable.
  const std::string script = "cat \"$1\" > \"$2\"; echo side > \"${2%.txt}.side\"; cat " +
                             (root_ / "home" / "notes.txt").string() + " >> \"$2\" 2>/dev/null; exit 0";
  std::string why;
  const int rc = run_confined(ToolCommand("/bin/sh", {"-c", script, "sh", (root_ / "in" / "source.txt").string(), out.string()}),
                              {{(root_ / "in" / "source.txt").string()}, {out.string()}}, why);
  ASSERT_EQ(rc, 0) << why;
  // Had the notes been readable, this would be "SOURCENOTES".
  EXPECT_EQ(read_file(out), "SOURCE");
  EXPECT_EQ(read_file(root_ / "out" / "made.side"), "side\n");

  // Only root can switch to another user, so for anyone else the test ends here.
  if (::geteuid() != 0) return;
  // As root the engine's sandbox is that of any user: run the very command as nobody.
  ToolCommand c("/bin/cat", {(root_ / "in" / "source.txt").string()});
  TToolSandbox box;
  // mkdtemp makes a folder that only its owner can enter, so the other user could not reach the
  // input without this.
  fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  box.readable = {(root_ / "in" / "source.txt").string()};
  // Has to come before as_user is built, which copies the program and arguments as this call
  // leaves them.
  ASSERT_TRUE(sandbox_command(c, box, why)) << why;
  ToolCommand as_user("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", c.program});
  as_user.args.insert(as_user.args.end(), c.args.begin(), c.args.end());
  // The output file is opened before setpriv changes the user, so nobody needs no right to write
  // in this folder.
  as_user.to(root_ / "as_user.txt");
  EXPECT_EQ(run_cmd_and_wait_timeout(as_user, kHidden, 30000), 0);
  EXPECT_EQ(read_file(root_ / "as_user.txt"), "SOURCE");
}

// Without bubblewrap a tool that must be confined is not run, and the reason names the package.
TEST_F(ToolSandbox, AMissingBubblewrapIsAClearError) {
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  fs::create_directories(root_ / "empty");
  // The tool itself is named by its full path, so the empty PATH hides only the sandbox program.
  setenv("PATH", (root_ / "empty").c_str(), 1);
  // The flag is global and stays set once raised, so it is cleared before the run to show this
  // result alone, and again at the end for later tests.
  tool_missing = false;
  std::string why;
  write_file(root_ / "in" / "source.txt", "SOURCE");
  const int rc = run_confined(ToolCommand("/bin/cat", {(root_ / "in" / "source.txt").string()}),
                              {{(root_ / "in" / "source.txt").string()}, {}}, why);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(rc, kRunNotStarted);
  EXPECT_NE(why.find("bubblewrap (package bubblewrap) is not installed"), std::string::npos) << why;
  EXPECT_TRUE(tool_missing.load());
  tool_missing = false;
}

}  // namespace tool_sandbox_test
}  // namespace pav
