#pragma once
// Actions that make pages or a new layout from one image: split into a grid of tiles (or, in the
// preview, the grid drawn), the colour channels as grey pages, and a sheet of copies.
#include <vector>

#include "engine/actions/action_table.h"

namespace pav {

// Black grid lines, one pixel wide, where split would cut. 0.
int edit_split_grid(TPxBitmap& image, int rows, int columns);
// The tiles, row by row, as new pages (the image unchanged); 1 for fewer than one row or column.
int edit_split(TPxBitmap& image, int rows, int columns, std::vector<TEditPage>& pages);
// Grey pages of the selected channels in R, G, B (C, M, Y, K) order. Without a page sink the
// image becomes the first selected channel. 1 when none is selected.
int edit_separate_rgb(TPxBitmap& image, bool red, bool green, bool blue, std::vector<TEditPage>* pages);
int edit_separate_cmyk(TPxBitmap& image, bool cyan, bool magenta, bool yellow, bool black,
                       std::vector<TEditPage>* pages);

void add_page_routines(TActionRoutineSet& set);

}  // namespace pav
