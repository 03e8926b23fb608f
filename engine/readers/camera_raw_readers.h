#pragma once
// Camera raw files and .cine recordings, developed in-process by LibRaw with the options of the
// job's raw settings (dcraw's -W -o 1, then -6, -h, -a/-w, -b, -q). raw_read falls back on the
// camera's preview that exiftool finds and copies the source's tags to the result; cine_read
// makes a page of every shot. auto_levels is their level stretch.
#include "engine/readers/reader_chain.h"
#include "imagecore/codecs/camera_raw/camera_raw.h"

namespace pav {

class TMainSettings;

void add_camera_raw_readers(TReaderSet& set);

// The development the raw settings ask for (shot 0).
TPxRawDevelop raw_develop_options(const TMainSettings& s);

// Stretches the grey levels of a 1-bit or 24-bit image in place: the black point clips 1/100 of
// what the white point clips (half a percent of the pixels), and the white point is searched
// below the top levels of a dark image. Other pixel formats, and images whose white point is not
// above the black point, are left as they are.
void auto_levels(TPxBitmap& image);

}  // namespace pav
