#pragma once
// The folders and files the runner uses, fixed once at start-up, and the job base names of
// its temporary files.
#include <filesystem>
#include <string>

namespace pav::runner {

namespace fs = std::filesystem;

struct RunnerPaths {
  fs::path program_dir;   // pavengine8 lies here
  fs::path languages_dir;
  fs::path temp_dir;      // the per-user temporary folder: the engine deletes job files only there
  fs::path settings_dir;  // holds settings2.cfg, error2.json and cmenu/context.ini
  fs::path pictures_dir;

  fs::path settings_file() const { return settings_dir / "settings2.cfg"; }
  fs::path error_report_file() const { return settings_dir / "error2.json"; }
  fs::path context_ini() const { return settings_dir / "cmenu" / "context.ini"; }
  fs::path engine() const { return program_dir / "pavengine8"; }

  // The folders of this machine (platform/paths). temp_dir stays empty: the caller sets it from
  // platform::user_temp_dir() once it knows there is a job, so a call without one creates nothing.
  static RunnerPaths from_environment();
};

// A new temporary base name in temp_dir: the GUI's unique "qvp" name (time, process and thread
// ids and a counter), so each call gives a name not used before, without a pause.
fs::path job_base_name(const fs::path& temp_dir);

// Local time as "hhmmsszzz".
std::string time_stamp_hhmmsszzz();

// True when `file` lies inside `folder` (after resolving links and dots).
bool is_inside(const fs::path& file, const fs::path& folder);

// Copies a file, the copy created with mode 0600 (job files can hold passwords).
bool copy_private(const fs::path& from, const fs::path& to);

}  // namespace pav::runner
