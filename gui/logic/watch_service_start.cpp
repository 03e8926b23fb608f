#include "gui/logic/watch_service_start.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/atomic_file.h"

namespace pav::gui {

namespace fs = std::filesystem;

fs::path user_config_folder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  return x && *x ? fs::path(x) : platform::home_dir() / ".config";
}

void follow_watch_switch(bool on, const fs::path& program_folder, const fs::path& config_folder) {
  const fs::path service = program_folder / "pavwatch8";
  const fs::path entry = config_folder / "autostart" / kWatchAutostartName;
  std::error_code ec;
  if (!on) {
    fs::remove(entry, ec);
    return;
  }
  if (::access(service.c_str(), X_OK) != 0) return;
  // The path is quoted as the desktop entry rules ask: inside double quotes, \ " ` $ escaped.
  std::string exec;
  for (char c : service.string()) {
    if (c == '\\') {
      exec += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') exec += "\\\\";
    exec += c;
  }
  fs::create_directories(entry.parent_path(), ec);
  try {
    // Desktop entries are UTF-8 with LF line ends.
    std::string text;
    for (const std::string& line : {std::string("[Desktop Entry]"), std::string("Type=Application"),
                                    std::string("Name=Pictavo watch folders"),
                                    std::string("Comment=Converts new files of the watch folders"),
                                    "Exec=\"" + exec + "\"", std::string("NoDisplay=true"),
                                    std::string("X-GNOME-Autostart-enabled=true")})
      text += line + "\n";
    platform::write_file_atomic(entry, text);
  } catch (const std::exception&) {
    // No entry: the service still runs for this session.
  }
  platform::SpawnOptions o;
  o.in = platform::Redirect::null();
  o.out = platform::Redirect::null();
  o.err = platform::Redirect::null();
  o.new_session = true;
  auto child = platform::ChildProcess::spawn({service.string()}, o, ec);
  if (child.valid()) child.detach();  // a second service sees the first one's lock and ends
}

}  // namespace pav::gui
