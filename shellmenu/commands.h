#pragma once
// The "Convert to" command and its sub-commands, as a file manager sees them: a root command
// that announces sub-commands, and one item command per title of the menu file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shellmenu/menu_file.h"

namespace pav::shellmenu {

// What the operations answer; Ok and False are successes, the others failures.
enum class Result { Ok, False, NotImpl, Fail, ClassNotAvailable };

// Starts a program without waiting for it. Tests put a recorder in its place.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // False with a reason when the program could not be started.
  virtual bool start(const std::vector<std::string>& argv, std::string& error) = 0;
};

enum CommandFlags : std::uint32_t { kFlagsDefault = 0, kHasSubCommands = 1 };
enum class CommandState { Enabled };

class CommandEnum;

class Command {
 public:
  virtual ~Command() = default;
  const std::string& title() const { return title_; }
  // Path of the command's icon; Fail and an empty path when it shows none.
  virtual Result icon(std::string& path) const;
  Result tool_tip(std::string& tip) const;
  CommandState state() const { return CommandState::Enabled; }
  virtual std::uint32_t flags() const { return kFlagsDefault; }
  // Sub-commands; NotImpl and none for an item.
  virtual Result sub_commands(std::unique_ptr<CommandEnum>& out) const;

 protected:
  explicit Command(std::string title) : title_(std::move(title)) {}
  virtual bool shows_icon() const = 0;

 private:
  std::string title_;
};

// One entry of the menu: starts the runner with its number and the selected files.
class ItemCommand : public Command {
 public:
  ItemCommand(std::string title, int number, fs::path program_dir)
      : Command(std::move(title)), number_(number), program_dir_(std::move(program_dir)) {}
  int number() const { return number_; }
  const fs::path& program_dir() const { return program_dir_; }

  // Writes the absolute paths into a fresh selection list in user_temp_dir() and starts
  // <program folder>/pavrunner8 context_new <number> <list>. An empty selection does nothing.
  // A path that is not absolute, holds CR, LF or NUL, or is not UTF-8 refuses the whole call,
  // as does a list that cannot be written: no runner is started then, and `error` tells why.
  Result invoke(const std::vector<std::string>& paths, Launcher& launcher, std::string& error) const;

 private:
  bool shows_icon() const override { return false; }
  int number_;
  fs::path program_dir_;
};

// The hand-out of item commands, in menu-file order.
class CommandEnum {
 public:
  explicit CommandEnum(std::vector<std::shared_ptr<ItemCommand>> items) : items_(std::move(items)) {}
  // Appends up to n items from the cursor on to `out`; `fetched` gets how many. Ok when n
  // were given, else False.
  Result next(std::size_t n, std::vector<std::shared_ptr<ItemCommand>>& out, std::size_t* fetched);
  Result skip(std::size_t) { return Result::NotImpl; }
  Result reset();
  Result clone(std::unique_ptr<CommandEnum>& out) const;

 private:
  std::vector<std::shared_ptr<ItemCommand>> items_;
  std::size_t cursor_ = 0;
};

// "Convert to": shows the icon next to the library and reads the menu file afresh each time
// its sub-commands are asked for.
class RootCommand : public Command {
 public:
  explicit RootCommand(fs::path menu_path = context_txt_path())
      : Command("Convert to"), menu_path_(std::move(menu_path)) {}
  std::uint32_t flags() const override { return kHasSubCommands; }
  // An unreadable menu file gives an empty enumeration.
  Result sub_commands(std::unique_ptr<CommandEnum>& out) const override;

 private:
  bool shows_icon() const override { return true; }
  fs::path menu_path_;
};

// Folder of libpavshellmenu.so, where pavshellmenu and icon8.png sit beside it.
fs::path module_dir();

}  // namespace pav::shellmenu
