#pragma once
// Lens-distortion correction by the outside image tool's radial polynomial 0 r^3 + k r^2 + 0 r + 1,
// the coefficient k from the action's amount.
#include <string>

#include "engine/actions/action_table.h"

namespace pav {

// The coefficient text of an amount: "0.300" for -100, "-0.0004" for 1; empty for 0.
std::string lens_coefficient_text(int amount);
// Corrects barrel (amount < 0) or pincushion (amount > 0) distortion. 0 does nothing; 1 when the
// tool is missing or made nothing, the image unchanged.
int distort3(TPxBitmap& image, int amount, const std::string& app_path, std::string* why = nullptr);

void add_lens_routines(TActionRoutineSet& set);

}  // namespace pav
