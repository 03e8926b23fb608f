// pavwatch8: the watch-folder service of one user.
//   pavwatch8 [--list FILE]
// Watches the folders of the user's watch-folder list (or of FILE) while the list says watching
// is on and converts new files there with pavengine8 beside this program. One service runs per
// list: a second start finds the first one's lock and ends at once. The GUI starts it when
// watching is switched on and at login (XDG autostart); it ends by itself when watching is off.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "watch/watch_service.h"

namespace {

std::atomic<bool> g_stop{false};

void on_stop(int) { g_stop = true; }

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path list;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
      list = argv[++i];
    } else {
      std::fprintf(stderr, "usage: pavwatch8 [--list FILE]\n");
      return 2;
    }
  }
  try {
    if (list.empty()) list = pav::watch::default_list_file();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pavwatch8: %s\n", e.what());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(list.parent_path(), ec);
  const fs::path lock_path = list.string() + ".lock";
  pav::platform::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) {
    std::fprintf(stderr, "pavwatch8: cannot open %s: %s\n", lock_path.c_str(), std::strerror(errno));
    return 1;
  }
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) return 0;  // the service of this list runs already
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  pav::watch::WatchService service(list, pav::platform::program_dir() / "pavengine8");
  return service.run(g_stop);
}
