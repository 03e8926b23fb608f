#include "engine/direct/web_pdf.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/direct/pav_direct.h"
#include "engine/direct/text_pdf.h"
#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"

namespace pav {

namespace {

constexpr int kBrowserMs = 120000;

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

}  // namespace

std::string browser_address(const std::string& source) {
  const std::string l = lower_ascii(source);
  if (l.rfind("www", 0) == 0 || l.rfind("http", 0) == 0) {
    // A web address the job carried as a file: it got an extension to pass as one.
    std::string u = source;
    const std::size_t dot = u.rfind('.'), slash = u.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) u.erase(dot);
    if (l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0) return u;
    if (l.rfind("www", 0) == 0) return "http://" + u;
  }
  return file_url(source);
}

int html2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  const std::string address = browser_address(source);
  if (address.rfind("file://", 0) == 0 && !exists_file(source)) {
    d.error_text = "the page is missing";
    return 1;
  }
  if (resolve_tool_program("chrome.exe").empty()) {
    tool_missing = true;
    d.error_text = "web pages need Chromium (package chromium), which is not installed";
    return 1;
  }
  const ScopedFolder profile;
  const ScopedFile part(output + ".part");
  ToolCommand c("chrome.exe", {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                               "--disable-extensions", "--disable-dev-shm-usage", "--user-data-dir=" + profile.path(),
                               "--virtual-time-budget=5000", "--no-pdf-header-footer", "--print-to-pdf=" + part.path()});
  // Chromium refuses to start its sandbox for root.
  if (::geteuid() == 0) c.arg("--no-sandbox");
  c.arg(address);
  c.private_temp = true;
  const int rc = run_cmd_and_wait_timeout(c, kHidden, kBrowserMs);
  if (pdf_page_count(part) == 0 || !copy_file_over(part, output)) {
    remove_quiet(output);
    d.error_text = rc == kRunEndedEarly ? "the browser did not finish in time" : "the browser could not print the page";
    return 1;
  }
  return 0;
}

int xml2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  std::string xml;
  if (!read_text_utf8(source, xml, d.error_text)) return 1;
  const ScopedFile page(make_temp_name() + ".html");
  {
    std::ofstream f(page.path(), std::ios::binary);
    f << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << html_escaped(std::filesystem::path(source).filename().string())
      << "</title><style>body{margin:1.5cm}pre{white-space:pre-wrap;word-wrap:break-word;"
         "font:10pt monospace}</style></head><body><pre>"
      << html_escaped(xml) << "</pre></body></html>\n";
    if (!f) {
      d.error_text = "the page for the XML could not be written";
      return 1;
    }
  }
  return html2pdf(d, page, output);
}

}  // namespace pav
