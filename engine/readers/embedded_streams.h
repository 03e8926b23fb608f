#pragma once
// Readers of files that wrap one ordinary picture stream (BMP, JPEG, PNG) in a container of their
// own or behind a damaged header: the stream is found in the mapped file, decoded from memory and
// saved as the intermediate file. Camera previews (.cr3, .pen) get their tags back by exiftool.
#include "engine/readers/reader_chain.h"

namespace pav {

// Adds cbm_read, new_upi_read, cr3_read, pentax_read, new_dat_read, car_read and new_ppp_read.
void add_embedded_stream_readers(TReaderSet& set);

}  // namespace pav
