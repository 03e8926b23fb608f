// The library keeps its symbols to itself, so a codec module loaded beside it could not reach
// the code of ours it needs: the codecs over the large libraries are linked in instead.
#include "platform/library_modules.h"

extern "C" const void* pav_avif_table();
extern "C" const void* pav_heif_table();
extern "C" const void* pav_fits_table();
extern "C" const void* pav_slide_table();

namespace {

const bool g_linked_in = [] {
  pav::platform::add_builtin_module("pav_avif", &pav_avif_table);
  pav::platform::add_builtin_module("pav_heif", &pav_heif_table);
  pav::platform::add_builtin_module("pav_fits", &pav_fits_table);
  pav::platform::add_builtin_module("pav_slide", &pav_slide_table);
  return true;
}();

}  // namespace
