#pragma once
// Destination names: one source file and one output number give the full path of the output,
// and the paths of the five thumbnail slots (settings.thumb_filename_arr).
#include <functional>
#include <set>
#include <string>

#include "engine/services/file_utils.h"  // is_url, for the callers of the names

namespace pav {

class TMainSettings;

// Names handed out by the clash rule whose files are not written yet, and every name this job
// has handed out: two sources of one job never share an output, whatever the clash rule says
// about files that were there before the job. Guarded by the job lock, like the
// destination-name counter: callers hold it around create_dest_filename and release().
class TNameReservations {
 public:
  bool reserved(const std::string& path) const { return names_.count(path) != 0 || handed_.count(path) != 0; }
  void reserve(const std::string& path) { names_.insert(path); }
  void release(const std::string& path) { names_.erase(path); }
  bool handed_out(const std::string& path) const { return handed_.count(path) != 0; }
  void hand_out(const std::string& path) { handed_.insert(path); }
  void clear() {
    names_.clear();
    handed_.clear();
  }

 private:
  std::set<std::string> names_, handed_;
};

// Reads width and height of an image without its pixels; false when it cannot (size 0 then).
using ImageSizeReader = std::function<bool(const std::string& file, int& width, int& height)>;

struct DestNameContext {
  TNameReservations* reservations = nullptr;  // clash rule: reserved names count as taken
  ImageSizeReader image_size;                 // for "<orientation>"; empty: size 0
  std::string fallback_folder;                // used for an empty folder; empty: the Pictures folder
};

// Builds the destination path (settings fields as the job holds them); may set
// settings.current_folder from source_folder. With replace_ask_skip 2 the chosen free name is
// reserved in ctx.reservations until the caller releases it; a name the job already handed out
// gets the next free " (n)" name under every clash rule.
std::string create_dest_filename(TMainSettings& settings, const std::string& _filename, int _n_pr, int _page_index,
                                 const std::string& _path, const std::string& _exif, const std::string& _xmp,
                                 const DestNameContext& ctx = {});

}  // namespace pav
