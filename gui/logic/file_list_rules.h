#pragma once
// Rules of the main window's file list that need no window: which files a folder scan takes,
// the texts of the information columns, the extension set of the listed files, where a dragged
// item lands, and which cells a rubber band covers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pav::gui {

// The filters of the advanced file selection. Size limits are byte counts; -1 means none.
struct ScanFilters {
  bool subfolders = true;
  std::string ext, exclude_ext, mask;
  bool more = false, less = false;
  std::int64_t more_size = -1, less_size = -1;
};

// A size field of the advanced selection in bytes: the number times 2^10, 2^20 or 2^30 for unit
// 1, 2 or 3; -1 when the text is no whole number or the product does not fit.
std::int64_t size_limit_bytes(std::string_view text, int unit);

// The name filters of the Add files dialog, from the format catalogue: "All supported pictures
// and documents (*.bmp *.jpg ...)", one filter per family of formats this build reads
// ("Camera RAW files (*.orf ...)"), then "All files (*)".
std::vector<std::string> add_files_filters();

// The extension of a file name, lower case, without its dot; empty when it has none.
std::string lower_extension(std::string_view path);

// Extension lists ("jpg, PNG"): both blank lets every file pass; "-" stands for no extension.
bool extension_passes(std::string_view name, std::string_view included, std::string_view excluded);
// Mask lists as the engine takes them; a blank list lets every file pass.
bool mask_passes(const std::string& name, const std::string& masks);
// All filters of an advanced scan for one file of `size` bytes.
bool filters_pass(const ScanFilters& f, const std::string& name, std::int64_t size);

// The list's size column: "1023 Bytes", "2 KB" (1536 bytes; halves go to the even number).
struct SizeUnits {
  std::string bytes = "Bytes", kb = "KB", mb = "MB", gb = "GB";
};
std::string size_text(std::uint64_t bytes, const SizeUnits& units = {});

// Adds the file's extension to the set `ext_list` (";jpg;png;") unless it is there already.
void add_file_to_ext_list(std::string& ext_list, std::string_view path);

// The raster files that get dimensions and real thumbnails.
bool is_raster_extension(std::string_view path);

// A name the job's file list can carry: valid UTF-8 without CR or LF.
bool path_fits_job_list(std::string_view path);

// Where an item dragged from `from` and dropped on `to` ends up: directly before the target.
int move_target(int from, int to);

// Items per row of a list `width` wide with cells `cell` wide: at least 1.
int list_columns(int width, int cell);

// Indexes of the cells a rubber band touches (edges touching count). Cells are `cell_w` x
// `row_h`, `columns` to a row; the band is given in content coordinates.
struct Band {
  int x = 0, y = 0, w = 0, h = 0;
};
std::vector<int> band_cells(const Band& band, int columns, int cell_w, int row_h, int count);

// The path list files: loaded by their byte-order mark (none: UTF-8), blank lines skipped;
// saved as UTF-16 LE with the mark and CR LF, replacing the file only once it is complete.
std::vector<std::string> load_path_list(const std::string& file);
void save_path_list(const std::string& file, const std::vector<std::string>& paths);

}  // namespace pav::gui
