#pragma once
// Runs a program from an argument vector (no shell) and waits for it: the exit code, -1 when it
// could not run or did not exit. `stdin_file`, when given, becomes its standard input.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pav::test {

inline int run_argv(const std::vector<std::string>& argv, const std::string& stdin_file = {}) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!stdin_file.empty()) {
      const int fd = ::open(stdin_file.c_str(), O_RDONLY);
      if (fd < 0) _exit(127);
      ::dup2(fd, 0);
    }
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pav::test

namespace pav::test {

// What a program from an argument vector prints on its standard output (its errors dropped, or
// taken too with `with_errors`); empty when it could not run.
inline std::string argv_output(const std::vector<std::string>& argv, bool with_errors = false) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    if (with_errors) {
      ::dup2(fds[1], 2);
    } else {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0) ::dup2(null_fd, 2);
    }
    ::close(fds[0]);
    execvp(a[0], a.data());
    _exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return out;
}

}  // namespace pav::test
