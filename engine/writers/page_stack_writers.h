#pragma once
// Destination files made from a stack of pages, the multi-page TIFF (or the one picture) that a
// job converts to first when the destination cannot be written a page at a time: a
// montage of every page, one icon holding every page, an animated PNG, and the page-wise PNG
// (optimised by pngquant) and PSD writer. Each returns true when `out` was written; otherwise
// `out` is gone and `why` says what failed. Load and save failures raise with their reason.
#include <string>

namespace pav {

class TMainSettings;

// Every page in one picture, top to bottom (`merge_to_one` 1) or side by side (2), on white,
// saved with the job's options of the destination format.
bool stack_to_montage(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why);
// Every page as an image of one icon (each page's entries as the job's icon options give them).
bool stack_to_icon(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why);
// Every page a frame of an animated PNG: the first page sets the canvas, later pages of another
// size are centred on it, on the colour of their bottom-left pixel; each frame shown
// `png_delay` hundredths of a second.
bool stack_to_apng(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why);
// Every page saved to `out` in order, the last one staying (PNG and PSD); with `png_optimized`
// the PNG is reduced to a palette by pngquant.
bool stack_to_pages(const TMainSettings& s, const std::string& source, const std::string& out, std::string& why);

}  // namespace pav
