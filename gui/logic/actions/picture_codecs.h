#pragma once
// Image watermark, background change, static background and image replace: the dialogs that name
// other picture files. File names are written as typed (";" escaped) and read with the last ")"
// closing the line, so a name like "x (1)/logo).png" stays whole.
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kPositionRange{0, 100000};
inline constexpr IntRange kOpacityRange{0, 100};
inline constexpr IntRange kWatermarkScale{10, 300};
// The name written for a picture left blank: the engine then reports a missing file.
inline constexpr std::string_view kBlankPictureName = "nonmame.jpg";

// A scale from 97 to 103 snaps to 100.
int snapped_scale(int v);

struct ImageWatermarkModel {
  std::string file;
  int x = 50, y = 50;
  int position = 0;  // 0 percents, 1 pixels
  int opacity = 100;
  int scale = 100;
  std::string angle = "0";
  bool transparent = false;
  Rgb color{255, 255, 255};
  int tolerance = 5;
};
std::string encode(const ImageWatermarkModel& m, char separator);
bool decode(std::string_view line, ImageWatermarkModel& m);

struct BackgroundChangeModel {
  std::string file;  // written as it stands, also empty
  bool stretch = false;
  Rgb color{255, 255, 255};
  int tolerance = 10;
};
std::string encode(const BackgroundChangeModel& m, char separator);
bool decode(std::string_view line, BackgroundChangeModel& m);

struct StaticBackgroundModel {
  std::string file;
  int x = 50, y = 50;
  int position = 0;
  int opacity = 100;
  bool transparent = false;
  Rgb color{255, 255, 255};
  int tolerance = 5;
};
std::string encode(const StaticBackgroundModel& m, char separator);
bool decode(std::string_view line, StaticBackgroundModel& m);

struct ImageReplaceModel {
  std::string find, replacement;
};
std::string encode(const ImageReplaceModel& m, char separator);
bool decode(std::string_view line, ImageReplaceModel& m);

}  // namespace pav::gui
