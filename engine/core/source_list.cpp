/*
 * Turns a job's settings into the parallel vectors of a TJobList. build_job_list reads the source
 * names, completes bare ones, expands folders through Dir_files and unpacks containers into
 * private folders, whose members pass through Dir_files as well. Rows go in through add_entry
 * alone, which keeps the vectors the same length. The unpacking folders are remembered in the
 * list, and since entries point into them, cleanup_unpack_folders must run after the last entry
 * has been used. The other functions are separate filters that work on paths and mask text.
 */
#include "engine/core/source_list.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/core/dest_names.h"
#include "engine/core/masks.h"
#include "engine/services/archive_unpack.h"
#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"
#include "formats/format_catalog.h"
#include "formats/route_rows.h"
#include "platform/file_masks.h"
#include "platform/js_regex.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Archives: the catalogue's, and ARJ, which the unpacker takes too.
const std::string& archive_exts() {
  // No separator is added before "arj;", so it is a key of its own only while the catalogue's list
  // ends with ';'.
  static const std::string list = formats::family_list(formats::TFamily::Archive) + "arj;";
  return list;
}
// 3D models: the model routes' two source lists (their joint gap takes extensionless entries too).
const std::string& model_exts() {
  static const std::string list = std::string(formats::kModelSourcesA) + std::string(formats::kModelSourcesB);
  return list;
}

std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
std::string name_of(const std::string& path) {
  std::size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}
// Keeps the closing slash, so folder_of(p) + name_of(p) gives p again; a bare name has an empty
// folder.
std::string folder_of(const std::string& path) {
  std::size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
// Folder entries as the file system lists them; `dirs` picks folders, else everything else.
std::vector<std::string> list_folder(const std::string& folder, bool dirs) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // A folder that cannot be opened gives an empty list, and an error on the way ends the list with
  // the names found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ec2;
    // A link to a folder does not count as a folder, so the recursion in Dir_files cannot circle
    // through links.
    bool is_dir = it->is_directory(ec2) && !it->is_symlink(ec2);
    if (is_dir == dirs) out.push_back(it->path().filename().string());
  }
  return out;
}

// A fresh private folder for one container's members.
std::string fresh_unpack_folder(const std::string& temp_root, const std::string& container) {
  // Keeps counting between calls, so two containers with the same file name still get different
  // folders.
  static int seq = 0;
  std::string root = with_slash(temp_root.empty() ? platform::user_temp_dir().string() : temp_root);
  for (;;) {
    std::string base = root + "qvp_unpack_" + std::to_string(::getpid()) + "_" + std::to_string(++seq);
    std::error_code ec;
    // create_directory returns false without an error when the folder already exists, and the loop
    // then tries the next number. With an error, such as a missing temp root, no number would help
    // and the empty result tells the caller so.
    if (fs::create_directory(base, ec)) {
      fs::permissions(base, fs::perms::owner_all, ec);
      // Members go one level deeper, into a folder with the container's name: a.zip unpacks into
      // qvp_unpack_<pid>_1/a.zip. The caller records the parent, so cleanup removes both levels.
      std::string f = base + "/" + name_of(container);
      fs::create_directory(f, ec);
      return f;
    }
    if (ec) return {};
  }
}

void add_entry(TJobList& list, const std::string& file, const std::string& more, const std::string& more1,
               int source_no, int source_count, std::string error = {}) {
  list.source_files.push_back(file);
  list.more_source_files.push_back(more);
  list.more1_source_files.push_back(more1);
  // The push onto source_files must come first: its new size is the 1-based job number, 1 for the
  // first entry.
  list.file_index.push_back({static_cast<int>(list.source_files.size()), source_no, source_count});
  list.entry_errors.push_back(std::move(error));
}

