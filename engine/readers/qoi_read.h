#pragma once
// Reader of QOI sources: decoded by the image core's QOI codec into an image with alpha and
// written to the intermediate file.
namespace pav {

class TPavRead;

// 0 when r.o_file was written, else 1 with the codec's reason in r.error_text.
int qoi_read(TPavRead& r, int unused);

}  // namespace pav
