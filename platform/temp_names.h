#pragma once
// Temporary names and folders of our programs. Every temporary file and folder is named by
// make_temp_name (or starts with "qvp" as its names do), so that stale ones can be found.
#include <filesystem>
#include <string>

namespace pav::platform {

namespace fs = std::filesystem;

// The job's temporary folder. Until set_engine_temp_folder is called it is the
// private per-user folder of platform::user_temp_dir(); empty when that folder is refused.
std::string engine_temp_folder();
// Set by the job before the workers start (an empty text goes back to the default).
void set_engine_temp_folder(const std::string& folder);

// The folder a job keeps its temporary files in. `wanted` (the per-user folder when empty; made
// with mode 0700 when missing) when private_folder_fault finds nothing against it; otherwise a
// fresh folder of this job alone, made by mkdtemp as "Pictavo8-<uid>-<pid>-XXXXXX" inside
// `wanted` when that is a folder of ours no one else may write to, else in the system's temporary
// folder. `refused` then says why, and the job removes the fresh folder at its end (a later job
// removes those of processes that no longer run). `folder` is empty when not even that could be
// made.
struct TJobTempFolder {
  std::string folder;   // no trailing "/"
  std::string refused;  // why `wanted` is not used; "" when it is
  bool fresh = false;
};
TJobTempFolder choose_job_temp_folder(const std::string& wanted);

// engine_temp_folder + "/" + "qvp" + process id + "_" + thread id + local time "hhmmsszzz".
// No extension: callers append one, or "/" to use it as a folder. Unique within the
// process without sleeping: when a thread asks twice within one millisecond, the second
// name gets "_" and a counter appended. Never fails.
std::string make_temp_name();

// Cleanable names: files starting with "qvp", "0" or "file0"; folders starting with "qvp".
bool is_cleanable_file_name(const std::string& name);

// Deletes the cleanable files of the folder and of every subfolder, and removes each
// walked folder (the folder itself included) whose name starts with "qvp" once it is empty.
// Links are removed as entries, never followed. Errors are ignored; always true.
bool clean_temp_tree(const fs::path& folder);

// Deletes every file and subfolder of the folder, then the folder. Links are removed,
// never followed. Errors are ignored; always true.
bool delete_tree(const fs::path& folder);

// Removes the "qvp" entries of our own user lying directly in the folder whose age
// (whole days since their last modification) is 3 or more: folders with all they hold, when
// nothing inside was modified in those days either; files and links as themselves. Entries of
// other names or other owners stay.
void clean_old_temp(const fs::path& folder);
// The same over the folder of engine_temp_folder().
void clean_old_temp();

// Removes the temporary files and folders of engine processes that no longer run, lying directly
// in the folder: make_temp_name names and unpacking folders ("qvp_unpack_" + process id + "_" + n)
// of our own user.
void clean_orphaned_temp(const fs::path& folder);
// Removes this process's own such entries from the folder of engine_temp_folder(), for a
// program that is about to end without unwinding.
void clean_own_temp();

}  // namespace pav::platform
