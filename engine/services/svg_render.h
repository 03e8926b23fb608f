#pragma once
// SVG drawings rasterised by librsvg in an engine process of its own (engine_work.h),
// time-limited: a damaged or hostile drawing (entity bombs, endless filters) can crash, loop or
// exhaust memory there only.
// The drawing is read with no base file, so no reference to another file is followed: only what
// the drawing holds itself is drawn.
#include <string>
#include <vector>

namespace pav {

// The drawing's own size at `dpi` pixels to the inch (96: CSS pixels as they are), times
// `zoom`, as a PNG with alpha. "" when the PNG was written, else the reason (nothing written).
// A drawing without a size of its own takes the extent of what it draws. With `on_white` the
// drawing is laid on a white page instead of a transparent one.
std::string render_svg_to_png(const std::string& svg, const std::string& png, double dpi, double zoom,
                              unsigned time_limit_seconds = 600, bool on_white = false);

// A drawing our own tools wrote, up to a few megabytes, as a one-page PDF of its own size in
// points, drawn here by librsvg on a cairo PDF surface: what the renderer program would write,
// without starting one for each small drawing. False, with nothing left at `pdf`, for a larger
// drawing, one without a size of its own, or one that cannot be drawn; the caller then runs the
// program (time-limited, stoppable) instead.
bool svg_to_pdf_in_process(const std::string& svg, const std::string& pdf);

inline constexpr const char* kSvgRenderWork = "svg";
// That process's side: `args` are the drawing, the PNG, dpi, zoom and 1 for on white.
int svg_render_child(const std::vector<std::string>& args);

}  // namespace pav
