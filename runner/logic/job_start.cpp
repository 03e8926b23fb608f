/*
 * Prepares a runner job: prepare_job picks a route from the arguments, lets it fill one
 * TRunnerJob, and then derives progress steps, destination folder and engine arguments from what
 * the route left there. Both routes read their files through load_file_list and write the list's
 * path into the settings, the menu route in a private copy. The order matters: a joined selection
 * must be split before it is loaded, and action lines must be counted before the progress step is
 * computed. Settings that cannot be read act as empty ones, while a list or settings file that
 * cannot be rewritten adds a line to problems.
 */
#include "runner/logic/job_start.h"

#include <cctype>
#include <cmath>
#include <system_error>

#include "platform/ini.h"
#include "platform/text.h"

namespace pav::runner {

namespace {

using platform::IniFile;
using platform::TextEncoding;

std::string lower(const std::string& s) { return platform::fold_case(s); }

std::string lower_ext(const std::string& p) { return lower(fs::path(p).extension().string()); }

// Uses the form that reports errors without throwing, so an unreachable path counts as missing.
// Empty paths and folders give false too, which lets callers pass job fields that were not set.
bool exists_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

IniFile load_ini(const fs::path& p) {
  IniFile ini;
  try {
    ini.load(p);
  } catch (...) {
    // A load that fails halfway may leave some keys behind; clearing them makes the callers'
    // defaults apply throughout.
    ini.clear();
  }
  return ini;
}

// A missing key and a text that is no 32-bit integer are treated alike: both give the default.
int read_int(const IniFile& ini, const char* section, const char* key, int def) {
  auto v = ini.get(section, key);
  if (!v) return def;
  auto n = platform::parse_int32(*v);
  return n ? *n : def;
}

// Words are compared without regard to case. A value outside the known ones keeps the default
// instead of counting as false.
bool read_bool(const IniFile& ini, const char* section, const char* key, bool def) {
  auto v = ini.get(section, key);
  if (!v) return def;
  const std::string t = lower(*v);
  if (t == "1" || t == "true" || t == "-1") return true;
  if (t == "0" || t == "false") return false;
  return def;
}

// A list file as text: a mark decides; without one, UTF-16 LE when it has NUL bytes (the menu
// writes UTF-16), else UTF-8.
std::string read_list_text(const fs::path& p, bool& had_mark) {
  const std::string bytes = platform::read_file_bytes(p);
  TextEncoding enc;
  std::size_t len = 0;
  had_mark = platform::detect_bom(bytes, enc, len);
  if (had_mark) return platform::decode_text(bytes, TextEncoding::Utf8);
  const bool wide = bytes.find('\0') != std::string::npos;
  return platform::decode_text(bytes, wide ? TextEncoding::Utf16LE : TextEncoding::Utf8);
}

std::string reason_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Empty when written, else why not.
std::string write_list(const fs::path& p, const std::vector<std::string>& lines) {
  try {
    platform::write_text_file(p, lines, TextEncoding::Utf16LE, 0600);
    return {};
  } catch (...) {
    return "The file list " + p.string() + " could not be written: " + reason_of(std::current_exception());
  }
}

// Does nothing when the settings file does not exist, so a job without one passes through. A
// failure is noted in problems and the preparation goes on.
void write_use_file_list(TRunnerJob& j, const fs::path& cfg, const fs::path& list) {
  if (!exists_file(cfg)) return;
  try {
    IniFile ini;
    ini.load(cfg);
    ini.set("Main", "Use_file_list", list.string());
    ini.save(cfg, 0600);
  } catch (...) {
    j.problems.push_back("The settings " + cfg.string() + " could not take the file list: " +
                         reason_of(std::current_exception()));
  }
}

void read_places(TRunnerJob& j, const IniFile& cfg) {
  j.save_folder = cfg.read_string("Places", "Folder1", "");
  j.save_subfolder = cfg.read_string("Places", "Subfolder1", "");
  j.save_option = read_int(cfg, "Places", "Option1", 2);
}

void read_window(TRunnerJob& j, const IniFile& user) {
  j.x1 = read_int(user, "Window", "Left", 300);
  j.y1 = read_int(user, "Window", "Top", 200);
  j.h1 = read_int(user, "Window", "Height", 600);
  j.w1 = read_int(user, "Window", "Width", 800);
}

// Arguments after the mode are told apart by extension, not by position, so the three files may
// come in any order.
void main_window_route(TRunnerJob& j, const std::vector<std::string>& args, const RunnerPaths& paths,
                       const IniFile& user) {
  j.mode = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string e = lower_ext(a);
    if (e == ".cfg") {
      j.cfg_file = a;
      IniFile cfg = load_ini(a);
      read_places(j, cfg);
      j.dest_ext = cfg.read_string("Main", "Dest_ext", "");
      // Only this option is settled here; the other two depend on the first listed file, and
      // prepare_job works them out later.
      if (j.save_option == 2) j.dest_folder = j.save_folder;
      read_window(j, user);
    } else if (e == ".act") {
      j.act_file = a;
      j.n_act = count_lines(a);
    } else if (e == ".txt") {
      j.lst_file = a;
      std::string why;
      j.files = load_file_list(a, &why);
      if (!why.empty()) j.problems.push_back(why);
    }
    // Anything else is dropped: the engine takes at most a mode and three files, and one more
    // argument would make it run without a log.
  }
  // Done after the loop because the list may come before the settings among the arguments, when
  // cfg_file is still unset.
  if (!j.lst_file.empty()) write_use_file_list(j, j.cfg_file, j.lst_file);
}

void shell_route(TRunnerJob& j, const std::vector<std::string>& args, const RunnerPaths& paths,
                 const IniFile& user) {
  j.shell_route = true;
  j.mode = "3";
  j.context_type = args[0];
  // A text that is no number selects item 0.
  j.context_ind = platform::parse_int32(args[1]).value_or(0);
  j.tmp_cfg = job_base_name(paths.temp_dir).string() + ".cfg";
  j.tmp_act = job_base_name(paths.temp_dir).string() + ".act";
  j.lst_file = args[2];

  // The menu joins the selected paths with "**" on one line. A list with a mark is already one
  // path per line and is never split, since "**" can be part of a name there.
  if (j.context_type == "context_new" && exists_file(j.lst_file)) {
    try {
      bool had_mark = false;
      const std::string text = read_list_text(j.lst_file, had_mark);
      const auto lines = platform::split_lines(text);
      if (!had_mark && lines.size() == 1) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (;;) {
          const std::size_t at = lines[0].find("**", from);
          parts.push_back(lines[0].substr(from, at == std::string::npos ? std::string::npos : at - from));
          if (at == std::string::npos) break;
          from = at + 2;
        }
        // The list is written back even when there was nothing to split. It then carries a mark,
        // so a later pass takes it as one path per line and does not split it again.
        if (std::string why = write_list(j.lst_file, parts); !why.empty()) j.problems.push_back(why);
      }
    } catch (...) {
      j.problems.push_back("The selection " + j.lst_file.string() + " could not be read: " +
                           reason_of(std::current_exception()));
    }
  }

