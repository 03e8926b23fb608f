#include "engine/services/ps_interpreter.h"
#include "engine/services/text_utils.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pav {

namespace {

bool unsafe_option(const std::string& o) {
  const std::string l = lower_ascii(o);
  return l.rfind("-dnosafer", 0) == 0 || l.rfind("-ddelaysafer", 0) == 0 || l.rfind("-dsafer=", 0) == 0 ||
         l.rfind("-dnosaferopen", 0) == 0;
}

}  // namespace

ToolCommand ps_interpreter_command(const TPsRun& run) {
  ToolCommand c("pdfpsai.exe", {"-dSAFER", "-dBATCH", "-dNOPAUSE"});
  // Safe mode still lets a document write into the interpreter's temporary folder: that folder
  // is one of its own, so nothing of ours or of other programs' is within reach.
  c.private_temp = true;
  if (!run.device.empty()) c.arg("-sDEVICE=" + run.device);
  if (run.resolution > 0) c.arg("-r" + std::to_string(run.resolution));
  if (run.first_page > 0) c.arg("-dFirstPage=" + std::to_string(run.first_page));
  if (run.last_page > 0) c.arg("-dLastPage=" + std::to_string(run.last_page));
  for (const std::string& o : run.options)
    if (!unsafe_option(o)) c.arg(o);
  if (!run.output.empty()) {
    // "|command" and "%pipe%" would start a program: an output is always a file.
    const bool pipe = run.output[0] == '|' || lower_ascii(run.output).rfind("%pipe%", 0) == 0;
    c.arg("-sOutputFile=" + (pipe ? "./" + run.output : run.output));
  }
  for (const std::string& f : run.prologue)
    if (!f.empty() && f[0] == '/') c.arg(f);
  // "--" ends the options: an input named like an option stays a file.
  c.arg("--").arg(run.input);
  if (!run.messages.empty()) {
    c.to(run.messages);
    c.stderr_to_stdout = true;
  }
  return c;
}

std::string ps_page_list(const std::vector<int>& pages) {
  std::string list;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += std::to_string(pages[i]);
    if (j > i) list += (j == i + 1 ? "," : "-") + std::to_string(pages[j]);
    i = j + 1;
  }
  return list;
}

int ps_time_limit_ms() {
  static const int limit = [] {
    const char* v = std::getenv("PAV_INTERPRETER_SECONDS");
    const long seconds = v ? std::strtol(v, nullptr, 10) : 0;
    return seconds > 0 && seconds < 86400 ? int(seconds * 1000) : 600000;
  }();
  return limit;
}

int run_ps(const TPsRun& run) {
  const ToolCommand cmd = ps_interpreter_command(run);
  const int limit = run.time_limit_ms > 0 ? run.time_limit_ms : ps_time_limit_ms();
  const int rc = run.stop ? run_cmd_and_wait_timeout(cmd, kHidden, limit, *run.stop)
                          : run_cmd_and_wait_timeout(cmd, kHidden, limit);
  if (rc == kRunNotStarted) tool_missing = true;
  return rc;
}

bool run_ps_interpreter(const TPsRun& run, const std::string& expected_output) {
  const int rc = run_ps(run);
  std::error_code ec;
  // A run that ended with an error may still leave a file (an empty page for garbage input):
  // it is no result.
  if (rc != 0) {
    std::filesystem::remove(expected_output, ec);
    return false;
  }
  return std::filesystem::is_regular_file(expected_output, ec) && std::filesystem::file_size(expected_output, ec) > 0;
}

}  // namespace pav
