#pragma once
// TLogSettings: the log window's saved layout, section "Log" of settings2.cfg.
#include <filesystem>
#include <string>

namespace pav::runner {

struct TLogSettings {
  int Left = 0, Top = 0, Width = 688, Height = 468;
  int W1 = 315, W2 = 126, W3 = 86, W4 = 129;
  std::string lang_file = "english";

  // Size and columns by default; centred on the main window's rectangle when _x and _y are above 0.
  void SetDefault(int _x, int _y, int _w, int _h);
  // Reads section "Log" over the current values and Language of "Main"; a column width of 0
  // resets all four.
  void read_ini_settings(const std::filesystem::path& _filename);
  // Writes the window rectangle and the column widths to section "Log"; false when it cannot.
  bool write_ini_settings(const std::filesystem::path& _filename) const;
};

}  // namespace pav::runner
