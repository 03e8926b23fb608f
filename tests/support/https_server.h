#pragma once
// Test support: a self-signed certificate made by openssl and the loopback HTTPS server of
// https_echo.py, started for one test and stopped with it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace pav::test {

namespace fs = std::filesystem;

inline platform::SpawnOptions quiet() {
  platform::SpawnOptions o;
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::null();
  return o;
}

// Makes cert.pem and key.pem in `dir` for the name given (an IP address or a DNS name).
inline bool make_certificate(const fs::path& dir, const std::string& name) {
  const bool ip = name.find_first_not_of("0123456789.") == std::string::npos;
  std::error_code ec;
  auto child = platform::ChildProcess::spawn(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
       "/CN=" + name, "-addext", std::string("subjectAltName=") + (ip ? "IP:" : "DNS:") + name},
      quiet(), ec);
  if (ec) return false;
  auto r = child.wait_forever();
  return r.end == platform::WaitEnd::Exited && r.exit_code == 0;
}

class HttpsServer {
 public:
  // Serves from `dir` (which holds cert.pem and key.pem) and answers every POST with `reply`.
  HttpsServer(const fs::path& dir, const std::string& reply) : dir_(dir) {
    std::error_code ec;
    fs::remove(dir / "port", ec);  // an earlier server's port is not ours
    child_ = platform::ChildProcess::spawn(
        {"/usr/bin/python3", std::string(PAV_SOURCE_DIR) + "/tests/support/https_echo.py", (dir / "cert.pem").string(),
         (dir / "key.pem").string(), dir.string(), reply},
        {}, ec);
    // Python can take seconds to start on a busy machine.
    for (int i = 0; i < 3000 && !ec; ++i) {
      std::ifstream f(dir / "port");
      if (f >> port_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = 0;  // did not start: port() tells the test
  }
  ~HttpsServer() { child_.kill_tree(); }

  int port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The n-th recorded request (from 1), if it arrived.
  // Later requests are answered with this HTTP status.
  void answer_with_status(int status) const { std::ofstream(dir_ / "status") << status; }
  // The raw body of the n-th request (a POST without form parts), empty when there is none.
  std::string body(int n) const {
    const auto r = request(n);
    if (!r || !r->contains("body")) return {};
    std::ifstream f((*r)["body"].get<std::string>(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::optional<nlohmann::json> request(int n) const {
    if (!fs::exists(dir_ / ("request_" + std::to_string(n) + ".json"))) return std::nullopt;
    std::ifstream f(dir_ / ("request_" + std::to_string(n) + ".json"));
    if (!f) return std::nullopt;
    return nlohmann::json::parse(f);
  }

 private:
  fs::path dir_;
  platform::ChildProcess child_;
  int port_ = 0;
};

// A loopback port with nothing listening on it: bound, then closed.
inline int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace pav::test
