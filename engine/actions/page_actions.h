#pragma once
// Actions that make pages or a new layout from one image: split into a grid of tiles (or, in the
// preview, the grid drawn), the colour channels as grey pages, and a sheet of copies.
#include <string>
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

// The image repeated in rows x columns on a 24-bit sheet of the given size (size unit 0 pixels,
// 1 inches, 2 centimetres; resolution unit 1 per centimetre; -1 resolution = 300), each copy
// fitted into its cell when `fit`. 1 with the reason in `why` for no cells or an unmakeable sheet.
int edit_clone(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height, float resolution,
               int rows, int columns, TColor colour, bool fit, std::string* why = nullptr);

void add_page_routines(TActionRoutineSet& set);

}  // namespace pav
