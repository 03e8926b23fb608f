// The routine set of the direct converter: one line per routine this build holds. Units that
// bring more routines add their lines here.
#include "engine/direct/pav_direct.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/direct/psd_to_svg.h"
#include "engine/direct/stl_to_wrl.h"

namespace pav {

const TDirectRoutines& direct_routines() {
  static const TDirectRoutines set = {
      {"convert_plt2svg", [](TPavDirect& d, const std::string& s, const std::string& o,
                             int) { return convert_plt2svg(s, o, *d.pSettings); }},
      {"convert_psd2svg", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         return convert_psd2svg(s, o);
       }},
      {"convert_stl_to_wrl", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         return convert_stl_to_wrl(s, o);
       }},
  };
  return set;
}

}  // namespace pav
