/*
 * Turns a conversion request into a running pavrunner8 process. start_conversion first refuses on
 * a password problem or a runner it may not execute, then write_job_files puts the source list,
 * settings and optional actions on disk, and runner_command passes their paths to the detached
 * start. An exception while writing or a failed start comes back as StartResult::message. After a
 * successful start the files stay on disk for the runner.
 */
#include "gui/logic/job_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "gui/logic/act_file.h"
#include "gui/logic/pdf_passwords.h"
#include "gui/logic/runners.h"
#include "platform/ini.h"
#include "platform/temp_names.h"
#include "platform/text.h"

namespace pav::gui {

namespace fs = std::filesystem;
using platform::TextEncoding;

namespace {

// Claims `path` (never an existing name or a link) and fills it; the file is removed again when
// the write fails.
void create_exclusive(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk instead of looping
    // forever. A short write only advances `done`, and the next round sends the rest.
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += std::size_t(n);
  }
  // close can report a delayed write error, so it counts as a failure too; an error from the loop
  // is kept because it came first.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
  }
}

void write_list(const std::string& path, const std::vector<std::string>& lines) {
  create_exclusive(path, platform::encode_lines(lines, TextEncoding::Utf16LE));
}

void write_settings(TMainSettings& settings, const std::string& path, const Bounds& window) {
  // The empty file claims the name with mode 0600 before write_ini_settings writes to it by path.
  // The [Window] keys are added last, by loading the written file and saving it again.
  create_exclusive(path, {});
  settings.write_ini_settings(path, 1);
  platform::IniFile ini(TextEncoding::Utf16LE);
  ini.load(path);
  ini.set("Window", "Left", std::to_string(window.left));
  ini.set("Window", "Top", std::to_string(window.top));
  ini.set("Window", "Height", std::to_string(window.height));
  ini.set("Window", "Width", std::to_string(window.width));
  ini.save(path, 0600);
}

// symlink_status does not follow links, so a link at `path` counts as missing, as does a failed
// lookup; with `ec` passed, a failed lookup does not throw.
bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

std::string path_from_hint(std::string_view hint) { return std::string(hint.substr(0, hint.find_first_of("\r\n"))); }

JobFiles write_job_files(TMainSettings& settings, const JobRequest& job) {
  JobFiles files;
  try {
    files.txt = platform::make_temp_name() + ".txt";
    std::vector<std::string> paths;
    paths.reserve(job.sources.size());
    for (const std::string& hint : job.sources) paths.push_back(path_from_hint(hint));
    write_list(files.txt, paths);

    files.cfg = platform::make_temp_name() + ".cfg";
    write_settings(settings, files.cfg, job.window);

    if (!job.actions.empty()) {
      // Encoded before files.act gets its name, so if encoding throws, the cleanup below finds no
      // action file to remove.
      const std::string bytes = encode_act(job.actions);
      files.act = platform::make_temp_name() + ".act";
      create_exclusive(files.act, bytes);
    }
  } catch (...) {
    remove_job_files(files);
    throw;
  }
  return files;
}

void remove_job_files(const JobFiles& files) {
  for (const std::string* p : {&files.txt, &files.cfg, &files.act})
    if (!p->empty()) ::unlink(p->c_str());
}

platform::ToolCommand runner_command(const std::string& program_folder, const JobFiles& files) {
  platform::ToolCommand cmd((fs::path(program_folder) / "pavrunner8").string());
  cmd.arg("1").arg(files.cfg);
  if (exists(files.act)) cmd.arg(files.act);
  if (exists(files.txt)) cmd.arg(files.txt);
  return cmd;
}

StartResult start_conversion(TMainSettings& settings, const JobRequest& job, const std::string& program_folder) {
  StartResult r;
  r.message = password_problem(settings);
  if (!r.message.empty()) return r;
  const std::string runner = (fs::path(program_folder) / "pavrunner8").string();
  if (::access(runner.c_str(), X_OK) != 0) {
    r.message = "Cannot start " + runner + ": " + std::strerror(errno);
    return r;
  }
  try {
    r.files = write_job_files(settings, job);
  } catch (const std::exception& e) {
    r.message = e.what();
    r.files = {};
    return r;
  }
  std::string why;
  if (!start_detached(runner_command(program_folder, r.files), &why)) {
    remove_job_files(r.files);
    r.files = {};
    r.message = "Cannot start " + runner + ": " + why;
    return r;
  }
  r.started = true;
  return r;
}

}  // namespace pav::gui
