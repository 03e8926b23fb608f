#pragma once
// A PNG without its image data, for outside tools that rewrite only the chunks around it.
// A tag writer copies every IDAT byte it passes (and counts them in an interpreted language),
// so a large image costs it seconds; given the stand-in it edits a few hundred bytes, and the
// image data are then put back where its chunks say.
#include <string>

namespace pav {

// Writes to `stand_in` the chunks of the PNG `png` with its IDAT run replaced by one empty IDAT.
// False (and no file) when `png` is not a well-formed PNG with one unbroken run of IDAT chunks.
bool png_write_stand_in(const std::string& png, const std::string& stand_in);

// Replaces `png` by the chunks of `stand_in` with its one empty IDAT replaced by the IDAT run of
// `png`. False, leaving `png` as it was, when `stand_in` has no such IDAT or either file is
// not a well-formed PNG.
bool png_take_back_image_data(const std::string& stand_in, const std::string& png);

}  // namespace pav
