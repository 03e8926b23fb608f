#pragma once
// Output-name masks: literal text, "#" counter runs and tokens such as "<filename>",
// "<subfolder:1>", "<date:yyyymmdd>", "<exif_make>", "<page:_page_##>".
#include <ctime>
#include <string>
#include <string_view>

namespace pav {

class TMainSettings;

struct MaskInput {
  std::string filename;  // name part of the source without extension (after the replace rule)
  std::string mask, mask_prefix, mask_suffix;
  long long index = 0;       // the number a "#" run shows
  int page_index = 0;        // page being saved, from 0
  std::string ext;           // source extension with its dot, lower case
  int nx = 0, ny = 0;        // source size, 0 when not read
  std::string full_name;     // full path of the source
  std::string exif, xmp;     // "name: value" dump files, or empty
  bool for_thumb = false;
};

// Expands one mask. `save_separately` is the only setting it reads. `now` is the time that
// "<date:…>" and "<time:…>" show (0: the current time).
std::string ParseFileMask(const MaskInput& in, bool save_separately, std::time_t now = 0);
std::string ParseFileMask(const MaskInput& in, const TMainSettings& settings);

// The folder `level` levels above the file ("/a/b/photo.jpg": 1 "b", 2 "a"); empty past the root.
std::string parent_folder_name(std::string_view full_path, int level);

// A date-time picture ("yyyymmdd", "hh-nn-ss-zzz", "dd-mmm-yyyy"; "m" after an hour means minutes).
std::string format_date_time(std::string_view picture, std::time_t t, int millis = 0);

// A value taken from file contents, made safe for a file name: "/", "\", NUL and control
// characters become "_".
std::string clean_name_value(std::string_view value);

}  // namespace pav
