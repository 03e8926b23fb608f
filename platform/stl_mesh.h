#pragma once
// Stereolithography meshes (binary or ASCII STL) read into triangles. Self-contained (the
// standard library only): the engine and the model tool read STL files with this one reader.
#include <string>
#include <vector>

namespace pav::platform {

struct TVertex {
  float X = 0, Y = 0, Z = 0;
};
struct TTriangle {
  TVertex Normal, V1, V2, V3;
};
enum TSTLFormat { sfUnknown, sfBinary, sfASCII };

// Binary when the file is 84 + 50 * (its stored count) bytes long and its header either lacks
// "solid" or holds a control byte other than CR and LF; ASCII otherwise.
TSTLFormat detect_stl_format(const std::string& path);
// The triangles of the file. ASCII text is read line by line, whatever blank lines or layout
// the writer put between its keywords; an ASCII facet without its three vertices ends the list
// there, and the facets read get normals computed from their vertices. A binary file's count was
// matched with its size, so it never asks for more than the file holds. Throws when the file
// cannot be read.
std::vector<TTriangle> read_stl(const std::string& path, TSTLFormat* format = nullptr);

}  // namespace pav::platform
