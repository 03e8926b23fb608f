#pragma once
// The engine's own HPGL texts (raster columns as engraving strokes, corner marks that keep a
// plot's page area, the cutting-plotter text format translated), the converters of CUT,
// pattern, LDraw and mesh files, and the test that tells a CAD hatch pattern from other ".pat"
// files. Coordinates are plotter units, 40 to the millimetre.
#include <string>

namespace pav {

// Appends the image's dark columns as pen strokes to the HPGL file; always 1 (the caller judges
// by the file, which keeps its content when the image cannot be read or sized).
int bitmap_to_hpgl_lines(const std::string& hpgl_file, const std::string& image_file);
// In place: two dot marks outside the input window, before the first pen move after it.
void hpgl_add_corner_marks(const std::string& hpgl_file);
// The cutting-plotter text file ("start_plot", "<pen> pendown", "<x> <y> acut" ...) as HPGL;
// always 1, no destination for a file of another kind.
int uc_to_hpgl(const std::string& source, const std::string& destination);
// Converters that have no Linux build: the missing-tool result, nothing written.
void cut_to_plt(const std::string& source, const std::string& destination);
void pat_to_bmp(const std::string& source, const std::string& destination);
void pat_to_dxf(const std::string& source, const std::string& destination);
void ldraw_to_stl(const std::string& source, const std::string& destination);
void mesh_to_stl(const std::string& source, const std::string& destination);
// "<format> conversion needs <tool>, which is not available on this system".
std::string missing_converter_text(const std::string& format, const std::string& tool);
// True when a line (trimmed, shorter than 1024 characters) starts with "*".
bool pat_is_cad_pattern(const std::string& file);

}  // namespace pav
