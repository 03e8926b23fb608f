#pragma once
// The real type of a source and the working file the readers get. Sources often carry an
// extension that does not say what they are (a JPEG named ".tmp", a PDF saved as ".dcm"):
// real_source_type looks at the first 256 bytes and the own extension, and prepare_source_file
// hands on a temporary copy under the right extension when the two differ. The source itself is
// never changed, moved or deleted; every file made here has a make_temp_name name ("qvp...").
#include <string>

namespace pav {

// The type as an extension with its dot, lower-cased (".jpg"); ".pat_cad", ".newmesh" and
// ".ldraw" are the engine's own names for CAD hatch patterns, mesh models and LDraw models.
// ".html" for a web address; empty for a name that is neither a web address nor an existing
// file. Never throws: read failures give the own extension. `lead`, when given, holds the file's
// first bytes (up to 256) as the caller read them already.
std::string real_source_type(const std::string& file, const std::string* lead = nullptr);

// The working file for a source: the source itself, or a temporary copy (right extension, a PDF
// cut out of a medical-image file, the image a VIC link names, a writable copy of a read-only
// source). `dest_ext` is "." + the lower-case destination extension. Throws when the working
// file handed on does not exist (a copy that failed); a missing source comes back unchanged.
std::string prepare_source_file(const std::string& source, const std::string& dest_ext,
                                const std::string* lead = nullptr);

// True for a ".dgn" path holding a character outside "-", ".", "0"-"9", ":", "A"-"Z", "/", "_",
// "a"-"z" (and for an empty path).
bool dgn_path_needs_copy(const std::string& path);
// The path a VIC link file stores (drive letter through a three-character extension), or empty.
std::string vic_link_target(const std::string& path);
// The own extension is one of the pattern renderer's raster outputs.
bool is_raster_output_ext(const std::string& file_or_ext);

}  // namespace pav
