#pragma once
// The engine's entry: the command line, the optional watch-folder header of the log file, the
// log, the job, the closing marker and the removal of the job's own files.
#include <filesystem>
#include <string>
#include <vector>

namespace pav {

struct EngineArgs {
  std::string mode = "1";
  std::string cfg, act, log;
};

// Sorts the arguments (without the program name) by their lower-case extension.
EngineArgs classify_arguments(const std::vector<std::string>& args);

struct WatchHeader {
  bool found = false;  // the file held exactly seven lines
  std::string mask, ex_mask, ex_folder, folder_path;
  bool read_subfolders = false;
  bool delete_log = false;  // line 1 "watch"
  bool no_log = false;      // line 5 "0"
};

// Reads the seven-line header when the log file holds exactly seven lines. read_subfolders is
// true for any non-empty log file that is not a header, false for an empty or missing one.
WatchHeader read_watch_header(const std::string& log_path);

// True when the file lies inside the product's temporary folder (the only place the engine
// deletes job files from).
bool in_product_temp_folder(const std::string& path);

// The whole program; returns the exit code.
int pavengine8_main(int argc, char** argv);

}  // namespace pav
