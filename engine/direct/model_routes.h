#pragma once
// The 3D routes of the direct converter: models between STL, STEP, IGES, 3MF, OBJ, FBX, 3DS,
// glTF/GLB, VRML and X3D (also as an HTML page), STEP assemblies split into one file per
// shape, 2D drawings extruded into models, and 3D models drawn as 2D drawings (a projected
// view, or the flat triangle mesh as DXF). The outside programs are assimp, admesh and our
// OpenCASCADE program pavmesh; every STL is checked against its size before one reads it.
//
// All take (converter, source, output) and are done when the output exists (convert_3d_vec and
// convert_stp2stl_shapes: or TempFiles holds the shapes), else fail with the reason.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

TResult convert_3d_stl(TPavDirect& d, const std::string& source, const std::string& output);
TResult convert_3d_igs(TPavDirect& d, const std::string& source, const std::string& output);
TResult convert_3d_x3d(TPavDirect& d, const std::string& source, const std::string& output);
// The shapes as output + "_" + n + (".stl" for an STL output, else ".stp"), n from 1, listed in
// TempFiles with pages from 0. Fails when no shape file was written.
TResult convert_stp2stl_shapes(TPavDirect& d, const std::string& source, const std::string& output);
TResult dxf_to_3d(TPavDirect& d, const std::string& source, const std::string& output);
TResult convert_3d_vec(TPavDirect& d, const std::string& source, const std::string& output);
// The flat triangle mesh of an STL as DXF 3DFACEs.
TResult convert_stl2dxf(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
