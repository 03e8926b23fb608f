#pragma once
// Formats of one picture a file (WebP stills, SVG, DXF, ...): every page of the job goes to its
// own file, as the common writer keeps them: o_file for the first page, a fresh temporary name
// with the same extension for each further one, each listed in TempFiles with its page.
#include <functional>
#include <string>

#include "engine/services/page_list.h"
#include "engine/writers/pav_convert.h"

namespace pav {

class TMainSettings;

// Writes one page to `file`; false with the reason in `why` when it cannot.
using TPageFileWriter = std::function<bool(TPavPage& page, const std::string& file, std::string* why)>;

// The pages to write, as many as the job's page limit lets through.
int pages_wanted(const TMainSettings& s, TPavPageList& list);

// Every page through `write`. A page that is not written fails the whole file with its reason
// (naming the page when there are several), so that a later page can never hide it; a page
// whose file is missing afterwards counts as not written.
TResult write_page_files(TPavConvert& c, const TPageFileWriter& write);

}  // namespace pav
