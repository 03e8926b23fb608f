#include "engine/services/dxf_tool_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace pav {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kProgram = "pavdxf.exe";
// The server loads its libraries before it answers; the first request waits that long.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr milliseconds kPoll{500};
// A request whose child ended without an answer died as a killed process does.
constexpr int kChildDied = 128 + 9;
// The server could not be reached: the request runs as a tool of its own.
constexpr int kNoServer = -100;

using Fd = platform::UniqueFd;

struct Server {
  std::mutex lock;
  platform::ChildProcess process;  // its destructor ends the server and its children
  std::string folder;              // readable by our user alone; holds the socket
  std::string socket_path;         // where a started server's socket is (or will appear)
  bool listening = false;          // the socket is there
  bool cannot_serve = false;       // the tool ended without serving: run it once a request

  ~Server() { stop(); }
  void stop() {
    if (process.valid()) process.kill_tree();
    process = platform::ChildProcess();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
    folder.clear();
    socket_path.clear();
    listening = false;
  }
};

Server& server() {
  static Server s;
  return s;
}

// Starts the server without waiting for it; false when it cannot be started (no such tool, or
// no private folder or process for it: the latter mark the tool as one that does not serve).
// Called with the lock held.
bool spawn_server(Server& s, const std::vector<std::string>& env) {
  s.stop();
  const fs::path program = platform::resolve_tool_program(kProgram);
  if (program.empty()) return false;
  std::error_code ec;
  s.folder = make_temp_name();
  // Made private at once: whoever can enter it can ask the tool to write files as us.
  if (::mkdir(s.folder.c_str(), 0700) != 0) {
    s.folder.clear();
    s.cannot_serve = true;
    return false;
  }
  const std::string path = s.folder + "/s";
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    s.stop();
    s.cannot_serve = true;
    return false;
  }
  platform::SpawnOptions o;
  o.in = platform::Redirect::null();
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::null();
  o.env = env;
  s.process = platform::ChildProcess::spawn({program.string(), "serve", path}, o, ec);
  if (!s.process.valid()) {
    s.stop();
    s.cannot_serve = true;
    return false;
  }
  s.socket_path = path;
  return true;
}

// The socket of the running server, started now when there is none; empty when the tool does
// not serve.
std::string server_socket(const std::vector<std::string>& env) {
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.cannot_serve) return {};
  const bool running = s.process.valid() && !s.process.wait_step(milliseconds{0});
  if (running && s.listening) return s.socket_path;
  if (!running && !spawn_server(s, env)) return {};
  // The name appears once the server listens.
  std::error_code ec;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until && !stop_tools) {
    if (fs::exists(s.socket_path, ec)) {
      s.listening = true;
      return s.socket_path;
    }
    if (s.process.wait_step(milliseconds{10})) break;  // ended: this tool does not serve
  }
  s.stop();
  s.cannot_serve = true;
  return {};
}

void put_u32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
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

int request(const std::string& socket_path, const std::vector<std::string>& args) {
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return kNoServer;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return kNoServer;
  std::string b;
  put_u32(b, static_cast<std::uint32_t>(args.size()));
  for (const std::string& a : args) {
    put_u32(b, static_cast<std::uint32_t>(a.size()));
    b += a;
  }
  if (!send_all(sock.fd, b)) return kNoServer;
  unsigned char answer[4];
  std::size_t got = 0;
  while (got < sizeof answer) {
    if (stop_tools) return kRunEndedEarly;  // the job's end takes the child with the server
    pollfd p{sock.fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(kPoll.count()));
    if (n < 0 && errno != EINTR) return kChildDied;
    if (n <= 0) continue;
    const ssize_t r = ::recv(sock.fd, answer + got, sizeof answer - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return kChildDied;
    got += static_cast<std::size_t>(r);
  }
  const std::uint32_t code = std::uint32_t(answer[0]) | std::uint32_t(answer[1]) << 8 |
                             std::uint32_t(answer[2]) << 16 | std::uint32_t(answer[3]) << 24;
  return static_cast<int>(code);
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
    if (s.socket_path == socket_path) s.stop();
  }
  ToolCommand c{kProgram};
  c.args = args;
  c.env = env;
  return run_and_wait(c);
}

void start_job_dxf_tool() {
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.cannot_serve && !s.process.valid()) spawn_server(s, job_dxf_tool_environment());
}

std::vector<std::string> job_dxf_tool_environment() {
  // The job's own folder for matplotlib's settings and font list (one per engine process, shared
  // by its workers and the server), not the user's: jobs side by side never share one.
  const std::string f = engine_temp_folder() + "/qvpmpl" + std::to_string(::getpid());
  std::error_code ec;
  fs::create_directories(f, ec);
  return {"MPLCONFIGDIR=" + f};
}

void end_job_dxf_tool() {
  Server& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  s.stop();
  s.cannot_serve = false;
}

}  // namespace pav
