#pragma once
// 3D models drawn by the 3D viewer on the job's virtual X server: one picture, or a series of
// views turning about the axes, one TIFF page each. stl_read shades the model, stp_2d_read draws
// its edges on white faces.
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"

namespace pav {

class TMainSettings;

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
// Why an STL file cannot be a mesh (empty, or a binary facet count its size does not hold);
// empty when it may be one.
std::string stl_problem(const std::string& file);
// The most views one series may have.
inline constexpr int kMaxModelViews = 720;

}  // namespace pav
