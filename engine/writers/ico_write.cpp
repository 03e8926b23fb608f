// The sizes of a multi-size icon as the settings choose them.
#include "engine/writers/pav_convert.h"
#include "settings/main_settings.h"

namespace pav {

std::vector<int> icon_sizes(const TMainSettings& s) {
  const std::pair<bool, int> chosen[] = {{s.ico_256p, 256}, {s.ico_128p, 128}, {s.ico_64p, 64}, {s.ico_48p, 48},
                                         {s.ico_32p, 32},   {s.ico_24p, 24},   {s.ico_16p, 16}};
  std::vector<int> sizes;
  for (const auto& [on, n] : chosen)
    if (on) sizes.push_back(n);
  // Nothing chosen: the common set of icon sizes.
  if (sizes.empty()) sizes = {256, 192, 128, 96, 64, 48, 40, 32, 24, 16};
  return sizes;
}

}  // namespace pav
