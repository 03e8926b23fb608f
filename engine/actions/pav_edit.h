#pragma once
// TPavEdit: runs the job's action list on one image file, page by page, into a TIFF. The
// edit-action engine is not part of this build: Edit reports that in its log text and returns
// kEditNotAvailable, so a file with actions fails with a line that names what is missing.
#include <string>

namespace pav {

class TMainSettings;

inline constexpr int kEditDone = 0;
inline constexpr int kEditNoAlpha = 33;        // an action needed an alpha channel: counts as done
inline constexpr int kEditNotAvailable = 97;   // no edit-action engine in this build

class TPavEdit {
 public:
  TMainSettings* pSettings = nullptr;
  std::string act_file;  // the job's action list; empty when there is none

  // Inputs set per file.
  bool was_changed = false;
  bool check_change = false;
  std::string file_name, original_filename, s_file, o_file;
  int original_bs = 8, original_sp = 3;

  // Applies act_file to s_file, writing o_file; appends one line per action to `log`.
  int Edit(std::string& log, const std::string& done, const std::string& fail, const std::string& skipped,
           const std::string& page, bool& simple_conversion);
};

}  // namespace pav
