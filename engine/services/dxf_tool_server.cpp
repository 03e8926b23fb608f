#include "engine/services/dxf_tool_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <system_error>

#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace pav {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kProgram = "pavdxf.exe";
// A server with no request for this long ends: long enough for the user's next job.
constexpr const char* kIdleSeconds = "300";
// The server binds its socket before it loads its libraries; that takes this long at most.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr milliseconds kPoll{500};
// A request whose child ended without an answer died as a killed process does.
constexpr int kChildDied = 128 + 9;
// The server could not be reached: the request runs as a tool of its own.
constexpr int kNoServer = -100;
// Per request, not per server: the benchmarks' notes of what each job's requests took.
constexpr const char* kTraceVariable = "PAVDXF_TRACE";

using Fd = platform::UniqueFd;

std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Everything a server's runs depend on besides the request: its program (as it is on disk), the
// environment it starts with, and what the engine passes on to its children (cores, priority,
// file mask, limits). Two engines that agree on all of it share a server.
std::string server_key(const fs::path& program, const std::vector<std::string>& env) {
  std::ostringstream k;
  struct stat st {};
  if (::stat(program.c_str(), &st) == 0)
    k << program.string() << '\n'
      << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
      << st.st_mtim.tv_nsec << '\n';
  // Not the shell's notes of how the engine was started (the working folder goes with each
  // request), nor the benchmarks' trace, which goes with each request too.
  const auto per_run = [](const char* e) {
    for (const char* name : {kTraceVariable, "_", "PWD", "OLDPWD", "SHLVL"}) {
      const std::size_t n = std::strlen(name);
      if (std::strncmp(e, name, n) == 0 && e[n] == '=') return true;
    }
    return false;
  };
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!per_run(*e)) entries.emplace_back(*e);
  // The entries handed in come last: they replace the engine's own.
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) k << e << '\0';
  k << '\n';
  for (const std::string& e : env) k << e << '\0';
  k << '\n';
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &cpus)) k << c << ',';
  k << '\n' << ::getpriority(PRIO_PROCESS, 0) << ' ' << ::geteuid() << '\n';
  // The file mask, read without changing it (umask() would, for every thread at once).
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) k << line << '\n';
  for (const int r : {RLIMIT_AS, RLIMIT_DATA, RLIMIT_FSIZE, RLIMIT_NOFILE, RLIMIT_CPU, RLIMIT_STACK}) {
    rlimit l{};
    if (::getrlimit(r, &l) == 0) k << l.rlim_cur << ' ' << l.rlim_max << ' ';
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(k.str()));
  return hex;
}

std::string folder_for(const fs::path& program, const std::vector<std::string>& env) {
  return engine_temp_folder() + "/qvpdxf" + server_key(program, env);
}

// The folder's lock, held while an engine looks for its server or starts one; the server takes
// it too before it ends for idleness, so it never ends between an engine's look and its request.
struct FolderLock {
  Fd fd;
  // Made private at once (whoever can enter the folder can ask the tool to write files as us);
  // false when it is not a private folder of ours.
  bool take(const std::string& folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
      struct stat st {};
      if (::lstat(folder.c_str(), &st) != 0) continue;  // removed meanwhile by an idle server
      if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
      const std::string path = folder + "/lock";
      fd = Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (fd.fd < 0) continue;
      while (::flock(fd.fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
      // An idle server removes the lock file as it ends: a lock on a file no longer there
      // guards nothing.
      struct stat held {}, now {};
      if (::fstat(fd.fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
          held.st_dev == now.st_dev)
        return true;
      fd = Fd();
    }
    return false;
  }
};

bool connect_to(const std::string& socket_path, Fd& sock) {
  sock = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  return ::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

struct Server {
  std::mutex lock;
  std::string key_folder;   // the folder of the server this process last used
  std::string socket_path;  // its socket, known to answer
  bool cannot_serve = false;  // the tool ended without serving: run it once a request
  std::string single_config;  // the job's matplotlib folder for single runs

  void forget() {
    key_folder.clear();
    socket_path.clear();
  }
};

Server& server() {
  static Server s;
  return s;
}

// Starts a server listening at folder/s, with the folder's lock held; false when it cannot be
// started or ends before it listens (a tool that does not serve).
bool spawn_server(const fs::path& program, const std::string& folder, const std::vector<std::string>& env) {
  const std::string path = folder + "/s";
  platform::SpawnOptions o;
  o.in = platform::Redirect::null();
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::null();
  o.env = env;
  std::error_code ec;
  platform::ChildProcess p = platform::ChildProcess::spawn({program.string(), "serve", path, kIdleSeconds}, o, ec);
  if (!p.valid()) return false;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until && !stop_tools) {
    if (fs::exists(path, ec)) {
      // It lives on after this job, in its own process group.
      p.detach();
      return true;
    }
    if (p.wait_step(milliseconds{10})) return false;  // ended: this tool does not serve
  }
  return false;  // the handle ends it
}

// The socket of the server for `env`, started now when none answers; empty when the tool does
// not serve.
std::string server_socket(const std::vector<std::string>& env) {
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.cannot_serve) return {};
  const fs::path program = platform::resolve_tool_program(kProgram);
  if (program.empty()) return {};
  const std::string folder = folder_for(program, env);
  if (folder == s.key_folder && !s.socket_path.empty()) return s.socket_path;
  s.forget();
  const std::string path = folder + "/s";
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    s.cannot_serve = true;
    return {};
  }
  FolderLock held;
  if (!held.take(folder)) {
    s.cannot_serve = true;
    return {};
  }
  Fd probe;
  if (!connect_to(path, probe)) {
    ::unlink(path.c_str());  // a server that went without removing it
    if (!spawn_server(program, folder, env)) {
      // Nothing of a tool that does not serve stays behind.
      ::unlink((folder + "/lock").c_str());
      ::rmdir(folder.c_str());
      s.cannot_serve = !stop_tools;
      return {};
    }
  }
  s.key_folder = folder;
  s.socket_path = path;
  return path;
}

