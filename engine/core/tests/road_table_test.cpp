// Every (source, destination) pair the format catalogue offers, walked in-process through the
// road choice and the routing table: a pair goes direct only to a row whose routine this build
// holds (or names as impossible here, with its reason) or to a row that refuses it by name, and a
// pair on the raster road reaches a writer, or the job refuses the destination with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/job.h"
#include "engine/core/road_choice.h"
#include "engine/direct/direct_capabilities.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/route_table.h"
#include "engine/services/source_kind.h"
#include "engine/writers/pav_convert.h"
#include "formats/format_catalog.h"
#include "settings/main_settings.h"
#include "settings/road_switches.h"
#include "tests/support/list_entries.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

using formats::TFormat;
using test::list_entries;

bool routine_accounted_for(std::string_view h) {
  if (h.substr(0, 4) == "row:" || direct_routines().count(h)) return true;
  return std::any_of(routines_not_here().begin(), routines_not_here().end(),
                     [&](const TRoutineAbsence& a) { return a.routine == h; });
}

struct Walk {
  int pairs = 0, direct = 0, no_route = 0, raster = 0, refused = 0;
  std::vector<std::string> faults;
};

Walk walk_catalogue(const TMainSettings& chosen) {
  Walk w;
  for (const TFormat& dst : formats::catalogue()) {
    if (!dst.writes()) continue;
    // The destination as the job writes it (HP-GL as a PLT plot, ...), as a job starts.
    TMainSettings s = chosen;
    s.dest_ext = std::string(dst.ext);
    std::string refusal = TPavProcess::normalise_destination(s);
    if (refusal.empty()) refusal = output_unavailable(s.dest_ext, s);
    const std::string dkey = ";" + s.dest_ext + ";";
    for (const TFormat& src : formats::catalogue()) {
      if (!src.reads()) continue;
      ++w.pairs;
      const TSourceKind kind = TSourceKind::of_ext(src.ext);
      const TRoad r = choose_road(kind, s, false);
      const std::string pair = std::string(src.ext) + " -> " + std::string(dst.ext);
      // The output picker's answer for the pair, before any file is read (and from the settings
      // as the user chose them), is the engine's.
      const bool picker_refuses = !formats::pair_refusal(src.ext, dst.ext, road_switches(chosen, false)).empty();
      const TRoute* direct_row = r.direct ? route_for_pair(kind.key(), dkey, s) : nullptr;
      const bool engine_refuses = r.direct ? !direct_row || direct_row->refused()
                                           : !refusal.empty() && formats::written_only_direct(s.dest_ext);
      if (picker_refuses != engine_refuses)
        w.faults.push_back(pair + (picker_refuses ? ": the picker refuses it, the engine converts it"
                                                  : ": the picker offers it, the engine refuses it"));
      if (r.direct) {
        ++w.direct;
        const TRoute* row = route_for_pair(kind.key(), dkey, s);
        if (!row) {
          w.faults.push_back(pair + ": sent direct, and no row of the routing table answers it");
        } else if (row->refused()) {
          ++w.no_route;  // refused by the converter with no_route_reason
        } else if (!routine_accounted_for(row->handler)) {
          w.faults.push_back(pair + ": runs " + std::string(row->handler) + ", which is not built");
        }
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

// A pair the road sends direct that no converter takes is refused by its row: the direct
// converter names the pair, and nothing is written.
TEST(RoadTable, ADirectPairWithoutARouteRowIsRefusedWithItsReason) {
  const std::filesystem::path dir = test::unique_temp_dir("pav_road_table");
  std::filesystem::create_directories(dir);
  TMainSettings s;
  s.SetDefault();
  s.dest_ext = "svg";
  ASSERT_TRUE(choose_road(TSourceKind::of_ext("doc"), s, false).direct);
  const TRoute* row = route_for_pair(";doc;", ";svg;", s);
  ASSERT_TRUE(row && row->refused());
  const TDirectRoutines none;
  TPavDirect d;
  d.pSettings = &s;
  d.routines = &none;
  d.s_file = (dir / "a.doc").string();
  d.o_file = (dir / "a.svg").string();
  std::ofstream(d.s_file) << "text";
  const TResult r = d.Direct();
  EXPECT_EQ(r.outcome, TOutcome::Unsupported);
  EXPECT_EQ(r.reason, "no direct route from .doc to .svg");
  EXPECT_FALSE(std::filesystem::exists(d.o_file));
  std::filesystem::remove_all(dir);
}

// A row that no pair of its own lists reaches first, under either STEP shape setting, is dead:
// the rows before it take everything it names.
TEST(RoadTable, EveryRowAnswersSomePair) {
  const std::vector<TRoute>& rows = routes();
  for (const TRoute& row : rows) {
    std::vector<std::string> sources = list_entries(row.src), more = list_entries(row.src2);
    sources.insert(sources.end(), more.begin(), more.end());
    const std::vector<std::string> dests = row.dst.empty() ? std::vector<std::string>{"zzz"} : list_entries(row.dst);
    bool reached = false;
    for (const std::string& a : sources)
      for (const std::string& b : dests)
        reached = reached || formats::find_route(";" + a + ";", ";" + b + ";", row.needs_stp_shapes) == &row;
    EXPECT_TRUE(reached) << "the row " << row.src << " -> " << row.dst << " (" << (row.refused() ? "refused" : row.handler)
                         << ") answers no pair";
  }
}

}  // namespace
}  // namespace pav
