#pragma once
// The road a source takes: the raster road (read, edit, convert), a direct file-to-file
// conversion (with vector2vector for routes that stay vector), or a plain copy. Chosen by the
// source's kind (its extension key and the content facts it holds) against the destination's
// extension, and the job's settings. Runs on the job's main thread before a worker starts a file.
#include <functional>
#include <string>

#include "engine/services/source_kind.h"

namespace pav {

class TMainSettings;

struct TRoad {
  bool direct = false;
  bool vector2vector = false;
  bool copy_same = false;
  bool from_raw = false;     // camera RAW or a PostScript/PDF family source (metadata copy rules)
  bool read_16_bit = false;  // the writer reads the camera data with 16 bits
  bool reset_vector_zoom = false;  // a Gerber raster route wants zoom 100 for this file
};

// `prepared` is the working file of the source (prepare_source_file), `entry` the job entry as
// the job names it; `has_actions` says that the job has an action list.
// An extensionless source is in no extension list (its empty key never matches a list's ";;").
// `content_type`, when given, tells the format of `prepared` by its content (the caller's own look
// at the file); without it the file is looked at here when the rules need it.
TRoad choose_road(const TSourceKind& kind, const TMainSettings& s, bool has_actions);
// Why a source on the raster road gets no output when the job's destination cannot be written
// from pictures (`dest_unavailable`, the job's reason): a destination only direct routes write
// is refused for this pair as the direct converter refuses a pair without a route, the job's
// reason after it ("no direct route from .doc to .glb: GLB is written only from ...").
std::string road_refusal(const TSourceKind& kind, const TMainSettings& s, const std::string& dest_unavailable);
// The same for a file, its kind looked at here.
TRoad choose_road(const std::string& prepared, const std::string& entry, const TMainSettings& s, bool has_actions,
                  const std::function<int()>& content_type = {});

}  // namespace pav
