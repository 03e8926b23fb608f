// Gerber output from traced rings: the reader of the tracer's GeoJSON lines and the nesting of
// the rings it finds, which decide every region the writer emits.
#include <string>
#include <vector>

#include "engine/services/gerber_geometry.h"
#include "fuzz/fuzz_entry.h"

PAV_FUZZ_TARGET(gerber) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < Size; ++i) {
    const char c = static_cast<char>(Data[i]);
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(std::move(line));
  std::vector<pav::MyPolygon> rings = pav::gerber_read_rings(lines);
  pav::gerber_write_rings(rings, 100.0f);
  return 0;
}
