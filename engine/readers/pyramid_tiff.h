#pragma once
// Tiled pyramid TIFFs (the .tjp converter's output): page 0 is the smallest level as one tile,
// the later pages the tiles of each larger level, row after row, every level 2 x the previous
// size - 1 wide and high, tiles at most 256 x 256.
#include <string>

namespace pav {

// Replaces the pyramid `tif_file` by its largest completely assembled level. A file of 3 pages or
// fewer, or one whose first level does not complete, stays as it was; a level too large for the
// image size gate ends the rebuild with the level before it. The result means nothing.
int tjp_tif2tif(const std::string& tif_file);

}  // namespace pav
