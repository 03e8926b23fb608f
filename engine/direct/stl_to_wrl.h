#pragma once
// Stereolithography meshes (binary or ASCII STL) as VRML 2.0 worlds of one indexed face set.
#include <string>
#include <vector>

#include "platform/outcome.h"
#include "platform/stl_mesh.h"

namespace pav {

using platform::detect_stl_format;
using platform::read_stl;
using platform::sfASCII;
using platform::sfBinary;
using platform::sfUnknown;
using platform::TSTLFormat;
using platform::TTriangle;
using platform::TVertex;

// An STL an outside tool may read: a binary file whose stored count matches its size (84 +
// 50 * count, in 64 bits), or a text file that starts with "solid". Otherwise false with why.
bool stl_counts_checked(const std::string& path, std::string& why);
// The VRML text of the triangles (every vertex its own point and normal), lines without ends.
std::vector<std::string> wrl_lines(const std::vector<TTriangle>& t, const std::string& source_name);

class TSTLtoWRLConverter {
 public:
  void SetInputFile(const std::string& f) {
    FInputFileName = f;
    FFormat = sfUnknown;
  }
  // Empty: the input's name with ".wrl".
  void SetOutputFile(const std::string& f);
  // The name the comment line gives the source (the input may be a temporary copy); empty:
  // the input's own.
  void SetSourceName(const std::string& f) { FSourceName = f; }
  bool Convert();     // reads the input; throws on file errors
  bool SaveToFile();  // false with no triangles or when writing failed
  int GetTriangleCount() const { return int(FTriangles.size()); }
  TSTLFormat GetInputFormat();

 private:
  std::vector<TTriangle> FTriangles;
  std::string FInputFileName, FOutputFileName, FSourceName;
  TSTLFormat FFormat = sfUnknown;
};

// Source to WRL, the comment line naming `source_name` (empty: the source); Ok when the output
// exists. A failure gives no reason of its own: a fault in the source is raised with its reason.
TResult convert_stl_to_wrl(const std::string& source, const std::string& output, const std::string& source_name = {});

}  // namespace pav
