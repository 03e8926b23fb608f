#pragma once
// Camera, astronomy, HDR and other one-step raster routes: DICOM and FITS through ImageMagick
// with named coders, camera RAW to FITS through the RAW decoder, the JPEG inside a Canon CR3,
// OpenEXR and Radiance HDR to PNG or TIFF, AVIF to JPEG XR, and SVG to PNG drawn by librsvg.
// Each is Ok when the output exists, else fails saying why, with no output left.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TMainSettings;

// DICOM to FITS or FITS to TIFF, by the source's and the output's extensions.
TResult i_magick(const std::string& source, const std::string& output);
TResult raw2fits(const std::string& source, const std::string& output);
// The first "mdat" box holding a JPEG (FF D8) that decodes to more than one pixel a side.
TResult cr3_to_jpg(const std::string& source, const std::string& output, const TMainSettings& s);
TResult convert_exr(const std::string& source, const std::string& output);
TResult avif2jxr(const std::string& source, const std::string& output);
// The drawing as a PNG at `dpi`, on white or transparent; librsvg runs in an engine process of its own.
TResult svg_to_png(const std::string& source, const std::string& output, double dpi, bool on_white);
// At vector_zoom x 4 dots per inch (400 at zoom 100), librsvg's 96 pixels to the inch at 100 %.
TResult svg2png(const std::string& source, const std::string& output, const TMainSettings& s);

}  // namespace pav