// The members unpacked from `container`, and the container itself as a failing entry when it
// gave none or lost members on the way: no archive leaves the log without its line.
void append_members(TJobList& list, const TMainSettings& s, const std::string& folder, const std::string& container,
                    int source_no, std::string error) {
  std::vector<std::string> added;
  // The job's extension filter and read_subfolders apply to members too, so an archive can unpack
  // well and still add nothing.
  Dir_files(s, folder, added);
  if (added.empty() && error.empty()) error = "no member of the archive passes the source file filter";
  // The failing line counts as an entry of its source: 3 members kept and an unpacking error give
  // 4.
  const int n = static_cast<int>(added.size()) + (error.empty() ? 0 : 1);
  // Results are named as if the member lay beside its container. For /in/a.zip, the member x/b.png
  // is named /in/b.png and logged as "/in/b.png (a.zip)"; its subfolder x is dropped.
  const std::string cfolder = folder_of(container);
  for (const auto& m : added)
    add_entry(list, m, cfolder + name_of(m), cfolder + name_of(m) + " (" + name_of(container) + ")", source_no, n);
  if (!error.empty()) add_entry(list, container, container, container, source_no, n, error);
}

// Attachments of a mail container through tnef, then only the plain files it left are kept.
void unpack_winmail(const std::string& container, const std::string& folder) {
  std::error_code ec;
  platform::SpawnOptions o;
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::null();
  auto child = platform::ChildProcess::spawn({"tnef", "--overwrite", "-C", folder, "-f", container}, o, ec);
  // With no tnef to run the folder stays empty, and append_members then supplies the error text
  // itself.
  if (!child.valid()) return;
  child.wait(std::chrono::milliseconds(500), nullptr, std::chrono::milliseconds(120000));
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) fs::remove_all(it->path(), e2);
  }
}

}  // namespace

void Dir_files(const TMainSettings& s, const std::string& folder_in, std::vector<std::string>& out) {
  const std::string folder = with_slash(std::string(trim_blanks(folder_in)));
  std::string e(trim_blanks(s.source_ext));
  if (e.empty()) e = "*";
  // Brings the filter to one form with a comma at both ends: "JPG, png" becomes ",jpg,png,".
  if (e != "*") {
    if (e.front() != ',') e.insert(0, ",");
    if (e.back() != ',') e += ",";
    e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
    e = lower_ascii(e);
  }
  for (const auto& name : list_folder(folder, false)) {
    // The key's end characters are replaced by commas so that only whole extensions match:
    // ",jpg,png," contains ",jpg," but not ",jp,".
    const std::string key = extension_key(name);
    if (e == "*" || e.find("," + key.substr(1, key.size() - 2) + ",") != std::string::npos) out.push_back(folder + name);
  }
  if (s.read_subfolders)
    for (const auto& sub : list_folder(folder, true)) Dir_files(s, folder + sub, out);
}

TJobList build_job_list(const TMainSettings& s, const SourceListInput& in) {
  TJobList list;
  std::vector<std::string> src;
  if (in.one_file_conversion) {
    src.push_back(s.s_file);
  } else if (!trim_blanks(s.use_file_list).empty()) {
    try {
      src = platform::read_text_file(trim_blanks(s.use_file_list), platform::TextEncoding::Ansi).lines;
    } catch (...) {
      // An unreadable list file gives an empty job list; the caller gets no error.
      src.clear();
    }
  }
  std::string cur = in.current_folder;
  if (cur.empty()) {
    std::error_code ec;
    cur = fs::current_path(ec).string();
  }
  cur = with_slash(cur);
  // A NUL would cut the path short and name a different file.
  for (auto& e : src) std::replace(e.begin(), e.end(), '\0', '?');
  // Blank lines must stay blank here: with the current folder put before it, an empty line would
  // name that folder and all its files would join the job. Names with a slash, such as sub/a.png,
  // are left as they are.
  for (auto& e : src)
    if (!trim_blanks(e).empty() && trim_blanks(e).find('/') == std::string::npos && !is_url(e)) e = cur + e;
  // Runs after the names are completed, because shp_found1 compares full paths.
  for (const auto& e : src)
    if (own_extension(e) == ".shp") list.shp_files1.push_back(e);

  std::vector<std::string> expanded;
  for (const auto& e : src) {
    if (trim_blanks(e).empty()) continue;
    std::error_code ec;
    // A path that does not exist is no directory either, so it stays in the list as an entry of
    // its own.
    if (fs::is_directory(trim_blanks(e), ec)) Dir_files(s, std::string(trim_blanks(e)), expanded);
    else expanded.push_back(e);
  }

  for (std::size_t r = 0; r < expanded.size(); ++r) {
    const std::string& e = expanded[r];
    // Counts expanded paths, not lines of the list: after a folder of 3 files an archive is source
    // 4, and all its members carry 4.
    const int source_no = static_cast<int>(r) + 1;
    const std::string ext = extension_key(e);
    // With copy_if_same an archive is an ordinary entry and stays packed. winmail.dat is known by
    // its whole name.
    if (!s.copy_if_same && (lower_ascii(name_of(e)) == "winmail.dat" || key_in_list(ext, archive_exts()))) {
      std::string folder = fresh_unpack_folder(in.temp_root, e);
      if (folder.empty()) {
        add_entry(list, e, e, e, source_no, 1, "no temporary folder could be made for its members");
        continue;
      }
      // Recorded before unpacking, so the folder is cleaned up even when unpacking fails.
      list.unpack_folders.push_back(folder_of(folder));
      std::string why;
      if (lower_ascii(name_of(e)) == "winmail.dat") unpack_winmail(e, folder);
      else unpack_archive(e, folder, in.limits, &why);
      append_members(list, s, folder, e, source_no, why);
      continue;
    }
    if (key_in_list(ext, model_exts())) list.one_worker = true;
    add_entry(list, e, e, e, source_no, 1);
  }
  return list;
}

