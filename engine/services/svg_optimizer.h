#pragma once
// Shrinks the SVG files of the raster-to-vector tracer: keeps the root element (size and view
// box) and the paths, rewrites each path's data in its shortest form (absolute or relative
// commands, minimal numbers, commands left out where they repeat), folds a path's translate
// into its coordinates, and joins consecutive paths of the same fill (even-odd paths keep their
// rule and stay apart).
//
// A document it cannot rewrite faithfully (curves other than C, exponents in numbers, any other
// transform) comes back unchanged.
#include <string>

namespace pav {

class TSVGOptimizer {
 public:
  explicit TSVGOptimizer(int precision = 0) : Precision(precision) {}
  int Precision;  // above 0: numbers are rounded to this many decimals first
  bool MergePaths = true;

  // The optimised document (one line, no XML declaration), or the input itself.
  std::string Optimize(const std::string& svg) const;
  // UTF-8 in (a byte-order mark is skipped), UTF-8 out without a mark. Throws on file errors.
  void OptimizeFile(const std::string& input, const std::string& output) const;

  // The data of one path rewritten, with (tx, ty) added to its absolute coordinates; false when
  // the data uses what the rewrite cannot keep.
  bool RewritePath(const std::string& d, double tx, double ty, std::string& out) const;
  std::string FormatNumber(double v) const;
};

}  // namespace pav
