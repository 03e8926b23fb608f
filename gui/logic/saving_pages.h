#pragma once
// The pages of the saving settings dialog as data (see settings_pages.h for the shape of a page),
// its working copy of the five thumbnail definitions and the check of the temporary folder. The
// dialog and the saving category panel both read and write through read_all / write_all.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "gui/logic/settings_pages.h"

namespace pav::gui::saving_pages {

using settings_pages::ControlState;
using settings_pages::FormState;
using settings_pages::Page;
using settings_pages::PageSet;

inline constexpr int kPageCount = 12;

const PageSet& page_set();

// The category list of the dialog, top to bottom.
struct Category {
  int page;
  const char* button;  // RadioButton_01 ...
  const char* caption;
};
const std::vector<Category>& categories();

// One thumbnail definition as the page edits it.
struct ThumbDef {
  bool create = false;
  std::string folder;
  int width = 100, height = 100, resize_type = 0;
  bool not_resize = false;
  std::string mask = "<filename>_thumb";
  int counter = 0;
  std::string ext = "jpg";
  int quality = 80;
  bool first_page = false;
  bool operator==(const ThumbDef&) const = default;
};

// The working copy of the five definitions. Loading one into the controls is not a change;
// any change of a control stores all the controls into the current definition.
struct ThumbSets {
  std::array<ThumbDef, kThumbSets> defs{};
  int current = 0;
  bool loading = false;  // true while a definition is put into the controls

  void read(const TMainSettings& s);
  // The arrays, and the older single fields from definition #1.
  void write(TMainSettings& s) const;
  // Definition k into the controls (the definition box shows k).
  void load(int k, FormState& state);
  // The controls into the current definition (nothing while loading).
  void store(const FormState& state);
  // Definitions whose create box is ticked.
  int count() const;
};
// The quality box shows only for the file types that have a quality.
bool quality_visible(std::string_view ext);
// The item of the file-type box for a stored type (any other shows JPG) and back.
int ext_index(std::string_view ext);
const char* ext_code(int index);

// The temporary folder the dialog stores: `wanted` when it exists or can be made (0700) and a
// probe file can be created in it and removed; else `fallback` under the same test; else `old`
// stays and `error` names the folder that was refused.
struct TempFolder {
  std::string folder;
  std::string error;
};
TempFolder check_temp_folder(const std::string& wanted, const std::string& fallback, const std::string& old);
// The per-user temporary folder of this program (empty when it is refused).
std::string default_temp_folder();

// Fills every control from the settings and loads thumbnail definition #1.
void read_all(TMainSettings& settings, FormState& state, ThumbSets& thumbs);
// Stores every control and the thumbnail definitions. The temporary folder goes through
// check_temp_folder; its error (empty when none) is returned and the edit shows the result.
std::string write_all(FormState& state, ThumbSets& thumbs, TMainSettings& settings);

}  // namespace pav::gui::saving_pages
