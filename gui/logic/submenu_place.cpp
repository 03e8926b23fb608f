#include "gui/logic/submenu_place.h"

#include <cmath>

namespace pav::gui {

PlacePoint submenu_place(const SubmenuPlaceInput& in) {
  const double k = in.scale > 0 ? in.scale : 1.0;
  PlacePoint p{in.item.right() + 3, in.item.y};
  if ((in.popup.w + 3 + in.sub_width) * k + in.popup.x > in.work_area.right())
    p.x = in.item.x - in.sub_width - 1;
  if ((in.sub_height + p.y) * k + in.popup.y > in.work_area.bottom())
    p.y = static_cast<int>(std::lround(in.work_area.bottom() / k - in.popup.y / k)) - in.sub_height - 1;
  return p;
}

}  // namespace pav::gui
