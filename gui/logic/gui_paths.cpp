/*
 * Works out the GUI's folders and files from the platform lookups and holds them in one shared
 * GuiPaths that other code reads through gui_paths(). init_global_paths fills it and resets the
 * stop flags in the same call. Before that, clean_gui_temp does nothing, while
 * make_screenshot_name asks the platform for the pictures folder itself. The name makers mix clock
 * time with process ids, counters or random numbers to keep names apart.
 */
#include "gui/logic/gui_paths.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/temp_names.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace pav::gui {

namespace fs = std::filesystem;

std::atomic<bool> pages_stop_flag{false};
std::atomic<bool> small_edit_stop_flag{false};
std::atomic<bool> preview_stop_flag{false};
std::atomic<bool> full_edit_stop_flag{false};

namespace {

// Has no lock: init_global_paths replaces it as a whole, so no other thread may be reading it at
// that moment.
GuiPaths g_paths;

std::string folder(const fs::path& p) { return with_trailing_slash(p.string()); }

// Nine digits of local time: 14:05:09.042 gives "140509042". The optional output gets the second
// from the same clock reading, so it agrees with the text.
std::string local_hhmmsszzz(int* seconds = nullptr) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  if (seconds) *seconds = lt.tm_sec;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000));
  return buf;
}

}  // namespace

std::string with_trailing_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void init_global_paths() {
  // Filled locally and moved into g_paths at the end, so an exception from a lookup leaves the
  // previous paths in place.
  GuiPaths p;
  const std::string prog = folder(platform::program_dir());
  const std::string user = folder(platform::user_settings_dir());
  const std::string common = folder(platform::common_data_dir());
  p.program_folder = prog;
  p.gui_temp_folder = folder(platform::user_temp_dir());
  p.utl_folder = folder(platform::tools_dir());
  p.languages_folder = folder(platform::languages_dir());
  // The folder() results end with a slash, which is why names are appended directly from here on.
  p.tesseract_folder = common + "tesseract/";
  p.pictures_folder = folder(platform::pictures_dir());
  p.user_settings_file = user + "settings2.cfg";
  p.user_actions_file = user + "default2.act";
  p.error_file = user + "error2.json";
  p.user_data_folder = user;
  p.user_hex = hex_of_text(get_user_name());
  p.shared_wfolders_folder = common + "wfolders/";
  p.user_watch_list_file = p.shared_wfolders_folder + p.user_hex + ".ini";
  p.cmenu_folder = user + "cmenu/";
  p.context_ini_file = p.cmenu_folder + "context.ini";
  p.context_txt_file = p.cmenu_folder + "context.txt";
  p.default_menu_folder = prog + "Default_menu_settings";
  p.default_context_ini_file = p.default_menu_folder + "/context.ini";
  p.user_wfolders_folder = user + "wfolders/";
  for (const std::string* f : {&p.shared_wfolders_folder, &p.cmenu_folder, &p.user_wfolders_folder}) {
    // With an error code the call does not throw, so a folder that cannot be created does not stop
    // the start; one that already exists is no error.
    std::error_code ec;
    fs::create_directories(*f, ec);
  }
  pages_stop_flag = false;
  small_edit_stop_flag = false;
  preview_stop_flag = false;
  full_edit_stop_flag = false;
  g_paths = std::move(p);
}

const GuiPaths& gui_paths() { return g_paths; }

std::string get_user_name() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A zero result with a null found means that the user has no entry. The name points into buf, so
  // it is copied into the returned string before buf is destroyed.
  if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return found->pw_name;
}

std::string hex_of_text(std::string_view utf8) {
  static const char* digits = "0123456789ABCDEF";
  const std::string bytes = platform::utf8_to_utf16le(utf8);
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes above 127 from becoming negative indexes. The low byte comes
  // first: "é" is U+00E9 and gives "E900".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string make_unique_name() {
  // A process-wide counter keeps names apart without sleeping; process and thread ids keep
  // them apart between processes and threads.
  static std::atomic<unsigned> counter{0};
  return "qvp" + local_hhmmsszzz() + std::to_string(::getpid()) + "_" + std::to_string(::gettid()) +
         "_" + std::to_string(++counter);
}

std::string make_screenshot_name() {
  static std::atomic<unsigned> counter{0};
  // The counter gives each call in a process another seed, and neighbouring process ids start 7919
  // seeds apart.
  std::mt19937 rng(static_cast<unsigned>(::getpid()) * 7919u + counter++);
  std::uniform_int_distribution<int> pick(10, 98);
  const std::string base = gui_paths().pictures_folder.empty() ? folder(platform::pictures_dir())
                                                                : gui_paths().pictures_folder;
  std::string name;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int sec = 0;
    local_hhmmsszzz(&sec);
    char ss[3];
    std::snprintf(ss, sizeof ss, "%02d", sec);
    // The first 100 attempts draw a random number. Later ones count upwards from 110 (10 + 100),
    // so they do not repeat a number already drawn.
    name = base + "screenshot-" + ss + std::to_string(attempt < 100 ? pick(rng) : 10 + attempt);
    std::error_code ec;
    if (!fs::exists(name + ".png", ec) && !fs::exists(name + ".jpg", ec) && !fs::exists(name + ".bmp", ec))
      break;
  }
  return name;
}

void clean_gui_temp() {
  const std::string& f = gui_paths().gui_temp_folder;
  if (!f.empty()) platform::clean_old_temp(fs::path(f));
}

}  // namespace pav::gui
