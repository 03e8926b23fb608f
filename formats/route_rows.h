#pragma once
// The routing rows, beside the format catalogue that owns every extension list: the road rows
// (which (source, destination) pairs a worker hands to the direct converter instead of the
// raster road, each with its condition and effect) and the route rows (which handler the direct
// converter runs for a pair). Plain data: the engine's road choice (engine/core/road_choice.cpp)
// and direct converter (engine/direct/route_table.h, pav_direct.cpp) read them, and the pair walk
// (engine/core/tests/road_table_test.cpp) holds them against each other and the catalogue.
//
// A key is ";" + the lower-case extension without its dot + ";" (";;" for a name without one)
// and matches a list that holds it as a plain substring, so the lists' empty entries take
// extensionless files. The first matching route row runs.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pav::formats {

struct TRouteRow {
  std::string_view src;   // the source key must be in src or in src2
  std::string_view src2;  // empty: none
  std::string_view dst;   // empty: any destination
  // A routine of the routine set run as handler(source, output), or the name of one of the
  // row procedures of the direct converter (names starting with "row:").
  std::string_view handler;
  bool needs_stp_shapes = false;  // the row applies only when the job splits STEP shapes
};

// Source lists others test as well: the two lists of 3D model formats (the road choice, the job
// list) and the GIS formats (the GIS route).
extern const std::string_view kModelSourcesA, kModelSourcesB, kGisSources;

// The road choice's rows: the (source, destination) pairs a worker hands to the direct converter
// instead of the raster road, each with its own condition and effect. Keys and lists as above,
// except that an extensionless source (";;") matches no road row.
enum class TRoadGroup : std::uint8_t {
  Always,      // every matching row applies
  FirstMatch,  // the first matching row ends the group, whether its condition holds or not
  Tests,       // every matching row applies, in order; a later one may undo an earlier one
};
enum class TRoadTest : std::uint8_t {
  None,
  NotSms,           // the source is no SMS ".001" file
  AdobeToJpeg,      // no image extraction, no vector improvement for it, an AI only when PDF-based
  Stp2d,            // settings.stp_2d
  ScnLevel,         // settings.scn_level at most 4
  VsiStack,         // the slide's frame file is beside it
  PsdLayersToSvg,   // settings.svg_raster and settings.psd_load_layers
  Sms001,           // the source is an SMS ".001" file
  ElecbyteSff,      // the source is an Elecbyte sprite file
  DwgEntry,         // the job entry is a DWG drawing
  StillWebpEntry,   // the job entry is no animated WebP
};
enum class TRoadEffect : std::uint8_t {
  Direct,          // direct
  Vector,          // direct and vector2vector
  DirectNotRaw,    // direct; the source no longer counts as a RAW/document source
  DirectUnlessMime,// direct, then not direct when the source is a MIME document
  DirectOnly,      // direct, vector2vector cleared
};
struct TRoadRow {
  TRoadGroup group;
  std::string_view src, src2;  // the source key in either (src2 empty: none)
  std::string_view dst;
  TRoadTest test;
  TRoadEffect effect;
  bool ends_only_when_taken = false;  // FirstMatch: a failed condition lets the search go on
};
const std::vector<TRoadRow>& road_rows();

// The rows in table order; row n is element n - 1.
const std::vector<TRouteRow>& route_rows();

}  // namespace pav::formats
