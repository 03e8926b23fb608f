/*
 * Decides which tips fit the coming conversion. plan_tips first normalises the output extension
 * and works out whether it is a raster format, then tests seven independent rules in order. Each
 * rule that holds adds its number and its layout at the same index, so the two lists stay
 * parallel.
 */
#include "gui/logic/tips_rules.h"

#include <cctype>

#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "gui/logic/ext_set.h"

namespace pav::gui {

namespace {

using formats::set_list;
using S = formats::TFormatSet;

std::string trimmed_lower(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

TipsPlan plan_tips(const TMainSettings& s, std::string_view list, int action_tabs) {
  const std::string d = trimmed_lower(s.dest_ext);
  // A ";" means the setting holds several extensions, which never counts as a raster output.
  const bool raster = !d.empty() && d.find(';') == std::string::npos && formats::is_raster_output(d);
  TipsPlan plan;
  auto add = [&](int rule, const char* layout, bool warning) {
    plan.rules.push_back(rule);
    plan.layouts.emplace_back(layout);
    // Once a rule has raised the warning, later rules cannot clear it.
    plan.warning = plan.warning || warning;
  };
  if (s.delete_after_conversion) add(1, "FlowLayout4", true);
  if (s.adobe_res > 1000 && (in2(list, set_list(S::PageDescriptions)) || in1(list, "svg")) && raster) add(2, "FlowLayout5", true);
  if (action_tabs > 0 && in2(list, set_list(S::ActionDrawings)) && !raster) add(3, "FlowLayout6", true);
  // A source may hold several pages if it is a video, a known multipage type, or a psd whose
  // layers are to be loaded.
  const bool multipage_source = any_in(list, [](std::string_view e) { return formats::in_family(e, formats::TFamily::Video); }) || in2(list, set_list(S::MultipageSources)) ||
                                (in1(list, "psd") && s.psd_load_layers);
  const bool multipage_output = in1(set_list(S::MultipageOutputs), d) || (d == "png" && s.png_animated);
  if (s.multipage_option == 1 && multipage_source && multipage_output) add(4, "FlowLayout1", false);
  if (in2(list, set_list(S::ImportedModels)) && !in1(list, "shp")) add(5, "FlowLayout8", false);
  if (s.v2r_improve && raster) {
    // One listed file is enough, provided its group is named in v2r_formats; extensions without a
    // group are passed over.
    const bool any = any_in(list, [&](std::string_view e) {
      const std::string_view group = formats::vector_to_raster_group(e);
      return !group.empty() && in1(s.v2r_formats, group);
    });
    if (any) {
      add(6, "FlowLayout2", false);
      plan.v2r_size = std::to_string(s.v2r_width) + "x" + std::to_string(s.v2r_height);
    }
  }
  if (in2(list, set_list(S::TraceTipSources)) && !raster && !in1(set_list(S::ModelOutputs), d)) {
    add(7, "FlowLayout3", false);
    // Values outside 1..3 become 0, so a bad setting cannot pick a method that does not exist.
    plan.ras2vec_method = s.ras2vec_option >= 1 && s.ras2vec_option <= 3 ? s.ras2vec_option : 0;
  }
  return plan;
}

}  // namespace pav::gui
