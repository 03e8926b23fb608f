#pragma once
// A small HTTPS client over libcurl for the programs that talk to the maker's service (runner,
// GUI, feedback). Only https:// URLs are accepted; the peer certificate and the host name are
// always verified; redirects are never followed; the reply body is kept in memory up to a fixed
// cap. Form fields are sent as plain text parts, so a value such as "@/etc/passwd" is sent as
// written and never names a file: only parts built with `file` read from disk.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace pav::https {

namespace fs = std::filesystem;

struct FormPart {
  std::string name;
  std::string text;    // the value of a text part
  fs::path file;       // set for a file part: its contents are sent, named by `filename`
  std::string filename;

  static FormPart field(std::string n, std::string v) { return {std::move(n), std::move(v), {}, {}}; }
  static FormPart upload(std::string n, fs::path f, std::string shown_name) {
    return {std::move(n), {}, std::move(f), std::move(shown_name)};
  }
};

enum class Method { Post, Get };

struct Request {
  std::string url;                   // must start with "https://"
  Method method = Method::Post;      // a GET sends no body: parts and body must be empty
  std::vector<std::string> headers;  // "Name: value"
  std::vector<FormPart> parts;       // multipart/form-data, in this order
  std::string body;                  // without parts: the POST body as it stands (may be empty)
  fs::path ca_file;                  // extra trust anchors (PEM); empty: the system store
  long connect_timeout_s = 20;
  long total_timeout_s = 300;
};

inline constexpr std::size_t kReplyCap = 4096;

struct Reply {
  bool ok = false;         // the exchange completed (any HTTP status)
  bool refused = false;    // nothing was sent: the URL is not https:// or the request is malformed
  bool cancelled = false;  // the cancel flag ended the transfer
  int curl_code = 0;       // CURLcode, 0 when ok
  long status = 0;         // HTTP status when ok
  bool success() const { return ok && status >= 200 && status < 300; }
  std::string body;        // at most kReplyCap bytes
  std::string error;       // a readable reason when !ok
};

// True for a URL this client will contact.
bool is_https_url(const std::string& url);

// Sends the request and waits for the reply. `cancel`, when given, is watched while the transfer
// runs and ends it early. Never throws.
Reply send(const Request& request, const std::atomic<bool>* cancel = nullptr);

// The reply up to its first line break (CR or LF).
std::string first_line(const std::string& body);

}  // namespace pav::https
