// CAD hatch patterns: the text parser and the drawing of every line family on the preview tile.
#include <string_view>

#include "engine/readers/hatch_pattern.h"
#include "engine/readers/line_canvas.h"
#include "fuzz/fuzz_entry.h"
#include "imagecore/container/bitmap.h"

PAV_FUZZ_TARGET(hatch) {
  pav::fuzz::Start();
  pav::TPat_lines lines;
  if (pav::pat_parse_text(std::string_view(reinterpret_cast<const char*>(Data), Size), lines, 100) != 0) return 0;
  // A quarter of the reader's 256-pixel tile each way: the same clipping and drawing code runs,
  // and the surface's set-up, clearing and copy (most of a step at full size) shrink sixteenfold.
  pav::TLineCanvas canvas(64, 64);
  for (std::size_t i = 0; i < lines.size(); ++i) pav::pat_render_line(lines, i, canvas);
  canvas.to_bitmap();
  return 0;
}
