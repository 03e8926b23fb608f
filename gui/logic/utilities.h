#pragma once
// Small number, text, file and folder routines of the GUI's dialogs and page renderer.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/action_line.h"

namespace pav::gui {

namespace fs = std::filesystem;

// A number above 0 as a user types it: "," or "." as the decimal separator, a trailing
// separator ignored. Anything else (empty, not a number, 0 or less) gives 1 and valid false.
float str_to_positive_float(std::string_view text, bool& valid);
// A decimal integer, 0 when the text is none.
int str_to_int_or_zero(std::string_view text);
// N left-padded with "0" to `width` characters; longer numbers unchanged.
std::string zero_pad(long long n, int width);
// Integer part, ".", up to four decimals (truncated, trailing zeros dropped, at least one);
// the sign is kept: 2 -> "2.0", -0.5 -> "-0.5", 1/3 -> "0.3333".
std::string float_to_short_text(double x);
// "rgb(r, g, b)" (exact case): each part read as an integer and limited to 0..255; parts that
// do not read, and every part of any other text, give 0.
void parse_rgb_text(std::string_view text, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
// The trimmed text without the characters that may not appear in a file-name part.
std::string strip_file_name_chars(std::string_view text);
// Text of at most `max` code points: its start, "...", its end. Below 4 the first `max`.
std::string shorten_middle(std::string_view text, int max);
// Human size of a file: "N Bytes", "x.y KB", "x.y MB", "x.y GB"; `decimal` is the separator
// (0: the one of the current numeric locale). Empty for a missing file.
std::string file_size_text(const fs::path& file, char decimal = 0);

// Size of a regular file (0 when there is none) and its last-write time.
std::int64_t get_file_size(const fs::path& file);
std::time_t get_file_date(const fs::path& file);
// Files ending in ".tif" (any case) directly in the folder.
int count_tif_files(const fs::path& folder);
bool has_tif_files(const fs::path& folder);
// 0 when the folder does not exist; else deletes it with all it holds (links as links) and gives 1.
int delete_folder_tree(const fs::path& folder);
// As delete_folder_tree, the folder itself staying.
int empty_folder(const fs::path& folder);
// Copies the folder into Target, as Target/<its name>, links kept as links. True when complete.
bool copy_folder(const fs::path& source, const fs::path& target);
// Renames the entry within its folder; the new name may not hold a "/" or be "." or "..".
bool rename_entry(const fs::path& path, std::string_view new_name);

// The GUI's reading of an action line: as the engine's, but "\chr59\" inside an argument is
// kept as written (the dialogs that carry names and texts show and write it back so).
Script_com parse_command_keep_chr59(std::string_view line);

// The program of the user's default web browser (mimeapps.list, then the desktop file's Exec
// line, then the PATH); empty when none is set.
std::string default_browser_path();

}  // namespace pav::gui
