/*
 * Holds the log window's layout between runs. Defaults come first, since reading lays the file's
 * values over the current ones and leaves those that are missing or not a number. Writing saves
 * the layout but not the language.
 */
#include "runner/logic/log_settings.h"

#include "platform/ini.h"
#include "platform/paths.h"

namespace pav::runner {

namespace {

int read_int(const platform::IniFile& ini, const char* key, int def) {
  auto v = ini.get("Log", key);
  if (!v) return def;
  return platform::parse_int32(*v).value_or(def);
}

}  // namespace

void TLogSettings::SetDefault(int _x, int _y, int _w, int _h) {
  Width = 688;
  Height = 468;
  if (_x > 0 && _y > 0) {
    // Half the difference in size centres the window: with _x 100 and _w 1000, Left is 100 + 156 =
    // 256. A smaller main window gives a negative shift.
    Left = _x + (_w - 688) / 2;
    Top = _y + (_h - 468) / 2;
  }
  W1 = 315, W2 = 126, W3 = 86, W4 = 129;
}

void TLogSettings::read_ini_settings(const std::filesystem::path& _filename) {
  platform::IniFile ini;
  try {
    ini.load(_filename);
  } catch (...) {
    return;
  }
  Left = read_int(ini, "Left", Left);
  Top = read_int(ini, "Top", Top);
  Height = read_int(ini, "Height", Height);
  Width = read_int(ini, "Width", Width);
  W1 = read_int(ini, "W1", W1);
  W2 = read_int(ini, "W2", W2);
  W3 = read_int(ini, "W3", W3);
  W4 = read_int(ini, "W4", W4);
  lang_file = ini.read_string("Main", "Language", "english");
  if (W1 == 0 || W2 == 0 || W3 == 0 || W4 == 0) W1 = 315, W2 = 126, W3 = 86, W4 = 129;
}

bool TLogSettings::write_ini_settings(const std::filesystem::path& _filename) const {
  try {
    platform::IniFile ini;
    // Loaded first so that entries not set here, such as Language in "Main", are still there at
    // the save.
    ini.load(_filename);
    const std::pair<const char*, int> values[] = {{"Left", Left}, {"Top", Top}, {"Height", Height}, {"Width", Width},
                                                  {"W1", W1},     {"W2", W2},   {"W3", W3},         {"W4", W4}};
    for (const auto& [k, v] : values) ini.set("Log", k, std::to_string(v));
    platform::make_private_dir(_filename.parent_path());
    ini.save(_filename, 0600);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pav::runner
