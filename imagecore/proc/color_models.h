#pragma once
// The integer HSV model lives with the other colour models.
#include "imagecore/proc/colour_models.h"
