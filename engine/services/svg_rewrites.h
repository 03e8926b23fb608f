#pragma once
// Line rewrites of SVG files that outside converters wrote, the size read-back, and the copy to
// the destination that moves embedded images into files of their own. Nothing here parses XML:
// each routine works on the file's lines with substring tests at fixed places (see line_file.h
// for encodings and case rules). None throws; a file that cannot be read or written stays as it
// was, and callers judge by the files they find afterwards.
#include <string>
#include <string_view>

namespace pav {

// A filled full-size rectangle on the line after the first line starting "<svg".
void svg_add_background(const std::string& file, int r, int g, int b);
// The first "stroke-width:" of every line set to `width`; with "1" also "stroke-miterlimit:1;".
void svg_set_stroke_width(const std::string& file, const std::string& width);
// "fill:rgb(...);" becomes "fill:none;" and that line's "stroke:none" a thin black stroke.
void svg_make_outline(const std::string& file);
// The first ="rgb(r,g,b)" attribute of every line that is not white becomes black.
void svg_colors_to_black(const std::string& file);
// On the second line (the start tag as PDF-to-SVG converters write it): every "pt" removed.
void svg_remove_pt_units(const std::string& file);
// On the second line: every pt" becomes mm".
void svg_pt_to_mm(const std::string& file);
// New XML declaration and svg start tag; the tracer's white page line emptied; path strokes of
// "none" take the path's fill colour.
void svg_rewrite_header(const std::string& file, int width, int height, int view_width, int view_height);
// A Letter page holding a drawing of width x height placed as large as fits gets that size
// and a view box showing only the drawing.
void svg_fit_to_letter(const std::string& file, int width, int height);
// The width and height values of a lower-cased line, units stripped; both untouched unless
// both closing quotes are found.
void svg_parse_size(std::string_view line, std::string& width, std::string& height);
// Rounded width and height of the first line holding "width="; -1 and -1 without one.
void svg_get_size(const std::string& file, int& width, int& height);
// Copies `result` to `destination` with each line's first embedded Base64 image moved into
// "<destination stem>_image_<n>.<ext>" beside it and linked by that plain relative name.
int svg_extract_images(const std::string& result, const std::string& destination);
// The same, telling whether the destination was written (it is replaced atomically).
bool svg_copy_extracting_images(const std::string& result, const std::string& destination);
// 1 when the file was replaced by its optimised form, else 0 (the file stays).
int svg_optimize_file(const std::string& file);

// The svg start tag svg_rewrite_header writes, with width and height in points.
std::string svg_start_tag(int width, int height, std::string_view view_box);

}  // namespace pav
