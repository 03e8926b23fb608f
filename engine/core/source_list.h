#pragma once
// The job list: one entry per file to convert, built from the source list file, the single
// source of a one-file job, folders (with their subfolders when asked) and archives unpacked
// into the job's temporary folder. Each entry carries the three numbers of its log markers.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/archive_unpack.h"

namespace pav {

class TMainSettings;

struct TFileIndex {
  int job_no = 0;        // 1-based position in the job list
  int source_no = 0;     // 1-based number of the source the entry came from
  int source_count = 0;  // entries that source gave (1, or the members of an archive)
  bool operator==(const TFileIndex&) const = default;
};

struct TJobList {
  std::vector<std::string> source_files;       // what each worker converts
  std::vector<std::string> more_source_files;  // the name results are named after
  std::vector<std::string> more1_source_files; // the name the log shows
  std::vector<TFileIndex> file_index;
  std::vector<std::string> entry_errors;        // why an entry fails unread (an archive that gave nothing)
  std::vector<std::string> shp_files1;          // every ".shp" source before folder expansion
  std::vector<std::string> unpack_folders;      // folders this job made for unpacked members
  bool one_worker = false;                      // a 3D source: the job runs one worker
  std::size_t size() const { return source_files.size(); }
};

struct SourceListInput {
  bool one_file_conversion = false;
  std::string current_folder;  // completes relative names; empty: the process's current folder
  std::string temp_root;       // where unpacking folders go (the job's folder of temporary names)
  UnpackLimits limits;
};

// Appends the folder's files that pass settings.source_ext, then (read_subfolders) its subfolders.
void Dir_files(const TMainSettings& settings, const std::string& folder, std::vector<std::string>& out);

// Builds the whole job list.
TJobList build_job_list(const TMainSettings& settings, const SourceListInput& in);

// Comma-separated folder names and regular expressions against the file's folder path.
bool folder_match(const std::string& file, const std::string& list);
bool is_shp_side_file(const std::string& file);
bool shp_found1(const TJobList& list, const std::string& file);

// The watch-folder filters; empty when the entry passes, else the log line to write.
std::string watch_filter(const std::string& entry, const std::string& watch_mask, const std::string& watch_ex_mask,
                         const std::string& watch_ex_folder);

// The job's date-time text for log lines (short date and long time).
std::string now_text();

// Deletes the unpacking folders this job made (and nothing else).
void cleanup_unpack_folders(const TJobList& list);

}  // namespace pav
