/*
 * Turns an embroidery file into a picture through one callback: dst_decode fills the design from
 * the source bytes, then dst_draw renders it at the job's vector zoom.
 */
#include "engine/readers/embroidery_dst.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"
#include "settings/main_settings.h"

namespace pav {

int dst_read_new(TPavRead& r, int) {
  const int zoom = r.pSettings ? r.pSettings->vector_zoom : 100;
  const auto drawn = [zoom](const std::vector<std::uint8_t>& bytes, std::string& why) -> std::unique_ptr<TPxBitmap> {
    TDstDesign design;
    // Whichever step fails has already put its reason in why, so null is enough.
    if (!dst_decode(bytes.data(), bytes.size(), design, why)) return nullptr;
    return dst_draw(design, zoom, why);
  };
  return read_decoded_picture(r, drawn, nullptr, "the embroidery could not be written");
}

}  // namespace pav