  const IniFile ctx = load_ini(paths.context_ini());
  // Index 3 reads the section "Item3".
  const std::string section = "Item" + std::to_string(j.context_ind);
  const std::string item_cfg = ctx.read_string(section, "cfg", "");
  const std::string item_act = ctx.read_string(section, "act", "");
  j.show_log = read_bool(ctx, section.c_str(), "log", true);
  j.close_if_success = read_bool(ctx, section.c_str(), "close", true);
  // The settings are copied first because the list's path is written into them: the menu item's
  // own file has to stay as it is for the next use.
  if (exists_file(item_cfg) && copy_private(item_cfg, j.tmp_cfg)) {
    if (exists_file(j.lst_file)) write_use_file_list(j, j.tmp_cfg, j.lst_file);
    read_places(j, load_ini(j.tmp_cfg));
  }
  if (exists_file(item_act)) copy_private(item_act, j.tmp_act);
  std::string why;
  // Must follow the splitting above, since each line is taken here as one complete path.
  j.files = load_file_list(j.lst_file, &why);
  if (!why.empty()) j.problems.push_back(why);
  read_window(j, user);
}

}  // namespace

// nearbyint follows the current rounding mode, which is halves to even unless the program changes
// it: 4.5 gives 4 and 5.5 gives 6.
int round_half_even(double v) { return static_cast<int>(std::nearbyint(v)); }

int count_lines(const fs::path& file) {
  if (!exists_file(file)) return 0;
  try {
    return static_cast<int>(platform::read_text_file(file, TextEncoding::Ansi).lines.size());
  } catch (...) {
    return 0;
  }
}

