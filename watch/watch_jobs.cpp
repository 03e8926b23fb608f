/*
 * Reads the list of watched folders and turns one folder plus a batch of files into a job for the
 * engine. make_job writes the job's files under one temporary name and builds the arguments; the
 * caller runs them and, after the engine has ended, hands the same WatchJob to finish_job, which
 * joins the log and removes what is left. Nothing is kept between calls: the WatchJob carries all
 * the paths.
 */
#include "watch/watch_jobs.h"

#include <fstream>
#include <stdexcept>

#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/temp_names.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav::watch {

fs::path default_list_file() {
  return platform::common_data_dir() / "wfolders" / (gui::hex_of_text(gui::get_user_name()) + ".ini");
}

WatchList read_list(const fs::path& file) {
  WatchList list;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return list;
  platform::IniFile ini;
  try {
    ini.load(file);
  } catch (const std::exception&) {
    return list;  // unreadable: nothing is watched until the GUI writes it again
  }
  // A missing key falls back to "0", and any value but "1" leaves watching off.
  list.on = platform::trim_blanks(ini.read_string("main", "on", "0")) == "1";
  list.folders = gui::read_watch_list(file);
  return list;
}

std::vector<std::string> log_header(const gui::WatchFolder& f) {
  return {"watch", f.mask, f.ex_mask, f.ex_subfolders, f.write_log == "1" ? "1" : "0", f.read_subfolders == "1" ? "1" : "0",
          f.path};
}

std::vector<fs::path> result_places(const gui::WatchFolder& f) {
  std::vector<fs::path> places;
  TMainSettings s{SettingsBuild::Gui};
  try {
    s.SetDefault();
    s.read_ini_settings(f.cfg, kIniJob);
  } catch (const std::exception&) {
    return places;  // the run itself will say what is wrong with the settings
  }
  const fs::path watched = fs::path(f.path).lexically_normal();
  for (const TSavePlace& p : s.save_places) {
    if (p.option == 1 && !p.subfolder.empty()) {
      places.push_back(watched / p.subfolder);
    } else if (p.option == 2 && !p.folder.empty()) {
      const fs::path dest = fs::path(p.folder).lexically_normal();
      // Worked on the text of the paths alone: with /w/in watched, a destination /w/in/out gives
      // "out" and is kept, while /w/other gives "../other" and is dropped.
      const fs::path rel = dest.lexically_relative(watched);
      if (!rel.empty() && *rel.begin() != "..") places.push_back(dest);
    }
  }
  return places;
}

WatchJob make_job(const gui::WatchFolder& f, const std::vector<std::string>& files, const fs::path& engine) {
  WatchJob job;
  const std::string stem = platform::make_temp_name();
  job.list = stem + "_files.txt";
  job.cfg = stem + ".cfg";
  job.log = stem + ".log";
  platform::write_text_file(job.list, files, platform::TextEncoding::Utf16LE, 0600);
  platform::IniFile cfg;
  cfg.load(f.cfg);
  if (cfg.sections().empty()) throw std::runtime_error("the settings file " + f.cfg + " holds no settings");
  // The one key in which the private copy differs from the folder's settings: it points the engine
  // at this batch.
  cfg.set("Main", "Use_file_list", job.list.string());
  cfg.save(job.cfg, 0600);
  std::error_code ec;
  if (!f.act.empty() && fs::is_regular_file(f.act, ec)) {
    job.act = stem + ".act";
    fs::copy_file(f.act, job.act, fs::copy_options::overwrite_existing);
  }
  platform::write_text_file(job.log, log_header(f), platform::TextEncoding::Utf16LE, 0600);
  job.argv = {engine.string(), "41", job.cfg.string()};
  // Without actions the argument is left out, not passed empty: argv then has four elements
  // instead of five, with the log still last.
  if (!job.act.empty()) job.argv.push_back(job.act.string());
  job.argv.push_back(job.log.string());
  return job;
}

void finish_job(const gui::WatchFolder& f, const WatchJob& job) {
  std::error_code ec;
  if (f.write_log == "1" && !f.log.empty() && fs::is_regular_file(job.log, ec)) {
    // Copied as raw bytes, since make_job started this log as UTF-16LE and a text conversion would
    // spoil it.
    const std::string text = platform::read_file_bytes(job.log);
    std::ofstream out(f.log, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot append to the log " + f.log);
  }
  for (const fs::path& p : {job.cfg, job.act, job.list, job.log})
    if (!p.empty()) fs::remove(p, ec);
}

}  // namespace pav::watch
