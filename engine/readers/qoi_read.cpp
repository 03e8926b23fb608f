/*
 * Decodes the source whole, then leaves storing the page and judging the outcome to the shared
 * output helpers.
 */
#include "engine/readers/qoi_read.h"

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/codecs/qoi/qoi.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"

namespace pav {

int qoi_read(TPavRead& r, int) {
  TPxBitmap image;
  TImageIO io(&image);
  io.LoadFromFileFormat(r.s_file, iofQOI);
  if (io.Aborting() || image.IsEmpty()) {
    // The fixed text stands in when the image came out empty without a reason from the codec.
    r.error_text = io.ErrorText().empty() ? "the QOI file could not be read" : io.ErrorText();
    return 1;
  }
  write_intermediate_page(r, image, &io.Params(), 0);
  return intermediate_result(r, "the QOI image could not be written");
}

}  // namespace pav
