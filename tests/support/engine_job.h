#pragma once
// Running the built pavengine8 as the runner does: arguments, and a whole job (source list and
// settings in a folder, the log read back as text).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav::test {

// A private world for the engine below `root`: "tmp", "home" and "pics" as TMPDIR, HOME and the
// pictures folder (the fallback of unwritable places). Returns the product's temporary folder,
// where the runner puts a job's files.
inline std::filesystem::path engine_sandbox(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  for (const char* d : {"tmp", "home", "pics"}) fs::create_directories(root / d);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_PICTURES_DIR", (root / "pics").c_str(), 1);
  const fs::path temp = root / "tmp" / ("Pictavo8-" + std::to_string(::getuid()));
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);
  return temp;
}

// pavengine8 with these arguments; its exit code, or -1 when it did not end within the time.
// Its error output goes to `err` when one is named (a sanitizer report lands there).
inline int run_engine(const std::vector<std::string>& args, int timeout_ms = 60000,
                      const std::filesystem::path& err = {}) {
  std::vector<std::string> argv{std::string(PAV_BIN_DIR) + "/pavengine8"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::error_code ec;
  platform::SpawnOptions o;
  o.out = platform::Redirect::null();
  o.err = err.empty() ? platform::Redirect::null() : platform::Redirect::file(err);
  auto child = platform::ChildProcess::spawn(argv, o, ec);
  EXPECT_TRUE(child.valid()) << ec.message();
  auto r = child.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(timeout_ms));
  return r.end == platform::WaitEnd::Exited ? r.exit_code : -1;
}

// The job's settings file as the runner writes it. The page limit is a key the engine's own
// settings writer leaves out (the GUI writes it): it is added when it is not the default.
inline void write_job_settings(TMainSettings& s, const std::filesystem::path& cfg) {
  s.write_ini_settings(cfg.string(), kIniJob);
  TMainSettings defaults;
  defaults.SetDefault();
  if (s.pages_limit != defaults.pages_limit) {
    platform::IniFile ini;
    ini.load(cfg, platform::TextEncoding::Utf16LE);
    ini.set("Multipage_settings", "Pages_limit", std::to_string(s.pages_limit));
    ini.save(cfg, 0600);
  }
}

// A job of `sources` with settings `s`: list and settings written into `job_folder` (the
// product's temporary folder, so the engine removes them), the log written to `log`, the
// action list `act` when one is named.
inline std::string run_engine_job(TMainSettings s, const std::vector<std::string>& sources,
                                  const std::filesystem::path& job_folder, const std::filesystem::path& log,
                                  int timeout_ms = 60000, const std::filesystem::path& err = {},
                                  const std::filesystem::path& act = {}) {
  platform::write_text_file(job_folder / "qvpjob.txt", sources, platform::TextEncoding::Utf16LE);
  s.use_file_list = (job_folder / "qvpjob.txt").string();
  const std::filesystem::path cfg = job_folder / "qvpjob.cfg";
  write_job_settings(s, cfg);
  std::error_code ec;
  std::filesystem::remove(log, ec);
  std::vector<std::string> args{"1", cfg.string()};
  if (!act.empty()) args.push_back(act.string());
  args.push_back(log.string());
  run_engine(args, timeout_ms, err);
  return platform::utf16le_to_utf8(platform::read_file_bytes(log));
}

// A job's settings that write `ext` files named as their sources into `out`, a name a file.
inline TMainSettings local_job(const std::string& ext, const std::filesystem::path& out) {
  TMainSettings s;
  s.SetDefault();
  s.dest_ext = ext;
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.save_places = {{"local", out.string(), "", 2, 0}};
  return s;
}

// A job of `sources` into `out`, emptied first; the log's text.
inline std::string convert_into(const TMainSettings& s, const std::vector<std::filesystem::path>& sources,
                                const std::filesystem::path& out, const std::filesystem::path& job_folder,
                                const std::filesystem::path& log, int timeout_ms) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  std::vector<std::string> list;
  for (const auto& p : sources) list.push_back(p.string());
  return run_engine_job(s, list, job_folder, log, timeout_ms);
}

// The lines of the log entry whose header names `source`, up to its result line, each ended
// by "\n".
inline std::string log_entry(const std::string& log, const std::string& source) {
  const std::size_t at = log.find("): " + source + "#");
  if (at == std::string::npos) return {};
  const std::size_t line = log.rfind("\r\n", at);
  const std::size_t from = line == std::string::npos ? 0 : line + 2;
  const std::string head = log.substr(from, 21);  // "*" and the 20-character marker header
  std::string out;
  for (std::size_t p = from; p < log.size();) {
    const std::size_t e = log.find("\r\n", p);
    const std::string l = log.substr(p, e - p);
    if (l.rfind(head, 0) == 0) out += l + "\n";
    if (e == std::string::npos) break;
    p = e + 2;
  }
  return out;
}

}  // namespace pav::test
