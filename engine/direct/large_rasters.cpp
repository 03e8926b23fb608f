#include "engine/direct/large_rasters.h"

#include <cstdio>

#include "engine/direct/modules/vips_module.h"
#include "platform/library_modules.h"

namespace pav {

namespace {
const TVipsModule& vips() { return platform::module_api<TVipsModule>(kVipsModule); }
}  // namespace

int convert_svs(const std::string& source, const std::string& output, int level, const TMainSettings& s,
                std::string& why) {
  return vips().svs(source, output, level, s, why);
}
int convert_scn(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  return vips().scn(source, output, s, why);
}
int convert_jp2(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  return vips().jp2(source, output, s, why);
}
int convert_vsi(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  return vips().vsi(source, output, s, why);
}
int convert_psb(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  return vips().psb(source, output, s, why);
}
std::string vsi_tile_file(const std::string& vsi) { return vips().tile_file(vsi); }
int large_raster_child(const std::vector<std::string>& args) {
  std::string why;
  const TVipsModule* m = platform::find_module<TVipsModule>(kVipsModule, &why);
  if (m) return m->child(args);
  std::fputs(why.c_str(), stdout);
  return 1;
}

}  // namespace pav
