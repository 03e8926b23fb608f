#pragma once
// Files and outside tools for the direct converter's tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/services/temp_names.h"
#include "platform/outcome.h"
#include "settings/main_settings.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::test {

// A result as a test's condition: a failure shows the reason.
inline ::testing::AssertionResult succeeded(const TResult& r) {
  if (r.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << r.reason;
}

inline void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string get_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool have_program(const std::string& name) { return on_path(name); }

// The program's standard output (run from an argument vector), or "" when it failed. With
// `with_errors` its error output too, whatever its exit code (compare reports there).
inline std::string program_output(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                                  bool with_errors = false) {
  const std::filesystem::path out = scratch / "program_output.txt";
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(127);
    ::dup2(fd, 1);
    if (with_errors) ::dup2(fd, 2);
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return {};
  if (WEXITSTATUS(status) != 0 && !with_errors) return {};
  return get_file(out);
}

// Lines joined with CR LF after each, as the converters write them.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines) r += l + "\r\n";
  return r;
}

// A test in a folder of its own, which is also the engine's temporary folder, with default
// job settings.
class DirectFolder : public ::testing::Test {
 protected:
  explicit DirectFolder(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    dir = unique_temp_dir(prefix_);
    set_engine_temp_folder(dir.string());
    s.SetDefault();
  }
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
  TMainSettings s;

 private:
  const char* prefix_;
};

}  // namespace pav::test
