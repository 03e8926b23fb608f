// Linked into every test program: with PAV_TEST_RUSAGE=<file> set, a test process appends one
// line at exit, "<--gtest_filter value>\t<user s>\t<system s>", its own CPU and that of the
// children it waited for (the tools it ran), so scripts/ci_cost.sh can rank the tests by CPU.
// Only the process that started the program writes: a forked child that exits stays silent.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

std::string gtest_filter() {
  std::string args;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) args.append(buf, n);
    std::fclose(f);
  }
  const std::string flag = "--gtest_filter=";
  for (std::size_t at = 0; at < args.size(); at += std::strlen(args.c_str() + at) + 1)
    if (args.compare(at, flag.size(), flag) == 0) return std::string(args.c_str() + at + flag.size());
  return {};
}

struct RusageAtExit {
  pid_t started = ::getpid();
  ~RusageAtExit() {
    const char* file = std::getenv("PAV_TEST_RUSAGE");
    if (!file || !*file || ::getpid() != started) return;
    const std::string name = gtest_filter();
    if (name.empty()) return;  // the test list CTest asks for, not a test
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "%s\t%.3f\t%.3f\n", name.c_str(),
                                seconds(self.ru_utime) + seconds(children.ru_utime),
                                seconds(self.ru_stime) + seconds(children.ru_stime));
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0 && ::write(fd, line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1) < 0) {
      // A lost line only leaves the test out of the ranking.
    }
    ::close(fd);
  }
} record;

}  // namespace
