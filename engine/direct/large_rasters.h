#pragma once
// Rasters too large for the engine's image stage (slide scans, JPEG 2000, tiled slide folders)
// converted file to file by libvips. libvips runs in a converter process of its own
// (kLargeRasterProgram) that alone loads and initialises it: its threads, caches and any crash
// in a loader stay there. Each route names its loader; the sniffing open is never used on a
// source.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TMainSettings;

// The conversions below are Ok when the output exists (and its header reads back), else fail
// saying why, with no output left.

// An SVS slide at pyramid `level` (below 0: the full image, level 0) to TIFF, PNG or JPEG.
TResult convert_svs(const std::string& source, const std::string& output, int level, const TMainSettings& s);
// A Leica SCN slide at the job's scn_level.
TResult convert_scn(const std::string& source, const std::string& output, const TMainSettings& s);
// JPEG 2000 through libvips' JPEG 2000 loader, else through ImageMagick with the "jp2:" coder.
TResult convert_jp2(const std::string& source, const std::string& output, const TMainSettings& s);
// A VSI slide: the tiles of the full-resolution level of its tile file joined into the output,
// white where tiles are missing.
TResult convert_vsi(const std::string& source, const std::string& output, const TMainSettings& s);

// A Photoshop large document (PSB) to TIFF, PNG or JPEG through ImageMagick, 8 bits a sample,
// with a policy of our own that lets sides reach 300000 px and the disk cache fill what the
// work folder has free (Debian's policy stops at 16K px and 1 GiB); its coder bans stay.
TResult convert_psb(const std::string& source, const std::string& output, const TMainSettings& s);

// The tile file of a VSI slide: "_<name>_/stack10001/frame_t.ets" beside it, else
// ".../stack1/frame_t.ets"; empty when neither exists.
std::string vsi_tile_file(const std::string& vsi);

// The converter's program beside the engine's:
// `pavlargeraster THREADS slide|jp2|tiles ARGS...` (engine/direct/modules/large_raster_converter.cpp).
inline constexpr const char* kLargeRasterProgram = "pavlargeraster";

}  // namespace pav
