/*
 * Turns the menu file into numbered commands and starts the runner for the one chosen. RootCommand
 * reads the file and hands out its items through a CommandEnum; an ItemCommand checks the selected
 * paths, writes them to a list file and passes that file's path to the Launcher. The outcome is a
 * Result, and invoke also gives the reason for a failure in its error argument.
 */
#include "shellmenu/commands.h"

#include <dlfcn.h>

#include <stdexcept>

#include "platform/paths.h"
#include "shellmenu/selection_list.h"

namespace pav::shellmenu {

// dladdr is asked about this very function, so it names the library that holds this code even when
// the host process is a file manager.
fs::path module_dir() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&module_dir), &info) && info.dli_fname)
    return fs::absolute(info.dli_fname).parent_path();
  return platform::program_dir();
}

Result Command::icon(std::string& path) const {
  path.clear();
  if (!shows_icon()) return Result::Fail;
  path = (module_dir() / "icon8.png").string();
  return Result::Ok;
}

Result Command::tool_tip(std::string& tip) const {
  tip.clear();
  return Result::NotImpl;
}

Result Command::sub_commands(std::unique_ptr<CommandEnum>& out) const {
  out.reset();
  return Result::NotImpl;
}

Result RootCommand::sub_commands(std::unique_ptr<CommandEnum>& out) const {
  std::vector<std::shared_ptr<ItemCommand>> items;
  MenuFile menu;
  if (read_menu_file(menu, menu_path_)) {
    int n = 0;
    // Empty titles are counted too: "A", "", "C" become items 1, 2 and 3, so a number always fits
    // its line in the menu file.
    for (const std::string& title : menu.titles)
      items.push_back(std::make_shared<ItemCommand>(title, ++n, menu.program_dir));
  }
  out = std::make_unique<CommandEnum>(std::move(items));
  return Result::Ok;
}

// With three items and the cursor at 2, a request for 5 appends one, sets fetched to 1 and answers
// False.
Result CommandEnum::next(std::size_t n, std::vector<std::shared_ptr<ItemCommand>>& out,
                         std::size_t* fetched) {
  std::size_t given = 0;
  while (given < n && cursor_ < items_.size()) {
    out.push_back(items_[cursor_++]);
    ++given;
  }
  if (fetched) *fetched = given;
  return given == n ? Result::Ok : Result::False;
}

Result CommandEnum::reset() {
  cursor_ = 0;
  return Result::Ok;
}

Result CommandEnum::clone(std::unique_ptr<CommandEnum>& out) const {
  out.reset();
  return Result::NotImpl;
}

Result ItemCommand::invoke(const std::vector<std::string>& paths, Launcher& launcher,
                           std::string& error) const {
  error.clear();
  if (paths.empty()) return Result::Ok;
  // All paths are checked before anything is created, so a refused one leaves no list behind.
  for (const std::string& p : paths) {
    error = check_list_path(p);
    if (!error.empty()) return Result::Fail;
  }
  if (program_dir_.empty()) {
    error = "the menu file names no program folder";
    return Result::Fail;
  }
  fs::path dir;
  try {
    dir = platform::user_temp_dir();
  } catch (const std::exception& e) {
    error = e.what();
    return Result::Fail;
  }
  fs::path list;
  if (!write_selection_list(paths, dir, list, error)) return Result::Fail;

  const std::vector<std::string> argv = {(program_dir_ / "pavrunner8").string(), "context_new",
                                         std::to_string(number_), list.string()};
  if (!launcher.start(argv, error)) {
    std::error_code ec;
    fs::remove(list, ec);  // nobody will read it
    return Result::Fail;
  }
  return Result::Ok;
}

}  // namespace pav::shellmenu