bool folder_match(const std::string& file, const std::string& list) {
  if (trim_blanks(list).empty()) return false;
  const std::string folder = folder_of(file);
  const std::string lf = lower_ascii(folder);
  for (const auto& item : platform::split_mask_list(list)) {
    // An item that starts with '/' is searched as a regular expression in the folder path with its
    // case kept. Others must equal a whole folder name in any case: "Temp" matches /a/temp/b.png
    // but not /a/temp2/b.png.
    if (item[0] == '/') {
      if (platform::JSRegexSearch(folder, item) >= 0) return true;
    } else if (lf.find("/" + lower_ascii(item) + "/") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool is_shp_side_file(const std::string& file) {
  return key_in_list(extension_key(file), ";cpg;dbf;prj;shx;qpj;");
}

bool shp_found1(const TJobList& list, const std::string& file) {
  if (list.shp_files1.empty()) return false;
  std::string n = name_of(file);
  std::size_t d = n.find_last_of('.');
  // Swaps the extension: /d/roads.dbf looks for /d/roads.shp among the sources, in any case.
  // /d/roads.png would match as well, so is_shp_side_file has to decide about the extension.
  std::string shp = folder_of(file) + (d == std::string::npos ? n : n.substr(0, d)) + ".shp";
  for (const auto& s : list.shp_files1)
    if (lower_ascii(s) == lower_ascii(shp)) return true;
  return false;
}

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // %x and %X follow the process's locale, so the text has no fixed layout to parse.
  std::strftime(buf, sizeof buf, "%x %X", &tm);
  return buf;
}

std::string watch_filter(const std::string& entry, const std::string& watch_mask, const std::string& watch_ex_mask,
                         const std::string& watch_ex_folder) {
  // An empty mask switches its test off, and the first test that rejects the entry supplies the
  // line.
  if (!watch_mask.empty() && !platform::mask_match(entry, watch_mask))
    return now_text() + " File: " + entry + " was skipped (masks: " + watch_mask + ")\r\n";
  if (!watch_ex_mask.empty() && platform::mask_match(entry, watch_ex_mask))
    return now_text() + " File: " + entry + " was skipped (exclude masks: " + watch_ex_mask + ")\r\n";
  if (!watch_ex_folder.empty() && folder_match(entry, watch_ex_folder))
    return now_text() + " File: " + entry + " was skipped (exclude subfolders: " + watch_ex_folder + ")\r\n";
  return {};
}

void cleanup_unpack_folders(const TJobList& list) {
  for (const auto& f : list.unpack_folders) {
    // Errors are dropped folder by folder, so one that cannot be deleted does not keep the rest.
    std::error_code ec;
    fs::remove_all(f, ec);
  }
}

}  // namespace pav
