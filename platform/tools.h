#pragma once
// Outside tools by the names the conversion code uses ("convert.exe", "utl\vips\vips.exe"),
// mapped to the Linux programs that take the same command lines. A tool is looked up in utl/
// next to the program first, then on the PATH.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pav::platform {

namespace fs = std::filesystem;

struct ToolEntry {
  std::string_view windows_name;              // lower case, with ".exe"
  std::vector<std::string_view> programs;     // Linux program names, in order of preference
  bool own_program = false;                   // one of ours: looked up in the program folder
};

// The whole table, for listing and tests.
const std::vector<ToolEntry>& tool_table();

// The table entry for a name as written in a command: case does not matter, folders before the
// name ("utl\jxl\cjxl.exe") and a missing ".exe" are allowed. nullptr when the name is unknown.
const ToolEntry* tool_entry(std::string_view name);

struct ToolLookup {
  fs::path path;      // absolute path of the program, empty when not found
  std::string error;  // "tool not found: ..." when path is empty
  explicit operator bool() const { return !path.empty(); }
};

// Finds the program for a tool name: utl/ (tools_dir(), or the program folder for our own
// programs), then each folder of $PATH. Unknown and missing tools give a clear error text.
ToolLookup find_tool(std::string_view name);
// The same with the folder and the search path given (tests, other layouts).
ToolLookup find_tool(std::string_view name, const fs::path& first_dir, std::string_view path_list);

// An executable regular file (following links)?
bool is_executable_file(const fs::path& p);

}  // namespace pav::platform
