#pragma once
// A raster file (one page, or every page of a TIFF) as a PDF with a chosen compression, paper,
// orientation, placement and JPEG quality.
//
// Compression codes: 0 none, 1 run length, 2 and 3 fax (the page made black and white first),
// 4 DCT, 5 LZW, 6 by the page's colours (grey pages of at most 4 levels fax, others DCT; on the
// image's own paper size, Flate). Paper kinds 0-15: a0 .. a6, b5, letter, legal, ledger, 11x17,
// 12 the image's own size, 13-15 17x22, 22x34, 34x44 inches. Positions: 1 top left, 2 top right,
// 3 centre, 4 bottom left, 5 bottom right, other values the writer's own placement. Orientation:
// 0 portrait, 1 landscape, other values the table's.
#include <string>

#include "imagecore/container/color.h"

namespace pav {

class TPxBitmap;

// Paper size in points of a kind (0-15; 12 has none and gives false).
bool paper_kind_points(int kind, int& width, int& height);

// 0 when this call wrote the output PDF, 1 otherwise. `resolution_used` gets the resolution of
// the first page's computations, `page_count` the number of pages written. With `upright`, JPEG
// and TIFF pages are turned by their orientation tag as they are read.
int image_to_pdf(const std::string& source, const std::string& output, int compression, int paper_kind, int jpeg_quality,
                 int resolution, bool use_file_resolution, int position, int orientation, int& resolution_used,
                 int& page_count, bool upright = false);

// Puts the image on a canvas of the paper size filled with the background, at the anchor
// 1..9 (1 top left, 5 centre, 9 bottom right); what falls outside the canvas is cut. Size unit
// 1 inches, 2 centimetres, other pixels; resolution unit 1 per centimetre, other per inch.
int place_on_paper(TPxBitmap& image, int size_unit, int resolution_unit, float paper_width, float paper_height,
                   float resolution, int anchor, TColor background);

// Each page of a TIFF or GIF (one page for other files), its alpha flattened on white, as
// folder + "page_NNNNNNNNNN.tif" (uncompressed). The page count of the source; pages after a
// failure are missing.
int split_to_tif_pages(const std::string& source, const std::string& folder);

}  // namespace pav