void put_u32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool send_all(int fd, const std::string& b) {
  for (std::size_t at = 0; at < b.size();) {
    const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Got { all, closed, stopped };

// Reads n bytes, watching stop_tools between polls.
Got receive(int fd, unsigned char* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    if (stop_tools) return Got::stopped;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(kPoll.count()));
    if (r < 0 && errno != EINTR) return Got::closed;
    if (r <= 0) continue;
    const ssize_t m = ::recv(fd, into + got, n - got, 0);
    if (m < 0 && errno == EINTR) continue;
    if (m <= 0) return Got::closed;
    got += static_cast<std::size_t>(m);
  }
  return Got::all;
}

long long parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in brackets may hold blanks: the fields after it follow the last ")".
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 1));
  std::string state;
  long long ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// A stopped job's request ends with the child that runs it (the server forks a new one); the
// check of its parent keeps a pid taken again by another process out of reach.
void end_child(std::uint32_t pid, std::uint32_t ppid) {
  if (pid > 1 && parent_of(static_cast<pid_t>(pid)) == static_cast<long long>(ppid))
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

int request(const std::string& socket_path, const std::vector<std::string>& args) {
  Fd sock;
  if (!connect_to(socket_path, sock)) return kNoServer;
  // The child that took the connection names itself before it is sent anything: a job stopped
  // before then has handed it nothing to run.
  unsigned char who[8];
  switch (receive(sock.fd, who, sizeof who)) {
    case Got::all: break;
    case Got::closed: return kNoServer;  // an idle server ending as we came
    case Got::stopped: return kRunEndedEarly;
  }
  const std::uint32_t pid = get_u32(who), ppid = get_u32(who + 4);
  std::error_code ec;
  std::string b;
  std::vector<std::string> all{fs::current_path(ec).string(), env_value(kTraceVariable)};
  all.insert(all.end(), args.begin(), args.end());
  put_u32(b, static_cast<std::uint32_t>(all.size()));
  for (const std::string& a : all) {
    put_u32(b, static_cast<std::uint32_t>(a.size()));
    b += a;
  }
  if (!send_all(sock.fd, b)) return kChildDied;
  unsigned char answer[4];
  switch (receive(sock.fd, answer, sizeof answer)) {
    case Got::all: return static_cast<int>(get_u32(answer));
    case Got::closed: return kChildDied;
    case Got::stopped: end_child(pid, ppid); return kRunEndedEarly;
  }
  return kChildDied;
}

// Single runs (a tool that does not serve) get the job's own matplotlib folder.
std::vector<std::string> single_run_environment(const std::vector<std::string>& env) {
  for (const std::string& e : env)
    if (e.rfind("MPLCONFIGDIR=", 0) == 0) return env;
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.single_config.empty()) {
    s.single_config = engine_temp_folder() + "/qvpmpl" + std::to_string(::getpid());
    std::error_code ec;
    fs::create_directories(s.single_config, ec);
  }
  std::vector<std::string> r = env;
  r.push_back("MPLCONFIGDIR=" + s.single_config);
  return r;
}

}  // namespace

int run_dxf_tool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // A server that went away meanwhile is started once more before the tool runs on its own.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string socket_path = server_socket(env);
    if (socket_path.empty()) break;
    const int r = request(socket_path, args);
    if (r != kNoServer) return r;
    Server& s = server();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.socket_path == socket_path) s.forget();
  }
  if (stop_tools) return kRunEndedEarly;
  ToolCommand c{kProgram};
  c.args = args;
  c.env = single_run_environment(env);
  return run_and_wait(c);
}

std::string dxf_tool_server_folder(const std::vector<std::string>& env) {
  const fs::path program = platform::resolve_tool_program(kProgram);
  return program.empty() ? std::string() : folder_for(program, env);
}

void start_job_dxf_tool() { server_socket({}); }

void end_job_dxf_tool() {
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  s.forget();
  s.cannot_serve = false;
  std::error_code ec;
  if (!s.single_config.empty()) fs::remove_all(s.single_config, ec);
  s.single_config.clear();
}

}  // namespace pav
