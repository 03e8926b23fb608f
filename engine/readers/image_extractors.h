#pragma once
// Readers that take one picture out of a file holding several: a JFIF stream of a .psp or .mix
// file, the first bitmap of a .psf file that loads, the largest real picture of a .vsi slide,
// and every layer of a PSD file as a page.
#include "engine/readers/reader_chain.h"

namespace pav {

// Adds psp_read, mix_read, psf_read, vsi_read and psd_read.
void add_image_extractors(TReaderSet& set);

}  // namespace pav
