#pragma once
// Actions that hand the picture to an outside program (automatic contrast, upscaling, drawn
// shapes) and the search-and-replace of a picture inside the image. Tools are
// looked up in the utl folder of `app_path` (the running program's folder), then on the PATH;
// the image goes out and comes back through temporary files that never outlive the call.
#include <string>
#include <vector>

#include "engine/actions/action_table.h"

namespace pav {

// Stretches the levels with the tool; 1 naming the program when it is missing or made nothing.
int edit_auto_contrast(TPxBitmap& image, const std::string& app_path, std::string* why = nullptr);
// Doubles (factor 2) or quadruples (4, two passes) with the upscaler in utl; model 1 picks the
// art model for pictures that compress well, 3 art, others photo. Without the tool the picture
// is resampled linearly. 1 when the result would pass the size gate.
int edit_upscale(TPxBitmap& image, int factor, int model, const std::string& app_path, std::string* why = nullptr);

struct TShape {
  int kind = 0;  // 0 point, 1 line, 2 rectangle, 3 ellipse
  int x = 0, y = 0, width = 0, height = 0;
  bool circle = false;
  int stroke = 0, pen = 1;  // colours R + 256 G + 65536 B
  bool antialias = true, filled = false;
  int fill = 0xFFFFFF;
};
// The draw arguments of a shape after its sizes are divided by the scale ratio.
std::vector<std::string> shape_draw_args(const TShape& shape);
// Draws the shape with the tool (a point of pen width 1 is set directly).
int edit_draw_shape(TPxBitmap& image, const TShape& shape, const std::string& app_path, std::string* why = nullptr);

// Finds the first exact occurrence (rows top-down, then columns) of the picture in `find` and
// lays the picture in `replacement` over it. Not found: unchanged, done. 1 when a file is missing.
int edit_image_replace(TPxBitmap& image, const std::string& find, const std::string& replacement,
                       std::string* why = nullptr);
// The first position (x, y) of `needle` in `hay` (both px24RGB); false when it does not occur.
bool find_picture(TPxBitmap& hay, TPxBitmap& needle, int& x, int& y);

void add_tool_action_routines(TActionRoutineSet& set);

}  // namespace pav
