#include "engine/readers/hatch_pattern.h"

#include <string>
#include <vector>

#include "engine/readers/line_canvas.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"
#include "settings/main_settings.h"

namespace pav {

int pat_read(TPavRead& r, int) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return r.error_text = why, 1;
  TPat_lines lines;
  const int zoom = r.pSettings ? r.pSettings->vector_zoom : 100;
  if (pat_parse_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, lines, zoom) != 0) {
    r.error_text = zoom <= 0 ? "the vector zoom is not above 0" : "not a hatch pattern file";
    return 1;
  }
  TLineCanvas canvas(kPatTile, kPatTile);
  for (std::size_t i = 0; i < lines.size(); ++i) pat_render_line(lines, i, canvas);
  auto tile = canvas.to_bitmap();
  if (!tile) return r.error_text = "not enough memory for the pattern tile", 1;
  TPageSink sink(r);
  sink.add(std::move(tile), nullptr);
  return intermediate_result(r, "the pattern tile could not be written");
}

}  // namespace pav
