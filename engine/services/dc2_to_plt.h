#pragma once
// DC2 cutter files (text records of polylines and segments) as HPGL command files.
#include <string>
#include <vector>

namespace pav {

struct TPoint2D {
  double X = 0, Y = 0;
};

class TDC2ToPLTConverter {
 public:
  double ScaleFactor = 40.0;  // plotter units per DC2 unit
  // Reads InputFile (byte-order mark detected, CP1252 without one) and writes the HPGL commands
  // to OutputFile, one per line. Throws when a file cannot be read or written.
  void ConvertDC2ToHPGL(const std::string& InputFile, const std::string& OutputFile);
  // The same on lines in memory.
  std::vector<std::string> Convert(const std::vector<std::string>& lines) const;
};

// A DC2 drawing as a PLT file at scale 5; 0 when written, 1 on any error.
int dc2_to_plt(const std::string& source, const std::string& target);

}  // namespace pav
