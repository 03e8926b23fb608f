/*
 * Parses the pattern text into line families and draws them all over one shared canvas, inside a
 * callback handed to read_decoded_picture.
 */
#include "engine/readers/hatch_pattern.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/readers/line_canvas.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"
#include "settings/main_settings.h"

namespace pav {

int pat_read(TPavRead& r, int) {
  const int zoom = r.pSettings ? r.pSettings->vector_zoom : 100;
  const auto drawn = [zoom](const std::vector<std::uint8_t>& bytes, std::string& why) -> std::unique_ptr<TPxBitmap> {
    TPat_lines lines;
    if (pat_parse_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, lines, zoom) != 0) {
      // pat_parse_text returns 1 for a bad zoom and for bad text alike, so the zoom tells them
      // apart.
      why = zoom <= 0 ? "the vector zoom is not above 0" : "not a hatch pattern file";
      return nullptr;
    }
    TLineCanvas canvas(kPatTile, kPatTile);
    // The whole list is passed each time, as only lines[0] holds the scale kk.
    for (std::size_t i = 0; i < lines.size(); ++i) pat_render_line(lines, i, canvas);
    auto tile = canvas.to_bitmap();
    if (!tile) why = "not enough memory for the pattern tile";
    return tile;
  };
  return read_decoded_picture(r, drawn, nullptr, "the pattern tile could not be written");
}

}  // namespace pav
