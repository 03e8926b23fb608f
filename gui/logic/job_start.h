#pragma once
// Handing a conversion to the runner: the job files (source list, settings copy with the
// window's placement, action list) are written into the private temporary folder, each created
// exclusively with mode 0600, and pavrunner8 is started detached with their paths.
#include <string>
#include <string_view>
#include <vector>

#include "gui/logic/window_rules.h"
#include "platform/tool_command.h"
#include "settings/main_settings.h"

namespace pav::gui {

struct JobRequest {
  std::vector<std::string> sources;  // the list items' hints, in list order
  std::vector<std::string> actions;  // one command per action tab, in tab order
  Bounds window;                     // outer bounds the runner places its window from
};

struct JobFiles {
  std::string txt, cfg, act;  // act stays empty when there are no actions
};

// The source path a list item's hint holds: its text up to the first line break.
std::string path_from_hint(std::string_view hint);

// Writes the job files, each under its own make_temp_name stem: ".txt" and ".act" as UTF-16 LE
// with FF FE and CR LF after every line, ".cfg" as the mode-1 settings file plus [Window].
// On failure what was written is removed and std::runtime_error says which file and why.
JobFiles write_job_files(TMainSettings& settings, const JobRequest& job);
void remove_job_files(const JobFiles& files);

// program_folder/pavrunner8 1 cfg [act] [txt]: the act and txt paths only when those files exist.
platform::ToolCommand runner_command(const std::string& program_folder, const JobFiles& files);

struct StartResult {
  bool started = false;
  std::string message;  // why not, naming the program or file
  JobFiles files;       // the files handed to the runner (none are left after a failure)
};

// The whole start. A runner that cannot be run is found before any file is written; a runner
// that fails to start takes its job files with it (they can hold passwords).
StartResult start_conversion(TMainSettings& settings, const JobRequest& job, const std::string& program_folder);

}  // namespace pav::gui
