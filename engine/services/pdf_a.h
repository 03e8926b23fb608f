#pragma once
// PDF/A output through the PostScript/PDF interpreter's PDF/A mode (PDF/A-2b): the
// interpreter's own PDF/A definition file, made to name an sRGB profile as the output intent.
// The definition file and the profile are taken from utl/ next to the programs, else from where
// Debian's Ghostscript packages put them.
#include <string>

namespace pav {

// The PDF/A part written (PDF/A-2, conformance B).
inline constexpr int kPdfAPart = 2;

// Empty when `output` was written as a PDF/A file (its XMP packet claims the part), else the
// reason. `output` is never left behind after a failure.
std::string make_pdf_a(const std::string& source, const std::string& output);

// The definition file's text made to name `profile` as the output intent, without its sample
// document information; empty when the text is not the interpreter's definition file (no
// profile line to fill in).
std::string pdf_a_definition(const std::string& template_text, const std::string& profile);

}  // namespace pav
