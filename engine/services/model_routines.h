#pragma once
// 3D models to STL through the outside converters (assimp, and pavmesh over OpenCASCADE for
// STEP and IGES), the STEP and X3D text tests and rewrites, and the two EMF header routines
// of the EMF-to-PDF route.
#include <string>

namespace pav {

// The level of detail (1..7, anything else the default) as the converters' arguments.
std::string model_3mf_detail(int level);
std::string model_step_tolerance(int level);

// The glTF text with every URI that is exactly `old_name` (a buffer or image beside the model)
// naming `new_name` instead.
std::string gltf_rename_uri(const std::string& text, const std::string& old_name, const std::string& new_name);

// A zero-byte output is no result: it is removed.
void drop_empty(const std::string& file);
// assimp's export of one model file into another (the format by the destination's extension).
void assimp_export(const std::string& from, const std::string& to);

// Writes the destination STL through the converter chain of the source's type. 1 only when
// the catch-all route produced nothing, else 0; callers judge by the destination, and an empty
// output is never left behind.
int model_to_stl(const std::string& source, const std::string& destination, int level);
// IFC to STEP needs IfcConvert, which has no build here: 1, nothing written.
int ifc_to_step(const std::string& ifc_file, const std::string& step_file);
// True when the file names a curved surface entity (B-spline, cylinder, cone, sphere, torus).
bool step_has_curved_surfaces(const std::string& step_file);
// In place: the STEP-to-X3D translator's name becomes "Pictavo" (a scene that names no
// generator gets a generator meta line of that name in its head), empty lines go; 0 when the
// file exists afterwards, else 1.
int x3d_set_generator(const std::string& x3d_file);
// Copies the EMF; when its left or top bound is negative both become 0. Nothing is written for
// a file shorter than its header's bounds.
void emf_fix_bounds(const std::string& source, const std::string& destination);
// The header's right and bottom bounds; 0 and 0 on any failure.
void emf_read_bounds(const std::string& emf_file, int& right, int& bottom);
// In place: the header's picture frame becomes Width x Height millimetres from its top left
// corner, and its bounds the same area in the reference device's pixels. False (the file kept)
// when it is no EMF with a reference device.
bool emf_set_frame(const std::string& emf_file, double width_mm, double height_mm);

}  // namespace pav
