// Multi-size icons: the raster converter scales the page's PNG to every chosen size.
#include <filesystem>
#include <system_error>

#include "engine/services/failure_reason.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/pav_convert.h"
#include "engine/writers/raster_converter.h"
#include "settings/main_settings.h"

namespace pav {

std::string icon_size_list(const TMainSettings& s) {
  const std::pair<bool, const char*> sizes[] = {{s.ico_256p, "256"}, {s.ico_128p, "128"}, {s.ico_64p, "64"},
                                                {s.ico_48p, "48"},   {s.ico_32p, "32"},   {s.ico_24p, "24"},
                                                {s.ico_16p, "16"}};
  std::string list;
  for (const auto& [on, n] : sizes)
    if (on) list += (list.empty() ? "=" : ",") + std::string(n);
  return list;
}

int TPavConvert::ico_write_new(const std::string& _source, const std::string& _output) {
  const TMainSettings& s = *pSettings;
  std::vector<std::string> after;
  if (s.ico_create_multi_size) after = {"-define", "icon:auto-resize" + icon_size_list(s)};
  try {
    if (!run_magick(_source, _output, {}, after)) error_text = "the raster converter made no icon";
  } catch (...) {
    error_text = current_failure_reason("the raster converter");
  }
  std::error_code ec;
  return std::filesystem::is_regular_file(o_file, ec) ? 0 : 1;
}

}  // namespace pav
