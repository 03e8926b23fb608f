#pragma once
// Second-stage writers: a destination the job writes through a multi-page TIFF first
// (settings.dest_png_psd_webp) is made from that TIFF by the writer of its key. The keys are the
// format catalogue's (formats/format_catalog.h); a test holds the two lists equal, and the job
// redirects a destination through TIFF only when the writer of its key is here.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pav {

class TPThread;
class TMainSettings;

// (worker, the TIFF, the output to make) -> 0 when the output was written.
using TSecondStageFn = std::function<int(TPThread& w, const std::string& tif, const std::string& out)>;
using TSecondStageSet = std::map<std::string, TSecondStageFn, std::less<>>;
const TSecondStageSet& second_stage_writers();

// The writer that makes an output of extension `ext` (".png", lower case) under the job's
// settings: "montage", "ico_all", "swf", "pdf", "pcl", "apng", "png_optimized" or "pages".
std::string second_stage_key(const TMainSettings& s, std::string_view ext);

// Why the key's writer cannot make `format` output ("ICO output is not available: ..."); empty
// when it can.
std::string second_stage_unavailable(std::string_view key, std::string_view format);

}  // namespace pav
