/*
 * Gathers the callable readers into one map from name to function. A few plain functions are
 * listed directly, and the add_ functions of the other units then put their entries into the same
 * map. It is filled on the first call and only read afterwards.
 */
#include "engine/readers/reader_chain.h"

#include <cctype>

#include "engine/readers/drawing_readers.h"
#include "engine/readers/archive_members.h"
#include "engine/readers/camera_raw_readers.h"
#include "engine/readers/codec_readers.h"
#include "engine/readers/embedded_streams.h"
#include "engine/readers/adobe_read.h"
#include "engine/readers/embroidery_dst.h"
#include "engine/readers/fits_readers.h"
#include "engine/readers/hatch_pattern.h"
#include "engine/readers/image_carvers.h"
#include "engine/readers/image_extractors.h"
#include "engine/readers/legacy_rasters.h"
#include "engine/readers/library_readers.h"
#include "engine/readers/model_readers.h"
#include "engine/readers/pattern_8bpt.h"
#include "engine/readers/slide_readers.h"
#include "engine/readers/raw_pixel_readers.h"
#include "engine/readers/tool_readers.h"
#include "engine/readers/unavailable_readers.h"
#include "engine/readers/vector_readers.h"
#include "engine/readers/web_readers.h"

namespace pav {

// The static is initialised once, even when several threads arrive together, and the returned
// reference stays valid until the program ends.
const TReaderSet& built_in_readers() {
  // One line per reader unit of this build.
  static const TReaderSet set = [] {
    TReaderSet s = {
        {"bmp_raw_with_header_read", bmp_raw_with_header_read},
        {"bmp_raw_without_header_read", bmp_raw_without_header_read},
        {"dst_read_new", dst_read_new},
        {"f300_plus", f300_plus},
        {"pat_read", pat_read},
        {"rgb_read", rgb_read},
        {"scn_bio_read", scn_bio_read},
        {"spl_read", spl_read},
    };
    // A name already present wins over a later emplace, as add_slide_readers uses, so moving one
    // of these calls can change which duplicate survives.
    add_archive_readers(s);
    add_embedded_stream_readers(s);
    add_image_extractors(s);
    add_image_carvers(s);
    add_adobe_readers(s);
    add_library_readers(s);
    add_fits_readers(s);
    add_camera_raw_readers(s);
    add_slide_readers(s);
    add_tool_readers(s);
    add_codec_readers(s);
    add_unavailable_readers(s);
    add_drawing_readers(s);
    add_model_readers(s);
    add_web_readers(s);
    add_vector_readers(s);
    return s;
  }();
  return set;
}

}  // namespace pav
