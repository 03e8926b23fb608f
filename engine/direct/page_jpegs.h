#pragma once
// PDF, PostScript, EPS and AI pages to JPEG files, one per page, through the PostScript/PDF
// interpreter. A PDF's pages are counted first, so that the wanted pages (the job's page limit
// and page list) go to the interpreter in one run and the walk always ends.
#include <string>
#include <vector>

#include "engine/writers/pav_convert.h"

namespace pav {

class TMainSettings;

// The pages (1-based) of a document of `count` pages that the job wants: every page up to
// pages_limit (when above 0), and with multipage_loading 1 only those of loading_pages.
std::vector<int> wanted_pages(int count, const TMainSettings& s);

// The interpreter's options for the JPEG pages besides the device: fonts, quality, anti-aliasing.
std::vector<std::string> page_jpeg_options(const TMainSettings& s);

// The pages as JPEG files in `pages` ({file, page - 1}); Ok when there is at least one.
TResult pdf2jpg(const std::string& source, const TMainSettings& s, TTempFiles& pages);

}  // namespace pav
