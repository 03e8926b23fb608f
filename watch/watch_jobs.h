#pragma once
// One conversion of a watch folder: the list of new files, private copies of the folder's
// settings and actions (the engine removes a job's .cfg and .act when it ends), and a log that
// opens with the seven lines the engine takes as the watch-folder header (mask, exclusions,
// log switch, subfolder switch, folder). Afterwards the job's log joins the folder's own.
#include <filesystem>
#include <string>
#include <vector>

#include "gui/logic/watch_list.h"

namespace pav::watch {

namespace fs = std::filesystem;

struct WatchList {
  bool on = false;  // [main] on = "1"
  std::vector<gui::WatchFolder> folders;
};

// The user's list file, as the GUI's list dialog writes it.
fs::path default_list_file();
// A missing or unreadable file is an empty list with watching off.
WatchList read_list(const fs::path& file);

// The header lines: "watch", mask, exclude masks, exclude subfolders, "1" or "0" (log), the
// subfolder switch, the folder.
std::vector<std::string> log_header(const gui::WatchFolder& folder);

// Folders inside the watched one where its results land (a named subfolder, or a given
// destination folder below it): files appearing there are results, not new sources.
std::vector<fs::path> result_places(const gui::WatchFolder& folder);

struct WatchJob {
  fs::path cfg, act, list, log;
  std::vector<std::string> argv;  // pavengine8 in watch-folder mode
};

// Writes the job files into the product's temporary folder. Throws with the reason
// when the folder's settings cannot be read or a file cannot be written.
WatchJob make_job(const gui::WatchFolder& folder, const std::vector<std::string>& files, const fs::path& engine);
// The job's log appended to the folder's log file when the folder keeps one; the job's files
// that are left are removed.
void finish_job(const gui::WatchFolder& folder, const WatchJob& job);

}  // namespace pav::watch
