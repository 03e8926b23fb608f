#include "engine/readers/embroidery_dst.h"

#include <string>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"
#include "settings/main_settings.h"

namespace pav {

int dst_read_new(TPavRead& r, int) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return r.error_text = why, 1;
  TDstDesign design;
  if (!dst_decode(bytes.data(), bytes.size(), design, why)) return r.error_text = why, 1;
  auto picture = dst_draw(design, r.pSettings ? r.pSettings->vector_zoom : 100, why);
  if (!picture) return r.error_text = why, 1;
  TPageSink sink(r);
  sink.add(std::move(picture), nullptr);
  return intermediate_result(r, "the embroidery could not be written");
}

}  // namespace pav
