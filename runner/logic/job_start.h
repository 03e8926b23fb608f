#pragma once
// What the runner takes from its command line and the job files before the window shows:
// the route (main window or file-manager menu), the job files and their private copies, the
// file list, the destination folder, and the engine's argument vector.
#include <string>
#include <vector>

#include "runner/logic/runner_paths.h"

namespace pav::runner {

struct TRunnerJob {
  bool no_job = false;      // fewer than two arguments: nothing runs, nothing is written
  bool shell_route = false;
  std::string mode;         // the engine's mode code
  fs::path cfg_file, act_file, lst_file;
  fs::path tmp_cfg, tmp_act;                  // shell route: copies of the menu item's files
  fs::path report_cfg_file, report_act_file;  // copies kept for the issue report
  fs::path log_file;
  std::string context_type;
  int context_ind = 0;
  bool show_log = true;
  bool close_if_success = false;
  int n_act = 0;
  std::vector<std::string> files;
  std::string dest_folder, dest_ext, save_folder, save_subfolder;
  int save_option = 0;
  int x1 = 300, y1 = 200, h1 = 600, w1 = 800;  // the main window's rectangle
  std::string language = "english";
  int delta = 0;            // progress points per status line of a plain file
  double total_delta = 0;   // share of one row in the total (0 without rows)
  std::vector<std::string> engine_argv;  // program first; never more than mode, cfg, act, log
  std::vector<std::string> problems;     // what could not be prepared, each with its reason
};

// Reads the arguments (without the program name) and the files they name, copies and rewrites
// what the job needs, and names the log file. Needs paths.temp_dir set unless the arguments
// are fewer than two.
TRunnerJob prepare_job(const std::vector<std::string>& args, const RunnerPaths& paths);

// The file list: one path per line, blank lines left out, shapefiles completed; written back
// (UTF-16 with its mark, 0600) when that changed it, so that runner and engine count alike.
// A list that cannot be written back leaves the reason in `problem` (when given).
std::vector<std::string> load_file_list(const fs::path& list, std::string* problem = nullptr);

// The .shp files that sidecars in the list name and that exist, in the order found, each once,
// leaving out those already listed.
std::vector<std::string> shapefiles_for_sidecars(const std::vector<std::string>& files);

// Number of lines of a text file (0 when missing).
int count_lines(const fs::path& file);

// Rounds to the nearest integer, halves to even.
int round_half_even(double v);

}  // namespace pav::runner
