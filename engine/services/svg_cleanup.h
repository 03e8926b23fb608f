#pragma once
// Clean-up of SVG sources before an outside renderer gets them: sizes in points, transparent
// fills white, font names replaced, the style sheet moved to the top, light-dark() colours
// resolved, a white background rectangle removed. Each routine writes a destination that the
// caller uses instead of the source when it exists; none throws, and a source that cannot be
// read leaves the destination unwritten.
#include <string>
#include <string_view>
#include <vector>

#include "settings/main_settings.h"  // TSVGReplaceFonts: the job's font pairs (name to replace, its stand-in)

namespace pav {

// -1 when a line of the source holds "viewbox" (any case), else 0. Millimetre and inch sizes
// become points, written with `unit` after them: none for a renderer that reads bare numbers
// as points, "pt" for one that follows SVG, where a bare number is a pixel of 1/96 inch.
int svg_normalize(const std::string& source, const std::string& destination,
                  const std::vector<TSVGReplaceFonts>& fonts, std::string_view unit = "");
// Writes the destination only when a text/css style block is found and closed.
void svg_move_style_to_top(const std::string& source, const std::string& destination);
// Writes the destination with the first full-size rectangle removed.
void svg_remove_background(const std::string& source, const std::string& destination);
// Width and height texts of the first line holding "width="; "100%" each without one.
void svg_read_size_text(const std::string& file, std::string& width, std::string& height);
// Every light-dark(a, b) replaced by a; an occurrence without its comma or its closing
// parenthesis stays as written.
void resolve_light_dark(const std::string& text, std::string& out);
void svg_resolve_light_dark(const std::string& source, const std::string& destination);

}  // namespace pav
