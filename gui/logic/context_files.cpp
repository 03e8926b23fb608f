/*
 * Names action commands for display and produces the two files behind the menu. reset_context_ini
 * builds the ini file from the template, and write_context_txt later reads the item names back
 * from that ini to make the list, so the ini has to be up to date first. Both take the number of
 * items from the same clamped count and address the items as Item1, Item2 and so on.
 */
#include "gui/logic/context_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// Turns "auto_crop" into "Auto Crop"; only the first letter of each word is changed.
std::string capitalised_words(std::string_view key) {
  std::string out;
  bool start = true;
  for (char c : key) {
    if (c == '_') {
      out += ' ';
      start = true;
    } else {
      out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      start = false;
    }
  }
  return out;
}

// Strips control characters as well as blanks. The unsigned casts matter: as signed values, UTF-8
// bytes above 127 would be negative and be cut off too.
std::string trimmed(std::string s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The search resumes behind the inserted text; otherwise doubling backslashes would find its own
// output again and never end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// The menu reads these lines with doubled backslashes (a backslash is a legal name character here).
std::string doubled_backslashes(const std::string& s) { return replace_all(s, "\\", "\\\\"); }

// A bare file name of the template names the copy beside the ini file.
std::string in_folder(const std::string& name, const fs::path& folder) {
  // An empty name stays empty instead of becoming the folder itself, and a name with a slash is
  // taken as a path already.
  if (name.empty() || name.find('/') != std::string::npos) return name;
  return (folder / name).string();
}

// A missing, unreadable or negative count gives 0, and 5000 gives 1000, so a damaged file cannot
// cause an endless item loop.
int item_count(const platform::IniFile& ini) {
  const auto n = platform::parse_int32(ini.read_string("Main", "Count", "0"));
  return std::clamp(n.value_or(0), 0, kMaxMenuItems);
}

platform::IniFile load_ini(const fs::path& file) {
  platform::IniFile ini;
  ini.load(file);
  return ini;
}

}  // namespace

std::string action_display_name(std::string_view command_name) {
  // The array size is part of the type: adding a word without raising 40 does not compile.
  static const std::array<std::string_view, 40> kOwnWords = {
      "point", "line", "rectangle", "ellipse", "stylize", "auto_rotate", "auto_crop", "invert",
      "canvas_size", "resize", "blur", "crop", "mirror", "rotate", "sharpen", "white_balance",
      "photo_filter", "gaussian_blur", "split_blur", "color_noise", "mono_noise", "fisheye",
      "lightness", "darkness", "mosaic", "twist", "tile", "trace", "solorize", "posterize",
      "ripple_random", "ripple_tooth", "ripple_triangle", "spray", "text_watermark",
      "static_background", "split", "upscale", "jpeg_resize", "clone"};
  static const std::vector<std::pair<std::string_view, std::string_view>> kNamed = {
      {"auto_colors", "Auto Color Correction"}, {"canvas_size2", "Canvas Size"},
      {"canvas_size3", "Canvas Size"}, {"canvas_size4", "Canvas Size"}, {"resize2", "Resize"},
      {"bc", "Brightness/Contrast"}, {"gamma", "Gamma Correction"}, {"add_border", "Border"},
      {"color_replace", "Selective Color Change"}, {"hue_sat", "Hue/Saturation"},
      {"hls", "Hue/Saturation"}, {"hsv", "HSV"}, {"rgb", "Color Balance"},
      {"add_shadow", "Shadow"}, {"add_shadow2", "Shadow"}, {"auto_sharp", "Sharpen"},
      {"unsharp_mask", "Sharpen"}, {"auto_white", "White Balance (Auto)"},
      {"convert_to_black_white", "Black & White"}, {"remove_distortion", "Lens Correction"},
      {"jpeg_repair", "JPEG Artifacts Remove"}, {"replace_background", "Background Change"},
      {"antialias", "Anti-aliasing"}, {"watermark", "Image Watermark"},
      {"watermark2", "Image Watermark"}, {"watermark3", "Image Watermark"},
      {"watermark4", "Image Watermark"}, {"text_watermark2", "Text Watermark"},
      {"remove_noise", "Black & White Noise Remove"}, {"square", "Auto Square"}};
  // Both tables hold lower-case keys, so the command is folded before the lookups. The fallback at
  // the end returns the caller's own spelling.
  const std::string key = platform::fold_case(command_name);
  if (std::find(kOwnWords.begin(), kOwnWords.end(), key) != kOwnWords.end()) return capitalised_words(key);
  for (const auto& [k, name] : kNamed)
    if (k == key) return std::string(name);
  // A prefix test, so every command that starts this way shares one name whatever follows.
  if (key.starts_with("change_to")) return "Color Depth";
  return std::string(command_name);
}

