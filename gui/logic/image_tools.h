#pragma once
// The GUI's readers of files it cannot show itself: document pages through the PostScript
// interpreter, newer formats through their reference decoders, faxes, camera previews, the
// full-size edit through the console image editor. Each reports success by its output file:
// outputs are written under a temporary name beside the target and renamed into place only
// when complete, so a failed or stopped run leaves no target.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pav {
class TMainSettings;
}

namespace pav::gui {

// A page of a PDF/PostScript file as TIFF: depth 0 or 24 colour, 1 fax (G3), 8 grey, 32 CMYK;
// any other depth runs nothing. 0 when Target exists afterwards, else 1.
int render_page_ghostscript(const std::string& source, const std::string& target, int page, int bit_depth,
                            int resolution, bool in_preview);
// A vector page fitted into Width x Height pixels at 300 dpi, as TIFF. Line thinning has no
// tool here, so the page is rendered as it is. 0 when Target exists, else 1.
int render_vector_page(const std::string& source, const std::string& target, int page, int width, int height,
                       int thinning);
// No tool thins the lines of a PDF here: always 1 (no output).
int thin_lines(const std::string& source, const std::string& target, int thinning);
// The whole file converted to TIFF by ImageMagick, the coder named by the source's extension.
void convert_with_iv32(const std::string& source, const std::string& target);
void convert_with_magick(const std::string& source, const std::string& target, int page);  // page -1 only
// A fax file's pages as single-page TIFF files in the folder (page -1 only).
void convert_sff(const std::string& source, const std::string& target_folder, int page);
// JPEG artefacts smoothed by the console image editor; 0 when Target exists, else 1.
int jpeg_smooth(const std::string& source, const std::string& target, int quality);
// An APNG: a PNG whose acTL chunk comes before its image data.
bool is_animated_png(const std::string& file);
// Extension with a semicolon on each side (";webp;"): does the GUI need an outside reader?
bool needs_external_reader(std::string_view extension, const TMainSettings& settings);
bool is_camera_raw_extension(std::string_view extension);
// Reads Source into Target by its extension (camera previews in-process); true when Target exists.
bool read_with_external_tool(const std::string& source, const std::string& target, bool in_preview);
// The embedded preview of a camera file as an RGB TIFF; true when written.
bool write_camera_preview(const std::string& source, const std::string& target);
// Pixels with alpha below 255 laid over the colour (bytes 0, 1, 2: blue, green, red; -1 white):
// c := (a * c + (255 - a) * background) div 255, alpha 255. Rows of blue-green-red-alpha bytes.
void flatten_alpha(std::uint8_t* top_row, int width, int height, std::ptrdiff_t stride, std::int32_t colour);
// The full-size edit: the console image editor with one argument per action line. The result
// is the runner's; `out` gets the output file's bytes (the file is always removed).
int run_image_cli(std::vector<std::uint8_t>& out, const std::vector<std::string>& actions, int a, int b,
                  const std::string& temp_folder, const std::string& input_image, const std::string& source_file);
// The same, handing the output file (when the run was not stopped and made one) to `take`
// before it is removed, so that a large result is read once, where it lies.
int run_image_cli(const std::function<void(const std::string& file)>& take, const std::vector<std::string>& actions,
                  int a, int b, const std::string& temp_folder, const std::string& input_image,
                  const std::string& source_file);

}  // namespace pav::gui
