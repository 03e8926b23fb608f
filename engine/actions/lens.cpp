/*
 * Corrects lens distortion by having an outside convert tool apply a Barrel polynomial whose k is
 * derived from the action's amount. The picture travels through two temporary TIFF files, and the
 * image changes only when the tool's output is loaded back, so that load decides between success
 * and failure.
 */
#include "engine/actions/lens.h"

#include <cstdio>

#include "engine/actions/action_tools.h"
#include "engine/actions/action_units.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"

namespace pav {

std::string lens_coefficient_text(int amount) {
  if (amount == 0) return {};
  // Worked out in double and kept in single precision, as the amount's scale is defined.
  const float k = amount < 0 ? static_cast<float>(-static_cast<double>(amount) * 0.3 / 100)
                             : static_cast<float>(amount * 0.045 / 100);
  // Values under 0.001 get a fourth decimal, since three would lose most of a small amount: 2
  // gives 0.0009 and the text "-0.0009", while 3 gives 0.00135 and the text "-0.001".
  char buf[32];
  // printf rounds the exact binary value, ties to even.
  std::snprintf(buf, sizeof buf, "%s%.*f", amount > 0 ? "-" : "", k < 0.001f ? 4 : 3, static_cast<double>(k));
  return buf;
}

int distort3(TPxBitmap& image, int amount, const std::string& app_path, std::string* why) {
  if (amount == 0) return 0;
  const std::string tool = action_tool(app_path, "convert.exe", false, why);
  if (tool.empty()) return 1;
  const std::string base = make_temp_name();
  const ScopedFile in(base + ".tif"), out(base + "_corr.tif");
  if (!save_for_tool(image, in)) return action_failed(why, "the picture could not be handed to the lens tool");
  run_and_wait(ToolCommand(tool)
                   .arg("tif:" + in.path())
                   .arg("-distort")
                   .arg("Barrel")
                   .arg("0 " + lens_coefficient_text(amount) + " 0 1")
                   .arg("tif:" + out.path()));
  if (!load_from_tool(image, out)) return action_failed(why, "the lens tool made no picture");
  return 0;
}

void add_lens_routines(TActionRoutineSet& set) {
  set.emplace("distort3",
              [](TActionContext& c, TActionCall& a) { return distort3(*c.image, a.i(0), c.app_path, &c.note); });
}

}  // namespace pav
