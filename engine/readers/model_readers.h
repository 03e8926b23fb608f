#pragma once
// 3D models drawn by the 3D viewer on the job's virtual X server: one picture, or a series of
// views turning about the axes, one TIFF page each. stl_read shades the model, stp_2d_read draws
// its edges on white faces.
#include <array>
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"

namespace pav {

class TMainSettings;
class TPxBitmap;

// stl_read, stp_2d_read.
void add_model_readers(TReaderSet& set);

struct TViewAngles {
  int x = 0, y = 0, z = 0;
  bool operator==(const TViewAngles&) const = default;
};
// The views the settings ask for: the single view's angles, or for a series each axis from its
// start to its end value where its change flag is set (else at its start value), in equal steps
// rounded to the nearest degree. A series of one view stays at the start values.
std::vector<TViewAngles> model_view_angles(const TMainSettings& s);
// Where the viewer looks from for the whole model: the centre of its bounds and the distance that
// shows all of it from any side.
struct TModelFrame {
  std::array<double, 3> focal{};
  double distance = 1;
};
struct TViewCamera {
  std::array<double, 3> position{}, focal{}, up{};
};
// The camera that shows the model turned by the angles (degrees) about its x, then y, then z axis,
// as a camera on +z with +y up would see it unturned.
TViewCamera view_camera(const TViewAngles& a, const TModelFrame& f);
// A line drawing from two pictures of one white model, without and with its edges drawn: white
// where they agree, dark where the edges changed it. Both 24-bit of one size; `out` 8-bit grey.
bool edge_drawing(TPxBitmap& plain, TPxBitmap& edged, TPxBitmap& out);
// Why an STL file cannot be a mesh (empty, or a binary facet count its size does not hold);
// empty when it may be one.
std::string stl_problem(const std::string& file);
// The most views one series may have.
inline constexpr int kMaxModelViews = 720;

}  // namespace pav
