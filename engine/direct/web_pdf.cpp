/*
 * Turns web pages and XML text into PDFs by running Chromium in a sandbox. XML is first escaped
 * into a small HTML page in a folder of its own, then takes the same path as a page.
 * browser_address decides whether a source is a web or a file address, and that choice sets the
 * network access and the readable files of the run. The browser prints into a work folder, and the
 * result is copied to the output only once it has pages.
 */
#include "engine/direct/web_pdf.h"

#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/direct/text_pdf.h"
#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/tool_sandbox.h"
#include "platform/atomic_file.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// Two minutes, in milliseconds, for the whole browser run.
constexpr int kBrowserMs = 120000;

// One pass over the input, so the ampersands of the entities it adds are not escaped again. Single
// quotes stay as they are, which suits element text and double-quoted attributes only.
std::string html_escaped(const std::string& text) {
  std::string r;
  r.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// The local files a page names in its attributes and style sheets ("src=", "href=", "url(...)"),
// as relative names: for a page whose folder cannot be handed over whole.
std::vector<std::string> page_named_files(const std::string& page) {
  std::string html;
  std::string why;
  std::vector<std::string> names;
  if (!read_text_utf8(page, html, why)) return names;
  auto add_name = [&](std::string v) {
    // The name pic.svg?v=2#top stands for the file pic.svg on disk.
    if (const std::size_t cut = v.find_first_of("?#"); cut != std::string::npos) v.erase(cut);
    const std::string l = lower_ascii(v);
    if (v.empty() || v[0] == '/' || l.find(':') != std::string::npos) return;  // other schemes and places
    std::string plain;
    // Percent escapes become bytes, so my%20pic.png gives "my pic.png"; a % without two hex digits
    // after it stays as it is.
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
        plain += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        plain += v[i];
      }
    }
    names.push_back(plain);
  };
  // Keys are searched in a lowercase copy of the same length, so its positions also index html,
  // whose names keep their case.
  const std::string l = lower_ascii(html);
  constexpr std::size_t kMaxNames = 1024;
  for (const char* key : {"src=", "href=", "data=", "poster=", "url("}) {
    for (std::size_t at = l.find(key); at != std::string::npos && names.size() < kMaxNames; at = l.find(key, at + 1)) {
      std::size_t v = at + std::string(key).size();
      while (v < html.size() && (html[v] == ' ' || html[v] == '\t')) ++v;
      if (v >= html.size()) break;
      // A quoted value runs to its own quote and may hold spaces; an unquoted one ends at a blank,
      // > or ), so url(a.png) gives a.png.
      const char quote = html[v] == '"' || html[v] == '\'' ? html[v] : '\0';
      if (quote) ++v;
      std::size_t end = v;
      while (end < html.size() && (quote ? html[end] != quote : !std::isspace(static_cast<unsigned char>(html[end])) &&
                                                                    html[end] != '>' && html[end] != ')'))
        ++end;
      add_name(html.substr(v, end - v));
    }
  }
  return names;
}

}  // namespace

std::string browser_address(const std::string& source) {
  const std::string l = lower_ascii(source);
  if (l.rfind("www", 0) == 0 || l.rfind("http", 0) == 0) {
    // A web address the job carried as a file: it got an extension to pass as one.
    std::string u = source;
    // Only a dot after the last slash counts as the added extension: a/b.htm becomes a/b, while
    // a.b/c stays whole.
    const std::size_t dot = u.rfind('.'), slash = u.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) u.erase(dot);
    if (l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0) return u;
    if (l.rfind("www", 0) == 0) return "http://" + u;
  }
  return file_url(source);
}

TResult html2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  // An older output goes first, so that a failure on the way leaves none behind.
  remove_quiet(output);
  const std::string address = browser_address(source);
  if (address.rfind("file://", 0) == 0 && !exists_file(source)) return TResult::fail("the page is missing");
  if (resolve_tool_program("chrome.exe").empty()) {
    tool_missing = true;
    return TResult::fail("web pages need Chromium (package chromium), which is not installed");
  }
  // The browser sees the page's own folder and its work folder, nothing else of the disk; a
  // local page gets no network, and no page runs scripts.
  const bool local = address.rfind("file://", 0) == 0;
  const ScopedFolder work;
  const std::string profile = work / "profile", part = work / "page.pdf";
  std::error_code ec;
  fs::create_directories(profile + "/Default", ec);
  try {
    // Chromium reads this file as it starts, so it has to be in the profile before the launch; 2
    // is its value for blocked.
    platform::write_new_private_file(profile + "/Default/Preferences",
                                     R"({"profile":{"default_content_setting_values":{"javascript":2}}})");
  } catch (const std::exception& e) {
    return TResult::fail(e.what());
  }
  // The virtual time budget lets the page's timers run through up to 5000 ms of page time before
  // it is printed.
  ToolCommand c("chrome.exe", {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                               "--disable-extensions", "--disable-dev-shm-usage", "--disable-background-networking",
                               "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--no-pdf-header-footer",
                               "--print-to-pdf=" + part});
  // Even should the sandbox's network be there, a local page's requests go to a proxy that
  // refuses them all, loopback included.
  if (local) c.arg("--proxy-server=127.0.0.1:9").arg("--proxy-bypass-list=<-loopback>");
  c.arg(address);
  c.reserves_address_space = true;
  TToolSandbox box;
  box.writable = {work.path()};
  box.home = profile;
  box.network = !local;
  if (local) box.readable = source_readable(source, page_named_files(source));
  std::string why;
  if (!sandbox_command(c, box, why)) return TResult::fail(std::move(why));
  const int rc = run_cmd_and_wait_timeout(c, kHidden, kBrowserMs);
  // Success is judged by the PDF, not by rc: a browser stopped at the time limit after writing a
  // readable file still counts. rc only picks the message.
  if (pdf_page_count(part) == 0 || !copy_file_over(part, output)) {
    remove_quiet(output);
    return TResult::fail(rc == kRunEndedEarly ? "the browser did not finish in time" : "the browser could not print the page");
  }
  return {};
}

TResult xml2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  std::string xml, why;
  if (!read_text_utf8(source, xml, why)) return TResult::fail(std::move(why));
  // In a folder of its own: the browser sees the page's folder, and nothing else may be there.
  const ScopedFolder folder;
  const std::string page = folder / "page.html";
  std::ostringstream f;
  f << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << html_escaped(std::filesystem::path(source).filename().string())
    << "</title><style>body{margin:1.5cm}pre{white-space:pre-wrap;word-wrap:break-word;"
       "font:10pt monospace}</style></head><body><pre>"
    << html_escaped(xml) << "</pre></body></html>\n";
  try {
    platform::write_new_private_file(page, f.str());
  } catch (const std::exception&) {
    return TResult::fail("the page for the XML could not be written");
  }
  // folder lives until this call returns, so the page is there for the whole browser run.
  return html2pdf(d, page, output);
}

}  // namespace pav
