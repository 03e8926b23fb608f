#pragma once
// TPavEdit: runs the job's action list on one image file, page by page, and writes the pages
// (or the images that replace them) in order into a TIFF work file that the writers convert in
// place of the source. One per worker thread, reused for all its files.
#include <string>

#include "engine/actions/action_table.h"

namespace pav {

class TMainSettings;

inline constexpr int kEditDone = 0;
inline constexpr int kEditLineFailed = 1;   // a line failed; the pages are written all the same
inline constexpr int kEditPageEmpty = 3;    // a page could not be loaded (left out)
inline constexpr int kEditNoAlpha = 33;     // an action needed an alpha channel: counts as done

class TPavEdit {
 public:
  TMainSettings* pSettings = nullptr;     // the file's settings
  TMainSettings* job_settings = nullptr;  // the job's shared settings: page_counter; null: pSettings
  std::string act_file;  // the job's action list; empty when there is none
  std::string app_path;  // the program's folder (outside-tool actions)
  const TActionRoutineSet* routines = nullptr;  // null: action_routine_set()

  // Inputs set per file.
  bool was_changed = false;
  bool check_change = false;
  std::string file_name, original_filename, s_file, o_file;
  int original_bs = 8, original_sp = 3;

  // Applies the list to s_file, writing o_file; appends one line per action to `log`. 0 done (or
  // nothing to do: no o_file), 1 a line failed, 3 a page could not be loaded. A run-ending error
  // leaves as TActionRunError (line and reason) with nothing appended and no work file.
  int Edit(std::string& log, const std::string& done, const std::string& fail, const std::string& skipped,
           const std::string& page, bool& simple_conversion);

  // The lines the runner applies: act_file without comment and blank lines, with the
  // transparency line in front when show_transp is on.
  std::vector<std::string> action_lines() const;
};

// The TIFF parameters of a work page written from an edited image: orientation 1, LZW from
// 20000 pixels on either side, 8-bit RGB or RGBA for true-colour pages.
void prepare_work_page_params(TPxBitmap& image, TPxIOParams& params);

}  // namespace pav