// Works in two passes: the first collects the listed shapefiles, so that one standing after its
// sidecar is known in time. "a/x.dbf" and "a/x.shx" both lead to "a/x.shp", which is added once if
// it exists and not at all if it is listed.
std::vector<std::string> shapefiles_for_sidecars(const std::vector<std::string>& files) {
  static const char* kSidecars[] = {".cpg", ".dbf", ".prj", ".shx", ".qpj"};
  std::vector<std::string> listed;
  for (const auto& f : files)
    if (lower_ext(f) == ".shp") listed.push_back(lower(f));
  std::vector<std::string> found;
  for (const auto& f : files) {
    const std::string e = lower_ext(f);
    bool sidecar = false;
    for (const char* s : kSidecars) sidecar = sidecar || e == s;
    if (!sidecar) continue;
    // Only the extension at the end changes: "a.dbf.dir/x.dbf" keeps its folder name.
    std::string candidate = f.substr(0, f.size() - e.size()) + ".shp";
    // On a case-sensitive file system "x.shp" and "x.SHP" are different files. The upper-case name
    // is tried only when the lower-case one does not exist.
    if (!exists_file(candidate) && exists_file(candidate.substr(0, candidate.size() - 4) + ".SHP"))
      candidate = candidate.substr(0, candidate.size() - 4) + ".SHP";
    // Comparison uses the folded name, while the result keeps the spelling that was found on disk.
    const std::string key = lower(candidate);
    bool skip = !exists_file(candidate);
    for (const auto& l : listed) skip = skip || l == key;
    for (const auto& c : found) skip = skip || lower(c) == key;
    if (!skip) found.push_back(candidate);
  }
  return found;
}

std::vector<std::string> load_file_list(const fs::path& list, std::string* problem) {
  std::vector<std::string> files;
  // A missing list is not reported as a problem; the job simply has no files.
  if (!exists_file(list)) return files;
  std::size_t read_count = 0;
  try {
    bool had_mark = false;
    for (auto& line : platform::split_lines(read_list_text(list, had_mark))) {
      ++read_count;
      if (line.find_first_not_of(" \t") != std::string::npos) files.push_back(std::move(line));
    }
  } catch (...) {
    return files;
  }
  // Completed shapefiles go behind the listed paths, so the rows already there keep their
  // positions.
  for (auto& s : shapefiles_for_sidecars(files)) files.push_back(std::move(s));
  if (files.size() != read_count)
    if (std::string why = write_list(list, files); !why.empty() && problem) *problem = why;
  return files;
}

TRunnerJob prepare_job(const std::vector<std::string>& args, const RunnerPaths& paths) {
  TRunnerJob j;
  // Comes before any use of paths, since temp_dir need not be set in this case.
  if (args.size() < 2) {
    j.no_job = true;
    return j;
  }
  const IniFile user = load_ini(paths.settings_file());
  j.language = user.read_string("Main", "Language", "english");
  // The menu route needs exactly three arguments and "context" somewhere in the first. Everything
  // else takes the main window route, which reads the first argument as the mode.
  const bool shell = args.size() == 3 && args[0].find("context") != std::string::npos;
  if (shell) shell_route(j, args, paths, user);
  else main_window_route(j, args, paths, user);

  j.report_cfg_file = job_base_name(paths.temp_dir).string() + ".cfg";
  j.report_act_file = job_base_name(paths.temp_dir).string() + ".act";
  // Copied after the route has run, so the copy of the settings already names the file list.
  if (exists_file(j.cfg_file)) copy_private(j.cfg_file, j.report_cfg_file);
  if (exists_file(j.act_file)) copy_private(j.act_file, j.report_act_file);

  // The nine added to the action count also keep the divisor above zero. No actions give 90 / 9 =
  // 10 points per line; 11 actions give 90 / 20 = 4.5, rounded to 4.
  j.delta = round_half_even(90.0 / (j.n_act + 9));
  // Three files give 33 points each. The test for an empty list avoids a division by zero.
  j.total_delta = j.files.empty() ? 0.0 : 99.0 / static_cast<double>(j.files.size());
  j.log_file = job_base_name(paths.temp_dir).string() + ".log";

  // A folder already set by the route is kept. Otherwise, with "/d/a.shp" as the first file,
  // option 0 gives "/d" and option 1 with the subfolder "out" gives "/d/out"; the first file
  // decides for the whole list.
  if (j.dest_folder.empty() && !j.files.empty()) {
    const std::string first_dir = fs::path(j.files.front()).parent_path().string();
    if (j.save_option == 0) j.dest_folder = first_dir;
    else if (j.save_option == 1) j.dest_folder = (fs::path(first_dir) / j.save_subfolder).string();
    else if (j.save_option == 2) j.dest_folder = j.save_folder;
  }

  // The vector is built in the order mode, settings, actions, log, and entries that do not apply
  // are left out rather than passed as empty strings.
  j.engine_argv = {paths.engine().string(), j.mode};
  if (j.shell_route) {
    j.engine_argv.push_back(j.tmp_cfg.string());
    // The actions copy exists only if the menu item named a file and copying it worked, so its
    // presence is tested here.
    if (exists_file(j.tmp_act)) j.engine_argv.push_back(j.tmp_act.string());
  } else {
    if (!j.cfg_file.empty()) j.engine_argv.push_back(j.cfg_file.string());
    if (!j.act_file.empty()) j.engine_argv.push_back(j.act_file.string());
  }
  if (j.show_log) j.engine_argv.push_back(j.log_file.string());
  return j;
}

}  // namespace pav::runner