int count_text_lines(const fs::path& file) {
  try {
    return static_cast<int>(platform::read_text_file(file).lines.size());
  } catch (const std::exception&) {
    return 0;
  }
}

// With `on` false only the list goes away and the ini file is left as it is.
void write_context_txt(const fs::path& txt_file, const fs::path& ini_file, bool on) {
  std::error_code ec;
  fs::remove(txt_file, ec);
  if (!on) return;
  const GuiPaths& p = gui_paths();
  // Three fixed lines come first, so the name of item n stands on line n + 3. Only the list gets
  // doubled backslashes; the ini file below keeps the plain paths.
  std::vector<std::string> lines = {"", doubled_backslashes(p.gui_temp_folder), doubled_backslashes(p.program_folder)};
  platform::IniFile ini = load_ini(ini_file);
  ini.set("Main", "Path", p.program_folder);
  ini.set("Main", "Temp", p.gui_temp_folder);
  const int count = item_count(ini);
  // An item without a name still adds an empty line, which keeps line positions and item numbers
  // in step.
  for (int n = 1; n <= count; ++n) lines.push_back(ini.read_string("Item" + std::to_string(n), "name", ""));
  platform::write_text_file(txt_file, lines, platform::TextEncoding::Utf16LE);
  // Saved after the list, so an exception while writing the list leaves the ini file unchanged.
  // Mode 0600 lets only the owner read and write it.
  ini.save(ini_file, 0600);
}

void reset_context_ini(const fs::path& template_ini, const fs::path& ini_file, bool on) {
  std::error_code ec;
  fs::remove(ini_file, ec);
  const platform::IniFile tpl = load_ini(template_ini);
  const GuiPaths& p = gui_paths();
  const int count = item_count(tpl);
  const std::string user = get_user_name();
  const fs::path folder = fs::path(ini_file).parent_path();
  // Starts from an empty ini, so only the keys set below reach the file and nothing else in the
  // template is carried over.
  platform::IniFile ini;
  ini.set("Main", "Path", p.program_folder);
  ini.set("Main", "Temp", p.gui_temp_folder);
  ini.set("Main", "Count", std::to_string(count));
  ini.set("Main", "On", on ? "1" : "0");
  for (int n = 1; n <= count; ++n) {
    const std::string s = "Item" + std::to_string(n);
    ini.set(s, "name", trimmed(tpl.read_string(s, "name", "")));
    // The login name is filled in before the folder is added, so the test for a bare file name
    // sees the final text: "qvp1.cfg" becomes a path in the ini file's folder.
    ini.set(s, "cfg", in_folder(replace_all(trimmed(tpl.read_string(s, "cfg", "")), "{username}", user), folder));
    ini.set(s, "act", in_folder(replace_all(trimmed(tpl.read_string(s, "act", "")), "{username}", user), folder));
    ini.set(s, "log", tpl.read_string(s, "log", "1"));
    ini.set(s, "description", tpl.read_string(s, "description", ""));
  }
  ini.save(ini_file, 0600);
}

}  // namespace pav::gui
