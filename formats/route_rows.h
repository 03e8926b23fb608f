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
#include <string>
#include <string_view>
#include <vector>

namespace pav::formats {

// Source lists others test as well: the two lists of 3D model formats (the road choice, the job
// list). The GIS formats are the named set TFormatSet::GisDrawings.
extern const std::string_view kModelSourcesA, kModelSourcesB;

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

// The job's switches that keep pairs off the direct converter, whatever their row says.
struct TRoadSwitches {
  bool svg_raster = false;        // SVG is written from pictures (a PSD keeps its route)
  bool gbr_raster = false;        // Gerber is written from pictures
  bool gbr_brush = false;         // Gerber drawn with a brush (gbr_type 1)
  bool rasterize_vector = false;  // drawings go through pictures (a DWF's PDF keeps its route)
  bool searchable_pdf = false;    // a PDF is made searchable from pictures (a PDF source keeps its route)
  bool actions = false;           // the job has actions: they work on pictures
  bool stp_shapes = false;        // the job splits STEP shapes (which rows apply)
  bool x3d_html = false;          // X3D is written as its HTML page (written_as)
};
// The road takes the raster road for the pair under these switches (and a PCL output always:
// the printer language is written from pictures).
bool road_bars_direct(std::string_view src_key, std::string_view dst_key, const TRoadSwitches& s);

// The row for the pair under the source's own key or the one the direct converter's repairs give
// it before its walk (an AI made PDF, a printer file read as PCL): a row with a handler when
// either has one, else the source's own row (a refusal) or null.
const TRoute* pair_route(std::string_view src_key, std::string_view dst_key, bool stp_shapes);

// The refusal of a pair no converter takes, by the extensions with their dots (".pdf", ".hpg";
// empty for a name without one), as the log shows it.
std::string no_route_reason(std::string_view src_ext, std::string_view dst_ext);

// Why a file of extension `src_ext` ("pdf", no dot; empty: none) cannot reach `dst_ext` (as the
// job writes it: written_as) under the switches, asked before any file is read (the output
// picker), the refusal naming the destination as chosen: each row's condition is
// taken as holding and the file as what its name says (a PDF without pictures). Its row refuses
// the pair, or the destination is written only by direct routes and none takes this source.
// Empty when it can be reached, or when only the destination's own writer is wanting
// (output_availability says that).
std::string pair_refusal(std::string_view src_ext, std::string_view dst_ext, const TRoadSwitches& s);

}  // namespace pav::formats
