// pavshellmenu: the file managers' "Convert to" entries run this.
//   pavshellmenu --item N -- FILE...   start the runner for item N with the files
//   pavshellmenu --write-menus         bring the file managers' menu files up to date
// Failures go to standard error and, when notify-send is there, to the desktop; exit code 2.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tool_command.h"
#include "platform/tools.h"
#include "shellmenu/commands.h"
#include "shellmenu/menu_files.h"
#include "shellmenu/selection_args.h"

namespace {

using namespace pav::shellmenu;

// The runner starts in a session of its own and is not waited for: closing the file manager or
// a terminal does not take the conversion along.
class DetachedLauncher : public Launcher {
 public:
  bool start(const std::vector<std::string>& argv, std::string& error) override {
    if (argv.empty()) {
      error = "no program to start";
      return false;
    }
    pav::platform::ToolCommand cmd(argv[0]);
    cmd.args.assign(argv.begin() + 1, argv.end());
    return pav::platform::start_detached(cmd, false, &error);
  }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "pavshellmenu: %s\n", message.c_str());
  // A file manager shows no standard error, so the desktop gets the message too.
  const char* path = std::getenv("PATH");
  std::string where = path ? path : "";
  std::filesystem::path notify;
  for (std::size_t start = 0; start <= where.size();) {
    std::size_t end = where.find(':', start);
    if (end == std::string::npos) end = where.size();
    const std::filesystem::path candidate = std::filesystem::path(where.substr(start, end - start)) / "notify-send";
    if (end > start && pav::platform::is_executable_file(candidate)) {
      notify = candidate;
      break;
    }
    start = end + 1;
  }
  if (!notify.empty()) {
    pav::platform::SpawnOptions options;
    options.in = options.out = options.err = pav::platform::Redirect::null();
    std::error_code ec;
    auto child = pav::platform::ChildProcess::spawn(
        {notify.string(), "--app-name=Pictavo", "--", "Pictavo: Convert to", message}, options, ec);
    if (child.valid()) child.wait(std::chrono::milliseconds(50), nullptr, std::chrono::seconds(3));
  }
  return 2;
}

int usage() {
  std::fprintf(stderr, "usage: pavshellmenu --item N -- FILE...\n       pavshellmenu --write-menus\n");
  return 2;
}

int run_item(const std::vector<std::string>& args) {
  // --item N -- FILE...
  if (args.size() < 3 || args[2] != "--") return usage();
  int number = 0;
  const std::string& n = args[1];
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), number);
  if (ec != std::errc() || end != n.data() + n.size() || number < 1) return usage();

  RootCommand root;
  if (!class_object_available()) return fail("the \"Convert to\" menu is switched off in Pictavo");
  std::unique_ptr<CommandEnum> items;
  root.sub_commands(items);
  std::vector<std::shared_ptr<ItemCommand>> all;
  std::size_t fetched = 0;
  items->next(static_cast<std::size_t>(number), all, &fetched);
  if (fetched < static_cast<std::size_t>(number)) return fail("the menu has no item " + n);

  std::error_code cwd_ec;
  const std::string cwd = std::filesystem::current_path(cwd_ec).string();
  std::vector<std::string> paths;
  std::string error;
  if (!selection_paths({args.begin() + 3, args.end()}, cwd, paths, error)) return fail(error);
  DetachedLauncher launcher;
  if (all.back()->invoke(paths, launcher, error) != Result::Ok) return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--write-menus") {
    std::string error;
    return write_menu_files(error) ? 0 : fail(error);
  }
  if (!args.empty() && args[0] == "--item") return run_item(args);
  return usage();
}
