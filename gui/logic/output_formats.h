#pragma once
// The output formats the GUI offers: the picker's tiles with their places and colours, the
// format-settings page each format opens, the colour of a format's button and the row of the
// five most recently chosen formats. A format's code is spelled as its tile shows it ("WebP",
// "glTF"); in lower case it is the stored output format.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/route_rows.h"

namespace pav::gui {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;       // fill of a plain tile
constexpr std::uint32_t kPlainButton = 0xFFEFEFEF;  // the output-format button for a plain format
constexpr std::uint32_t kHighlightBorder = 0xFF435765;
constexpr std::uint32_t kPlainText = 0xFF808080;

struct FormatTile {
  const char* code;
  int x, y;            // top-left corner inside the picker's panel
  std::uint32_t fill;  // kWhite for a plain tile
};
struct LetterHeader {
  char letter;
  int x, y;
};
constexpr int kTileWidth = 55, kTileHeight = 28;
// The separator below the grid: every tile stands above it.
constexpr int kGridBottom = 413;

// One tile for each format the catalogue offers, column group by column group, row by row.
const std::vector<FormatTile>& format_tiles();
const std::vector<LetterHeader>& letter_headers();
// The tile whose code equals `code` ignoring case; null when none.
const FormatTile* find_tile(std::string_view code);

// Why the picker cannot offer a format ("BPG output is not available: ..."): its writer is
// missing or cannot work on this machine (format catalogue). Empty when it can be chosen.
std::string format_unavailable(std::string_view code);
// The same for a file list of these extensions (";jpg;pdf;", as the list keeps them): a format no
// file of the list reaches is unavailable too, with each source's refusal ("no direct route
// from .pdf to .hpg"). One file that reaches it keeps it offered; the job then logs the refusal
// of the others. An empty list asks only the format. `switches` are the job's (settings, actions).
std::string format_unavailable(std::string_view code, std::string_view source_exts,
                               const formats::TRoadSwitches& switches);

// Colour of a format: its coloured tile's fill (case ignored), else kPlainButton.
std::uint32_t get_ext_color(std::string_view ext);
// Fill of the tile a modal picker starts from: the tile's colour, white for plain or unknown.
std::uint32_t tile_fill(std::string_view code);

// The stored output format as its button shows it: upper case, "JPG" when empty, with the
// two mixed-case codes "WebP" and "glTF".
std::string display_code(std::string_view dest_ext);

// The format-settings page a format text opens (exact text, case counts); none without one.
struct FormatPage {
  int page;
  int width, height;
};
std::optional<FormatPage> format_settings_page(std::string_view format_text);
// The lower-case format has a format-settings page ("Format settings" button enabled).
bool has_format_settings(std::string_view ext);

// The recent row below the grid.
struct RecentSlot {
  std::string code;
  std::uint32_t fill = kWhite;
  bool lit = false;  // shown as the current format
};
using RecentRow = std::array<RecentSlot, 5>;

// Built from `last_exts` ("A;B;C;D;E;", exactly five entries, else the default row); the slot
// whose code equals `dest_ext` ignoring case is lit.
RecentRow recent_row(std::string_view last_exts, std::string_view dest_ext);
// A grid tile chosen: a slot of the same code (case counts) is lit in place; otherwise the row
// shifts right and the code enters slot 0. Returns the lit slot.
int choose_tile(RecentRow& row, std::string_view code, std::uint32_t fill);
// A slot chosen: only it is lit.
void choose_slot(RecentRow& row, int index);
// The row as `last_exts` stores it.
std::string last_exts_of(const RecentRow& row);

}  // namespace pav::gui
