#pragma once
// The routing table, beside the format catalogue that owns every extension list: for each
// (source, destination) pair it takes, whether the worker's road sends the pair to the direct
// converter (under which condition, with which effect) and which handler the converter runs,
// or that the pair is refused. Plain data: the engine's road choice (engine/core/road_choice.cpp),
// the direct converter (engine/direct/pav_direct.cpp) and the GUI's output picker
// (gui/logic/output_formats.cpp) all ask `find_route`, so they cannot disagree; the pair walk
// (engine/core/tests/road_table_test.cpp) holds every pair the catalogue offers to one answer.
//
// A key is ";" + the lower-case extension without its dot + ";" (";;" for a name without one)
// and matches a list that holds it as a plain substring, so the lists' empty entries take
// extensionless files for the converter (the road never sends an extensionless file direct).
// The first row that takes the pair answers; a pair no row takes goes the raster road.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pav::formats {

// Source lists others test as well: the two lists of 3D model formats (the road choice, the job
// list) and the GIS formats (the GIS route).
extern const std::string_view kModelSourcesA, kModelSourcesB, kGisSources;

// The condition under which the road sends a row's pairs direct.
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
// What the road makes of a row's pairs when its condition holds.
enum class TRoadEffect : std::uint8_t {
  Raster,          // the raster road all the same: the row serves the converter's inner calls
  Direct,          // direct
  Vector,          // direct and vector2vector
  DirectNotRaw,    // direct; the source no longer counts as a RAW/document source
  DirectUnlessMime,// direct, then not direct when the source is a MIME document
  DirectOnly,      // direct, vector2vector cleared
};

struct TRoute {
  std::string_view src;   // the source key must be in src or in src2
  std::string_view src2;  // empty: none
  std::string_view dst;   // empty: any destination
  TRoadTest test;
  TRoadEffect road;
  // A routine of the routine set run as handler(source, output), the name of one of the row
  // procedures of the direct converter (names starting with "row:"), or kRefused: no converter
  // takes the pair, and the converter refuses it by name ("no direct route from .pdf to .hpg").
  std::string_view handler;
  bool needs_stp_shapes = false;  // the row applies only when the job splits STEP shapes
  bool refused() const { return handler.empty(); }
};
inline constexpr std::string_view kRefused{};

const std::vector<TRoute>& routes();

// The first row from index `from` on that takes the pair; null when none does (the raster road).
const TRoute* find_route(std::string_view src_key, std::string_view dst_key, bool stp_shapes, std::size_t from = 0);

}  // namespace pav::formats
