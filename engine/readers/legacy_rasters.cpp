#include "engine/readers/legacy_rasters.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/readers/codec_readers.h"
#include "engine/readers/pattern_8bpt.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/pyramid_tiff.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace {

using K = TLegacyDecoder;

// CALS raster under its several names: our own decoder, not ImageMagick's, which makes a whole
// page of a file whose coded data end early.
constexpr std::string_view kOwnCals = ";cal;cals;cg4;gp4;";

TResult run_decoder(TPavRead& r, const TLegacyRow& row) {
  const std::string out = make_temp_name() + (row.decoder == K::Netpbm ? ".ppm" : ".tif");
  const ScopedFile guard(out);
  switch (row.decoder) {
    case K::Magick: {
      ToolCommand cmd("convert.exe", {std::string(row.name) + ":" + r.s_file});
      // Cineon scans hold printing densities: ImageMagick reads them into its log colour space and
      // writes them to TIFF as they stand, washed out, unless asked for sRGB.
      if (std::string_view(row.name) == "CIN") cmd.arg("-colorspace").arg("sRGB");
      return run_and_take(r, cmd.arg("TIFF:" + out), out, "ImageMagick");
    }
    case K::Gm:
      return run_and_take(
          r, ToolCommand("gm.exe", {"convert", std::string(row.name) + ":" + r.s_file, "TIFF:" + out}), out,
          "GraphicsMagick");
    case K::Netpbm:
      return run_and_take(r, ToolCommand(std::string(row.name) + ".exe", {r.s_file}).to(out), out, row.name);
  }
  return TResult::fail({});
}

}  // namespace


TResult f300_plus(TPavRead& r, int arg) {
  const std::string key = extension_key(r.s_file);
  if (key == ";pat;" || key == ";pat_cad;") {
    if (r.take(new_pat_read(r, arg)).ok()) return {};
  }
  // A ".ppp" project: the picture behind its "lsdf" header, else the images of its archive.
  if (key == ";ppp;") {
    const TReaderSet& set = r.reader_set();
    for (const char* name : {"new_ppp_read", "new_new_ppp_read"}) {
      const auto it = set.find(name);
      if (it == set.end()) continue;
      try {
        if (r.take(it->second(r, 0)).ok()) return {};
      } catch (...) {
        r.error_text = current_failure_reason();
      }
    }
  }
  if (key_in_list(key, std::string(kOwnCals)) && r.take(cals_read(r)).ok()) return {};
  const std::string ext = key.size() > 2 ? key.substr(1, key.size() - 2) : std::string();
  // The image hub where it has the format (a ".dcm" its DICOM reader refused goes on to the next).
  if (const int id = hub_format_of_ext(ext); id != 0 && hub_reads(id) && r.hub_load(id).ok()) return {};
  const TLegacyRow* row = legacy_decoder_of(ext);
  if (!row) return TResult::fail(r.error_text.empty() ? "no decoder of this system reads \"." + ext + "\" files" : r.error_text);
  return run_decoder(r, *row);
}

}  // namespace pav
