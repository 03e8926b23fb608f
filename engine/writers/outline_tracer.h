#pragma once
// The outline tracer of the drawing writers, in the process: a black and white page to the
// closed outlines of its ink, each curve drawn as two circular arcs (a vertex's bulge), as the
// DXF the tracer program writes holds them, to a millionth of the drawing unit.
//
//   if (auto d = trace_outlines(page_bitmap, 0.0846, &why)) write_traced_dxf(*d, "AC1018", out);
#include <cstdint>
#include <optional>
#include <string>

#include "engine/services/traced_dxf.h"

class TPxBitmap;

namespace pav {

// The tracer keeps some fifty bytes a step along the outlines while it works (about 1 GB at this
// count), and it cannot be stopped halfway: a page with longer outlines (noise, a halftone)
// is left to the tracer program, which the job can stop, time-limit and lose alone.
constexpr std::int64_t kMaxTraceSteps = 20'000'000;

// `page` is a 1-bit page (px1g: a clear bit is ink); `scale` drawing units a pixel. The drawing's
// y axis points up, the page's bottom left corner at the origin, and its extents are the page's
// box. nullopt, with the reason, for a page of another format, one the tracer fails on, or one
// whose outlines have more than `max_steps` steps (then `*too_large` is set).
std::optional<TTracedDrawing> trace_outlines(TPxBitmap& page, double scale, std::string* why,
                                             bool* too_large = nullptr, std::int64_t max_steps = kMaxTraceSteps);

}  // namespace pav
