#pragma once
// Vector drawings of other programs' exchange formats: XFig drawings through fig2dev's
// PostScript, Corel exchange drawings through cmx2xhtml's SVG pages made PostScript by
// rsvg-convert, both rendered by the interpreter; the formats this system has no converter for
// fail with the reason.
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"

namespace pav {

// uniconvertor_read, sketchup_3d_read.
void add_drawing_readers(TReaderSet& set);
// The SVG pages of an XHTML document, each a standalone SVG file's text (its namespaces
// declared on its root, as the document declared them on an outer element).
std::vector<std::string> xhtml_svg_pages(const std::string& xhtml);

}  // namespace pav
