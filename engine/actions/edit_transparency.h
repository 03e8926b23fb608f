#pragma once
// Flattening transparency onto a background colour (keyword "transparency"; the runner puts it
// first for sources with an alpha channel).
#include "engine/actions/action_table.h"

namespace pav {

// The colour channels are blended onto R + 256*G + 65536*B by their alpha, in 24-bit colour;
// the alpha channel itself stays as it was. An image without alpha is left alone. 0.
int edit_transparency(TPxBitmap& image, int red, int green, int blue);

// The table's routine: red; green; blue.
int edit_transparency_action(TActionContext& ctx, TActionCall& call);

}  // namespace pav
