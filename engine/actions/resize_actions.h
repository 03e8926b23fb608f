#pragma once
// Actions that change the pixel size of the working image: resize (pixels or per cent), resize2
// (sizes in a unit at a resolution) and jpeg_resize (shrink until a JPEG of it comes out at about
// a given size). Each returns 0, or 1 with the reason in `why` (the image unchanged).
#include <string>
#include <string_view>

#include "engine/actions/action_table.h"

namespace pav {

// The target of a W x H image by mode: 1 the width follows the height, 2 the height follows the
// width, 3 both fit inside the box; any other mode the box itself. Ratios in single precision,
// recomputed sides rounded half to even. Also the rule of the thumbnails' target size.
void resize_target_size(int W, int H, int mode, float& width, float& height);

// Quality 0 Lanczos 3, 1 fast linear, 2 nearest neighbour; another quality changes nothing.
// full_width x full_height (when not 0) is the size the image stands for, decoded smaller for
// this line: the target is sized by it as if the image had it.
int edit_resize(TPxBitmap& image, int width, int height, int size_unit, int mode, bool no_enlarge, int quality,
                std::string* why = nullptr, int full_width = 0, int full_height = 0);
// Size unit 1 inches, 2 centimetres, 3 per cent, else pixels; resolution -1 is 300, resolution
// unit 1 per centimetre. Sizes other than per cent are divided by the scale ratio. On return
// width and height hold the target in pixels.
int edit_resize2(TPxBitmap& image, float& width, float& height, float resolution, int size_unit,
                 int resolution_unit, int mode, bool no_enlarge, int quality, std::string* why = nullptr,
                 int full_width = 0, int full_height = 0);
// The size a resize or resize2 line resamples a W x H image to, and its quality code; false for
// any other line, a line that leaves the image as it is, or a quality that resamples nothing.
bool resize_line_target(std::string_view line, int W, int H, int& width, int& height, int& quality);
// A half-size trial JPEG at `jpeg_quality` gives the scale at which the file would be about
// `kilobytes`; the image shrinks to it (fast linear) unless that is 100 % or more.
int edit_jpeg_resize(TPxBitmap& image, int kilobytes, int jpeg_quality, std::string* why = nullptr);

void add_resize_routines(TActionRoutineSet& set);

}  // namespace pav
