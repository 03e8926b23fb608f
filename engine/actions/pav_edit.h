#pragma once
// TPavEdit: runs the job's action list on the pages of one source, page by page, and puts the
// pages (or the images that replace them) in order into a new page list that takes the place of
// the source's pages for the writers. One per worker thread, reused for all its files.
#include <string>

#include "engine/actions/action_table.h"
#include "engine/services/page_list.h"
#include "platform/outcome.h"

namespace pav {

class TMainSettings;

class TPavEdit {
 public:
  TMainSettings* pSettings = nullptr;     // the file's settings
  TMainSettings* job_settings = nullptr;  // the job's shared settings: page_counter; null: pSettings
  std::string act_file;  // the job's action list; empty when there is none
  std::string app_path;  // the program's folder (outside-tool actions)
  const TActionRoutineSet* routines = nullptr;  // null: action_routine_set()

  // Inputs set per file. `pages` holds the source's pages; after a run that wrote pages it holds
  // the edited ones (within its budget in memory, beyond it in its intermediate file).
  TPavPageList* pages = nullptr;
  bool was_changed = false;
  bool check_change = false;
  std::string file_name, original_filename;
  int original_bs = 8, original_sp = 3;
  bool edited = false;  // set by Edit: `pages` now holds the edited pages

  // Applies the list to the pages; appends one line per action to `log`. Ok when done (or
  // nothing to do: `pages` unchanged); Failed when a line failed (its own log line says why);
  // NothingRead when a page could not be loaded. A run-ending error leaves as TActionRunError
  // (line and reason) with nothing appended and `pages` unchanged.
  TResult Edit(std::string& log, const std::string& done, const std::string& fail, const std::string& skipped,
           const std::string& page, bool& simple_conversion);

  // The lines the runner applies: act_file without comment and blank lines, with the
  // transparency line in front when show_transp is on.
  std::vector<std::string> action_lines() const;
};

// The parameters of a page the runner hands on from an edited image: orientation 1, LZW from
// 20000 pixels on either side, 8-bit RGB or RGBA for true-colour pages.
void prepare_work_page_params(TPxBitmap& image, TPxIOParams& params);

}  // namespace pav
