// Every (source, destination) pair the format catalogue offers, walked in-process through the
// road choice and the route table: a pair goes direct only to a route row whose routine this
// build holds (or names as impossible here, with its reason), and a pair on the raster road
// reaches a writer, or the job refuses the destination with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/road_choice.h"
#include "engine/direct/direct_capabilities.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/route_table.h"
#include "engine/services/source_kind.h"
#include "engine/writers/pav_convert.h"
#include "formats/format_catalog.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

using formats::TFormat;

bool routine_accounted_for(std::string_view h) {
  if (h.substr(0, 4) == "row:" || direct_routines().count(h)) return true;
  return std::any_of(routines_not_here().begin(), routines_not_here().end(),
                     [&](const TRoutineAbsence& a) { return a.routine == h; });
}

struct Walk {
  int pairs = 0, direct = 0, no_route = 0, raster = 0, refused = 0;
  std::vector<std::string> faults;
};

Walk walk_catalogue(TMainSettings s) {
  Walk w;
  for (const TFormat& dst : formats::catalogue()) {
    if (!dst.writes()) continue;
    s.dest_ext = std::string(dst.ext);
    const std::string dkey = ";" + s.dest_ext + ";";
    const std::string refusal = output_unavailable(s.dest_ext, s);
    for (const TFormat& src : formats::catalogue()) {
      if (!src.reads()) continue;
      ++w.pairs;
      const TSourceKind kind = TSourceKind::of_ext(src.ext);
      const TRoad r = choose_road(kind, s, false);
      const std::string pair = std::string(src.ext) + " -> " + s.dest_ext;
      if (r.direct) {
        ++w.direct;
        const int row = route_for_pair(kind.key(), dkey, s);
        if (row == 0) {
          ++w.no_route;  // refused by the converter with no_route_reason
          continue;
        }
        const std::string_view h = route_rows()[std::size_t(row - 1)].handler;
        if (!routine_accounted_for(h)) w.faults.push_back(pair + ": row " + std::to_string(row) + " runs " + std::string(h) + ", which is not built");
      } else if (refusal.empty()) {
        ++w.raster;
        // The raster road writes it: the dispatch has a writer, or a second stage finishes it.
        if (dispatch_writer(dkey, s).empty() && dst.finish.empty())
          w.faults.push_back(pair + ": the raster road has no writer and the job does not refuse it");
      } else if (dispatch_writer(dkey, s).empty() && dst.finish.empty() && dst.limit.empty()) {
        // Only direct routes write it, and none takes this source: refused for the pair.
        ++w.no_route;
        const std::string why = road_refusal(kind, s, refusal);
        if (why != no_route_reason("." + std::string(src.ext), "." + s.dest_ext) + ": " + refusal)
          w.faults.push_back(pair + ": refused with \"" + why + "\"");
      } else {
        ++w.refused;  // the destination's own reason: its writer or tool is missing here
      }
    }
  }
  return w;
}

TEST(RoadTable, EveryCataloguePairHasOneRoadOrAStatedRefusal) {
  TMainSettings s;
  s.SetDefault();
  s.copy_if_same = false;
  const Walk w = walk_catalogue(s);
  EXPECT_GT(w.direct, 0);
  EXPECT_GT(w.raster, 0);
  for (const std::string& f : w.faults) ADD_FAILURE() << f;
  std::cout << w.pairs << " pairs: " << w.direct << " direct, " << w.raster << " on the raster road, " << w.no_route
            << " refused for want of a route, " << w.refused << " refused by the job for the destination\n";
  // The settings that change rows or writers: STEP shapes, searchable PDF, raster SVG, Gerber as a brush.
  s.stp_shapes = s.create_searchable_pdf = s.svg_raster = true;
  s.gbr_type = 1;
  for (const std::string& f : walk_catalogue(s).faults) ADD_FAILURE() << "with the settings: " << f;
}

// A pair the road rows send direct that no route row takes is refused by the direct converter
// with the pair named, and nothing is written.
TEST(RoadTable, ADirectPairWithoutARouteRowIsRefusedWithItsReason) {
  const std::filesystem::path dir = test::unique_temp_dir("pav_road_table");
  std::filesystem::create_directories(dir);
  TMainSettings s;
  s.SetDefault();
  s.dest_ext = "hpg";
  ASSERT_TRUE(choose_road(TSourceKind::of_ext("pdf"), s, false).direct);
  ASSERT_EQ(route_for_pair(";pdf;", ";hpg;", s), 0);
  const TDirectRoutines none;
  TPavDirect d;
  d.pSettings = &s;
  d.routines = &none;
  d.s_file = (dir / "a.pdf").string();
  d.o_file = (dir / "a.hpg").string();
  std::ofstream(d.s_file) << "%PDF-1.4\n";
  EXPECT_EQ(d.Direct().outcome, TOutcome::Unsupported);
  EXPECT_EQ(d.error_text, "no direct route from .pdf to .hpg");
  EXPECT_FALSE(std::filesystem::exists(d.o_file));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pav
