// The direct converter's routing: which row a (source, destination, settings) takes, what its
// routines are called with, and what the end steps make of their results. Routines are recording
// stubs, so every row can be reached without its outside programs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/direct/direct_capabilities.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/route_table.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/source_kind.h"
#include "engine/services/temp_names.h"
#include "settings/main_settings.h"
#include "tests/support/list_entries.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::get_file;
using test::list_entries;
using test::put_file;

// Every routine a row or a repair step names.
const std::vector<std::string> kRoutines = {
    "extract_from_svgz", "convert_pdf2pcl", "convert_psd2svg", "dxf_to_3d", "scConvert", "convert_dwg_dxf",
    "dxf_list_layers", "dxf_extract_layer", "convert_dgn_shp2dxf", "convert_dgn_dxf2shp", "convert_dxf_shp2dgn",
    "skp2dxf", "convert_stp2stl_shapes", "convert_3d_stl", "convert_stl_to_wrl", "convert_3d_x3d", "convert_3d_igs",
    "convert_3d_vec", "vec2adobe", "adobe2vec", "inkscape2svg", "wpd2txt", "text2pdf", "gbr2dxf", "vec2vec", "gif2webp", "pdf2swf", "pdf2jpg", "pdf2pdf_with_ocr", "pdf2pdf", "adobe",
    "xml2pdf", "ai2vec", "nva2pdf", "convert_xps_pdf", "doc2pdf", "doc2eps_ps", "svg2swf", "vec2swf", "cal2pdf",
    "djvu2pdf", "pages2vec", "pages2adobe", "convert_svs", "convert_jp2", "convert_webp", "convert_psb",
    "convert_exr", "convert_scn", "convert_vsi", "raw2fits", "raw2dng", "i_magick", "oo1_to_tif", "cr3_to_jpg",
    "sff2xxx", "svg2png", "avif2jxr", "html2pdf", "video2gif", "x3f2dng", "cbr2jpg", "cbr2pdf", "frep2pdf",
    "ofx2pdf", "xisf2fits", "svg_normalize", "svg_move_style_to_top", "svg_remove_background", "svg_resolve_light_dark",
    "remove_blank_pdf_pages", "pdf_set_paper_size", "pdf_page_count", "pdf_page", "ps_to_pdf14"};

// Stubs that record "name(source extension -> output extension, argument)" and write a small
// output, unless told to fail or to write nothing.
struct Recorder {
  // In call order. A call is noted before its outcome is chosen, so failed calls are listed too.
  std::vector<std::string> calls;
  // Four ways to go wrong: failing reports a failure, empty reports success but writes a file of
  // no bytes, silent reports success and writes nothing, and absent keeps the routine out of the
  // set altogether.
  std::set<std::string> failing, empty, absent, silent;
  std::map<std::string, std::string> content;  // what a routine writes
  std::map<std::string, std::string> reasons;  // what a failing routine says
  // The answer of the pdf_page_count stub, handed back through the converter's found field.
  int page_count = 3;

  // The stubs hold a pointer to this recorder, so it must outlive each run that uses the set. They
  // read failing, empty, silent, content and reasons when called, so a test may change those after
  // set(); absent is read here, once.
  TDirectRoutines set() {
    TDirectRoutines r;
    for (const std::string& name : kRoutines) {
      if (absent.count(name)) continue;
      r[name] = [this, name](TPavDirect& d, const std::string& s, const std::string& o, int arg) {
        // An argument of 0 is left out of the text: level 0 reads "convert_svs(.svs->.tif)", level
        // -1 "convert_svs(.svs->.tif,-1)".
        calls.push_back(name + "(" + fs::path(s).extension().string() + "->" + fs::path(o).extension().string() +
                        (arg ? "," + std::to_string(arg) : "") + ")");
        if (failing.count(name)) return TResult::fail(reasons.count(name) ? reasons[name] : "");
        if (silent.count(name)) return TResult{};
        if (name == "pdf_page_count") d.found = page_count;
        if (name == "convert_stp2stl_shapes") {
          // One file per shape, the first one the output itself.
          for (int i = 0; i < 2; ++i) {
            // For x.stl the two files are x.stl and x.stl.shape1.stl. Both are listed in
            // TempFiles, which is how the row learns what there is to convert.
            const std::string f = i == 0 ? o : o + ".shape" + std::to_string(i) + fs::path(o).extension().string();
            put_file(f, "shape");
            d.TempFiles.push_back({f, i, {}});
          }
          return TResult{};
        }
        if (name == "dxf_list_layers") {
          // The slash in the second name cannot stand in a file name, so the layer split has to
          // replace it; the line ends are CR LF.
          put_file(o, "Walls\r\nDoors/Windows\r\n");
          return TResult{};
        }
        // An empty output path means nothing to write. Otherwise a name in empty wins over its
        // content, and a routine with neither writes its own name, which gives a file that is not
        // empty.
        if (!o.empty()) put_file(o, empty.count(name) ? "" : content.count(name) ? content[name] : name);
        return TResult{};
      };
    }
    return r;
  }
  // Matches the start of a recorded call. Give the bracket too where one name begins another:
  // "adobe(" does not match "adobe2vec(".
  bool called(const std::string& prefix) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
};

class Routing : public ::testing::Test {
 protected:
  // The engine's temp folder is moved inside the test's own folder, so a test can look into tmp
  // for anything a conversion left behind.
  void SetUp() override {
    dir = test::unique_temp_dir("pav_routing");
    set_engine_temp_folder((dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    s.SetDefault();
  }
  // The temp folder setting outlives the fixture, so it is put back before the folder it names is
  // removed.
  void TearDown() override {
    set_engine_temp_folder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Runs Direct on a source file of that name (made with `bytes`) into out.<dest>.
  TOutcome direct(Recorder& rec, const std::string& name, const std::string& dest, const std::string& bytes = "x") {
    const fs::path src = dir / name;
    // A source already there is kept and `bytes` is ignored. A test that needs other content under
    // the same name must remove or rewrite the file first.
    if (!fs::exists(src)) put_file(src, bytes);
    // The set is kept in the fixture because d points to it after this call returns, and some
    // tests go on using d. The recorder must still be alive then.
    routines = rec.set();
    // A new converter for each run, so that TempFiles, route_row and from_raster of the run before
    // do not carry over.
    d = TPavDirect();
    d.pSettings = &s;
    d.routines = &routines;
    d.s_file = src.string();
    d.o_file = (dir / ("out." + dest)).string();
    result = d.Direct();
    return result.outcome;
  }
  std::string out(const std::string& dest) { return (dir / ("out." + dest)).string(); }

  fs::path dir;
  TMainSettings s;
  TDirectRoutines routines;
  TPavDirect d;
  TResult result;  // of the last direct()
};

// The handler of a route row, empty for none: tests name rows by what they run, not by position.
std::string handler_of(int row) {
  // Rows are numbered from 1, with 0 for no row: row 1 is routes()[0].
  return row > 0 ? std::string(routes().at(std::size_t(row - 1)).handler) : std::string();
}

// For each row that is not a refusal, looks for a source and destination that the routing gives to
// exactly this row, then runs the pair with stubs. A row wholly hidden by earlier ones finds no
// pair and fails the test.
TEST_F(Routing, EveryRowIsReachedAndRunsItsRoutine) {
  const std::vector<TRoute>& rows = routes();
  for (std::size_t n = 1; n <= rows.size(); ++n) {
    const TRoute& row = rows[n - 1];
    if (row.refused()) continue;
    SCOPED_TRACE("row " + std::to_string(n));
    // Must be set before the search, because route_of looks at the settings as well as at the
    // pair.
    s.stp_shapes = row.needs_stp_shapes;
    // A pair that this row takes first; repairs that change the key (AI, PXL, WMZ) are avoided.
    std::string src, dst;
    std::vector<std::string> sources = list_entries(row.src), more = list_entries(row.src2);
    sources.insert(sources.end(), more.begin(), more.end());
    // A row without a destination list is tried with a made-up extension.
    const std::vector<std::string> dests = row.dst.empty() ? std::vector<std::string>{"zzz"} : list_entries(row.dst);
    // The first match with a named extension is kept. The comparison is by address, so a pair that
    // another row takes first does not count. A match on the lists' empty source entry leaves src
    // empty, and the search goes on.
    for (const std::string& a : sources)
      for (const std::string& b : dests)
        if (src.empty() && a != "wmz" && a != "pxl" && a != "prn" && a != "dat" && (a != "ai" || row.handler == "ai2vec") &&
            route_of(";" + a + ";", ";" + b + ";", s) == &row) {
          src = a;
          dst = b;
        }
    ASSERT_FALSE(src.empty()) << "no pair reaches the row";
    Recorder rec;
    // Without the adobe stub an AI file cannot be turned into a PDF before routing, so its key
    // stays ai and the ai2vec row is reached.
    if (src == "ai") rec.absent.insert("adobe");
    const TOutcome r = direct(rec, src.empty() ? "f" : "f." + src, dst);
    EXPECT_EQ(d.route_row, int(n));
    // A "row:" handler is a chain of routines and not the name of one, so there is no single call
    // to look for; the row number above is its check.
    if (row.handler.substr(0, 4) != "row:") {
      EXPECT_TRUE(rec.called(std::string(row.handler))) << rec.calls.size();
    }
    // Failure is allowed here, since stub output may not satisfy a chain; what matters is that the
    // pair had a route.
    EXPECT_NE(r, TOutcome::Unsupported);
    s.stp_shapes = false;
  }
}

// Each routine a row or a repair names is built here, or the table of routines this platform
// cannot have says why: none fails a user's file with "… is not part of this build".
TEST(DirectRoutines, EveryNamedRoutineIsBuiltOrNamedAsNotHere) {
  const TDirectRoutines& built = direct_routines();
  for (const std::string& name : kRoutines) {
    // Either place is enough. A name in neither table is reported by the message.
    const bool absent = std::any_of(routines_not_here().begin(), routines_not_here().end(),
                                    [&](const TRoutineAbsence& a) { return a.routine == name; });
    EXPECT_TRUE(built.count(name) || absent) << name;
  }
}

// The GIS fallback goes by way of a DGN drawing and stops when that step fails.
TEST_F(Routing, GisFallbackGoesThroughADgnDrawing) {
  Recorder rec;
  // Run for its side effects: it makes map.tab and leaves d wired to the stubs, so tab2vec can be
  // called by itself below. The calls it recorded are thrown away.
  direct(rec, "map.tab", "svg");
  rec.calls.clear();
  EXPECT_TRUE(test::succeeded(tab2vec(d, (dir / "map.tab").string(), out("svg"))));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"convert_dxf_shp2dgn(.tab->.dgn)", "vec2vec(.dgn->.svg)"}));
  rec.calls.clear();
  // Takes effect on the set already in use, because the stubs look at failing on each call.
  rec.failing.insert("convert_dxf_shp2dgn");
  EXPECT_FALSE(tab2vec(d, (dir / "map.tab").string(), out("svg")).ok());
  // The whole list is compared, so a vec2vec run after the failed step would show up.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"convert_dxf_shp2dgn(.tab->.dgn)"}));
}

// A routine's reason reaches the file's log line through the chains that call it by name, and a
// reason said before stands when the routines after it say none.
TEST_F(Routing, TheReasonSaidLastIsTheFilesReason) {
  // Each case mixes stubs with the build's own chain routines: the chain under test is real, while
  // the step it calls fails with a known reason or is left out.
  const struct {
    const char* name;
    const char* source;
    const char* dest;
    std::vector<std::string> real;                   // routines of the build, the others stubs
    std::map<std::string, std::string> failing;      // stub -> its reason ("" says none)
    std::string absent;                              // a routine left out of the set
    std::string reason;                              // Direct's reason
  } cases[] = {
      {"the first row's reason stands when the fallback row's routines say none", "a.svgz", "svg", {},
       {{"extract_from_svgz", "the compressed drawing holds no SVG"}, {"adobe2vec", ""}, {"inkscape2svg", ""}}, "",
       "the compressed drawing holds no SVG"},
      {"a Pages preview's reason comes out of the drawing chain", "a.pages", "svg", {"pages2vec"},
       {{"pages2pdf", "the document holds no preview"}}, "", "the document holds no preview"},
      {"GDAL's reason comes out of the drawing-to-PDF chain", "a.geojson", "pdf", {"vec2adobe"},
       {{"convert_gis2pdf", "GDAL: the layer is empty"}}, "", "GDAL: the layer is empty"},
      {"a routine this build lacks is named through the chain", "a.geojson", "pdf", {"vec2adobe"}, {},
       "convert_gis2pdf", routine_unavailable_reason("convert_gis2pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    for (const auto& [name, why] : c.failing) {
      rec.failing.insert(name);
      rec.reasons[name] = why;
    }
    if (!c.absent.empty()) rec.absent.insert(c.absent);
    routines = rec.set();
    // Replaces the stub by the real routine, which then finds its next step by name in this same
    // set.
    for (const std::string& name : c.real) routines[name] = direct_routines().at(name);
    // pages2pdf and convert_gis2pdf are not in kRoutines, so set() makes no stub for them. They
    // get a plain failing one here, and its calls are not recorded.
    for (const auto& [name, why] : c.failing)  // routines the recorder does not know
      if (!routines.count(name))
        routines[name] = [why](TPavDirect&, const std::string&, const std::string&, int) { return TResult::fail(why); };
    put_file(dir / c.source, "x");
    d = TPavDirect();
    d.pSettings = &s;
    d.routines = &routines;
    d.s_file = (dir / c.source).string();
    d.o_file = out(c.dest);
    const TResult r = d.Direct();
    EXPECT_EQ(r.outcome, TOutcome::Failed);
    EXPECT_EQ(r.reason, c.reason);
    // A failed chain must not leave an output behind.
    EXPECT_FALSE(fs::exists(out(c.dest)));
    fs::remove(dir / c.source);
  }
}

// One line of the table below. An empty `calls` together with an Ok result is not compared at all;
// with any other result it means that no routine may run, apart from svg_ repairs.
struct Case {
  const char* name;
  const char* source;
  const char* dest;
  std::function<void(TMainSettings&, Recorder&)> setup;
  const char* handler;  // the route row's handler; "" for none
  TOutcome result;
  std::vector<std::string> calls;  // the routine calls in order (repairs included)
};

TEST_F(Routing, TableOfCases) {
  // Two lines worth tracing: svs_level 2 with a failing routine is tried at 2, 1, 0 and -1, four
  // calls, while -2 starts below the last level and makes none. STEP to GLB shows convert_3d_stl
  // twice, as the shapes stub makes two files.
  const std::vector<Case> cases = {
      {"extensionless source takes the lists' empty entries", "drawing", "svg", {}, "vec2vec", TOutcome::Ok, {"vec2vec(->.svg)"}},
      {"extensionless source to PDF", "drawing", "pdf", [](TMainSettings& s, Recorder&) { s.pdf_paper = 12; }, "row:vec_to_adobe", TOutcome::Ok,
       {"vec2adobe(->.pdf)"}},
      {"PDF output gets the job's paper", "a.cgm", "pdf", [](TMainSettings& s, Recorder&) { s.pdf_paper = 3; }, "row:vec_to_adobe", TOutcome::Ok,
       {"vec2adobe(.cgm->.pdf)", "pdf_set_paper_size(.pdf->.pdf,3)"}},
      {"drawings keep their own paper", "a.dxf", "pdf", [](TMainSettings& s, Recorder&) { s.pdf_paper = 3; }, "row:vec_to_adobe", TOutcome::Ok,
       {"vec2adobe(.dxf->.pdf)"}},
      {"AI made PDF first goes the PDF way", "a.ai", "svg", {}, "adobe2vec", TOutcome::Ok, {"adobe(.ai->.pdf)", "adobe2vec(.pdf->.svg)"}},
      {"AI whose PDF step failed stays AI", "a.ai", "svg", [](TMainSettings&, Recorder& r) { r.failing.insert("adobe"); },
       "ai2vec", TOutcome::Ok, {"adobe(.ai->.pdf)", "ai2vec(.ai->.svg)"}},
      {"SVGZ falls from its own extraction to the PDF way and then to the SVG tool", "a.svgz", "svg",
       [](TMainSettings&, Recorder& r) { r.failing.insert({"extract_from_svgz", "adobe2vec"}); }, "row:vec_to_svg", TOutcome::Ok,
       {"extract_from_svgz(.svgz->.svg)", "vec2adobe(.svgz->.pdf,1)", "adobe2vec(.pdf->.svg)", "inkscape2svg(.svgz->.svg)"}},
      {"STEP shapes to an unlisted destination end at their row", "a.step", "pdf",
       [](TMainSettings& s, Recorder&) { s.stp_shapes = true; }, "row:stp_shapes", TOutcome::Failed, {}},
      {"STEP shapes to glTF, each shape converted", "a.stp", "glb",
       [](TMainSettings& s, Recorder&) { s.stp_shapes = true; }, "row:stp_shapes", TOutcome::Ok,
       {"convert_stp2stl_shapes(.stp->.stl)", "convert_3d_stl(.stl->.glb)", "convert_3d_stl(.stl->.glb)"}},
      {"slide levels count down to -1", "a.svs", "tif",
       [](TMainSettings& s, Recorder& r) { s.svs_level = 2; r.failing.insert("convert_svs"); }, "row:svs_levels", TOutcome::Failed,
       {"convert_svs(.svs->.tif,2)", "convert_svs(.svs->.tif,1)", "convert_svs(.svs->.tif)", "convert_svs(.svs->.tif,-1)"}},
      {"slide level -2 runs nothing", "a.svs", "tif", [](TMainSettings& s, Recorder&) { s.svs_level = -2; }, "row:svs_levels",
       TOutcome::Failed, {}},
      {"an empty output fails whatever the routine said", "a.djvu", "pdf",
       [](TMainSettings&, Recorder& r) { r.empty.insert("djvu2pdf"); }, "djvu2pdf", TOutcome::Failed,
       {"djvu2pdf(.djvu->.pdf)"}},
      {"no row for the pair", "a.xyz", "abc", {}, "", TOutcome::Unsupported, {}},
      {"a routine this build lacks", "a.djvu", "pdf", [](TMainSettings&, Recorder& r) { r.absent.insert("djvu2pdf"); },
       "djvu2pdf", TOutcome::Failed, {}},
      {"a compound row whose first routine is missing", "a.skp", "wrl",
       [](TMainSettings&, Recorder& r) { r.absent.insert("skp2dxf"); }, "row:skp_to_3d", TOutcome::Failed, {}},
      {"success without any output is a failure", "a.cal", "pdf",
       [](TMainSettings&, Recorder& r) { r.silent.insert("cal2pdf"); }, "cal2pdf", TOutcome::Failed, {"cal2pdf(.cal->.pdf)"}},
      {"XPS to EPS through PDF", "a.xml", "eps", {}, "row:xml_to_adobe", TOutcome::Ok, {"xml2pdf(.xml->.pdf)", "adobe(.pdf->.eps)"}},
      {"PDF to EPS goes through a PDF of its own", "a.pdf", "eps", {}, "row:adobe_to_adobe", TOutcome::Ok, {"adobe(.pdf->.pdf)", "adobe(.pdf->.eps)"}},
      {"OFX to SVG", "a.ofx", "svg", {}, "row:ofx", TOutcome::Ok, {"ofx2pdf(.ofx->.pdf)", "adobe2vec(.pdf->.svg)"}},
      {"word-processor text first", "a.wpd", "pdf", {}, "row:text_to_pdf", TOutcome::Ok, {"wpd2txt(.wpd->.txt)", "text2pdf(.txt->.pdf)"}},
      {"3D to WRL through STL", "a.obj", "wrl", {}, "row:3d_to_wrl", TOutcome::Ok, {"convert_3d_stl(.obj->.stl)", "convert_stl_to_wrl(.stl->.wrl)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setups change the shared settings, so each case starts again from the defaults.
    s.SetDefault();
    Recorder rec;
    if (c.setup) c.setup(s, rec);
    const TOutcome r = direct(rec, c.source, c.dest);
    // Checked for failing cases too: a row that was taken and then failed still gives its number,
    // and an unsupported pair gives none.
    EXPECT_EQ(handler_of(d.route_row), c.handler);
    EXPECT_EQ(r, c.result) << result.reason;
    if (!c.calls.empty() || c.result != TOutcome::Ok) {
      std::vector<std::string> routes;
      // Calls to svg_ routines are dropped just for cases that list no calls. A case with a list
      // has to name its svg_ repairs as well.
      for (const std::string& call : rec.calls)
        if (call.rfind("svg_", 0) != 0 || !c.calls.empty()) routes.push_back(call);
      EXPECT_EQ(routes, c.calls);
    }
    if (r != TOutcome::Ok) {
      // A failure may leave no output or one with content, but not a file of no bytes that could
      // pass for a result.
      EXPECT_FALSE(fs::exists(out(c.dest)) && fs::file_size(out(c.dest)) == 0);
    }
    // A routine this build lacks is named in the reason.
    if (!rec.absent.empty()) {
      EXPECT_FALSE(result.reason.empty());
    }
    // Cases share output names such as out.pdf and sources such as a.ai, and direct() keeps a
    // source that exists, so both are removed.
    fs::remove(out(c.dest));
    fs::remove(dir / c.source);
  }
}

// The reason a routine gives is the file's reason word for word; a later routine that fails
// without a word of its own leaves it standing.
TEST_F(Routing, ARoutinesReasonReachesTheResult) {
  Recorder rec;
  rec.failing = {"xml2pdf"};
  rec.reasons["xml2pdf"] = "the page for the XML could not be written";
  EXPECT_EQ(direct(rec, "a.xml", "eps"), TOutcome::Failed);
  EXPECT_EQ(result.reason, "the page for the XML could not be written");
  // The bracket matters here: the second step of the chain must not run once the page was not
  // written.
  EXPECT_FALSE(rec.called("adobe("));

  Recorder quiet;
  // A failed repair does not end the conversion: vec2adobe still runs on the drawing. It then
  // fails with no reason given, so the repair's reason is the one that reaches the result.
  quiet.failing = {"svg_normalize", "vec2adobe"};
  quiet.reasons["svg_normalize"] = "the drawing's sizes could not be read";
  EXPECT_EQ(direct(quiet, "b.svg", "pdf"), TOutcome::Failed);
  EXPECT_TRUE(quiet.called("vec2adobe("));
  EXPECT_EQ(result.reason, "the drawing's sizes could not be read");
}

// The worker's kind of the source decides what a ".dat" is: the converter does not look at the
// file again. A kind of another file is not taken for this one.
TEST_F(Routing, TheWorkersKindOfADatFileDecidesItsRoute) {
  put_file(dir / "b.dat", "%!PS-Adobe-3.0\n");
  // The kind is taken while the file still begins as PostScript, which gives the key ";ps;".
  const TSourceKind kind = TSourceKind::of_file((dir / "b.dat").string(), "b.dat");
  ASSERT_EQ(kind.key(), ";ps;");
  // From here on the file contradicts its kind. A converter that looked at the content again would
  // not take the PostScript route.
  put_file(dir / "b.dat", "no longer PostScript");
  put_file(dir / "a.dat", "no PostScript");
  Recorder rec;
  routines = rec.set();
  auto run = [&](const char* name) {
    d = TPavDirect();
    d.pSettings = &s;
    d.routines = &routines;
    // The same kind is handed over for both names, though it was made from b.dat; for a.dat it has
    // to be ignored.
    d.source_kind = &kind;
    d.s_file = (dir / name).string();
    d.o_file = out("svg");
    result = d.Direct();
    return result.outcome;
  };
  EXPECT_EQ(run("b.dat"), TOutcome::Ok) << result.reason;
  EXPECT_EQ(handler_of(d.route_row), "adobe2vec");
  // The routine is given a source that ends in .ps, though the file on disk is b.dat.
  EXPECT_TRUE(rec.called("adobe2vec(.ps->.svg)"));
  EXPECT_EQ(run("a.dat"), TOutcome::Unsupported);
  EXPECT_EQ(result.reason, "no direct route from .dat to .svg");
}

// A PDF 1.6 or 1.7 is made PDF 1.4 before a metafile route, by its kind's word: the converter
// does not read the version again (the file says 1.4 here, the kind 1.7, and the other way).
TEST_F(Routing, ThePdfVersionIsAFactOfTheSourcesKind) {
  put_file(dir / "a.pdf", "%PDF-1.4\n");
  for (const bool newer : {true, false}) {
    SCOPED_TRACE(newer);
    TSourceKind kind = TSourceKind::of_file((dir / "a.pdf").string(), "a.pdf");
    // Overrides what reading the file gave, so that the kind and the content written below
    // disagree in both rounds.
    kind.set(TSourceFact::Pdf16Or17, newer);
    put_file(dir / "a.pdf", newer ? "%PDF-1.4\n" : "%PDF-1.7\n");
    Recorder rec;
    routines = rec.set();
    d = TPavDirect();
    d.pSettings = &s;
    d.routines = &routines;
    d.source_kind = &kind;
    d.s_file = (dir / "a.pdf").string();
    d.o_file = out("emf");
    EXPECT_TRUE(test::succeeded(d.Direct()));
    // The step to PDF 1.4 must follow the fact: it runs for a 1.4 file called newer and does not
    // run for a 1.7 file called older.
    EXPECT_EQ(rec.called("ps_to_pdf14(.pdf->.pdf)"), newer);
    fs::remove(out("emf"));
  }
}

TEST_F(Routing, NestedDxfIsAskedForInVersion3WithoutChangingTheJob) {
  s.dxf_version = 7;
  Recorder rec;
  routines = rec.set();
  int seen_version = -1;
  bool seen_intermediate = false;
  // Takes the place of the recording stub to look inside the nested converter, so this call is not
  // in rec.calls. The settings are read during the call, while the nested converter is at work.
  routines["vec2vec"] = [&](TPavDirect& inner, const std::string&, const std::string& o, int) {
    seen_version = inner.pSettings->dxf_version;
    seen_intermediate = inner.from_raster;
    put_file(o, "dxf");
    return TResult{};
  };
  put_file(dir / "a.cgm", "x");
  d.pSettings = &s;
  d.routines = &routines;
  d.s_file = (dir / "a.cgm").string();
  d.o_file = out("stl");
  ASSERT_TRUE(d.Direct().ok());
  EXPECT_EQ(handler_of(d.route_row), "row:2d_to_3d");
  // The nested converter sees 3 although the job asks for 7, and the job's own 7 is checked again
  // below: the change must be made on a copy of the settings.
  EXPECT_EQ(seen_version, 3);
  // from_raster marks the nested run as an intermediate one; the page split test relies on the
  // same flag.
  EXPECT_TRUE(seen_intermediate);
  EXPECT_EQ(s.dxf_version, 7);
  EXPECT_TRUE(rec.called("dxf_to_3d(.dxf->.stl)"));
}

TEST_F(Routing, SvgToSvgCopiesTheRepairedFile) {
  Recorder rec;
  rec.content["svg_normalize"] = "<svg repaired/>";
  // These stubs would write their own names as the drawing and so replace the text of
  // svg_normalize, which the output is compared with.
  rec.absent.insert({"svg_move_style_to_top", "svg_resolve_light_dark"});
  ASSERT_EQ(direct(rec, "a.svg", "svg", "<svg original/>"), TOutcome::Ok);
  EXPECT_EQ(handler_of(d.route_row), "row:copy");
  EXPECT_EQ(get_file(out("svg")), "<svg repaired/>");
  // Repairs work on copies; the user's file must keep its text.
  EXPECT_EQ(get_file(dir / "a.svg"), "<svg original/>");
  // The repaired copies are gone; only the output stays.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(Routing, FitsToFitsReplacesAnExistingOutput) {
  // Longer than the new content on purpose: 14 bytes against 6. Writing over it without cutting it
  // short would leave a tail after "SIMPLE".
  put_file(out("fits"), "old and longer");
  Recorder rec;
  ASSERT_EQ(direct(rec, "a.fts", "fits", "SIMPLE"), TOutcome::Ok);
  EXPECT_EQ(handler_of(d.route_row), "row:replace_copy");
  EXPECT_EQ(get_file(out("fits")), "SIMPLE");
}

TEST_F(Routing, LayerSplitNamesEveryLayerFileSafely) {
  s.dxf_dwg_extract_layers = true;
  // Turns up again as the argument of convert_dwg_dxf below, which shows that the version reaches
  // the routine.
  s.dwg_version = 9;
  Recorder rec;
  ASSERT_EQ(direct(rec, "plan.dxf", "dwg"), TOutcome::Ok);
  EXPECT_EQ(handler_of(d.route_row), "row:dwg_layers");
  ASSERT_EQ(d.TempFiles.size(), 2u);
  // The first layer takes the output name the job asked for; further layers get names of their
  // own, listed in TempFiles.
  EXPECT_EQ(d.TempFiles[0].name, out("dwg"));
  EXPECT_EQ(d.TempFiles[0].dxf_layer, "Walls");
  // Layers are counted from 0, so the second one has page 1.
  EXPECT_EQ(d.TempFiles[1].page, 1);
  // The slash has become an underscore, so the layer name cannot point into another folder.
  EXPECT_EQ(d.TempFiles[1].dxf_layer, "Doors_Windows");
  EXPECT_TRUE(rec.called("convert_dwg_dxf(.dxf->.dwg,9)"));
  // The split folder is gone.
  for (const auto& e : fs::directory_iterator(dir / "tmp")) EXPECT_FALSE(e.is_directory()) << e.path();
  // Cleared so that the run below cannot find files of this one.
  for (const TTempFile& t : d.TempFiles) fs::remove(t.name);

  // No layer extracted: the row made nothing.
  Recorder none;
  // The layer list still succeeds here; it is each extraction that fails, and the row must then
  // fail with an empty TempFiles.
  none.failing.insert("dxf_extract_layer");
  EXPECT_EQ(direct(none, "plan.dxf", "dwg"), TOutcome::Failed);
  EXPECT_TRUE(d.TempFiles.empty());
}

TEST_F(Routing, PageSplitTakesThePagesTheFileHas) {
  s.multipage_option = 3;
  s.pdf_paper = 12;
  Recorder rec;
  // The number the pdf_page_count stub reports, and so the number of page files expected.
  rec.page_count = 3;
  ASSERT_EQ(direct(rec, "a.dxf", "pdf"), TOutcome::Ok);
  EXPECT_EQ(handler_of(d.route_row), "row:vec_to_adobe");
  ASSERT_EQ(d.TempFiles.size(), 3u);
  // Pages are counted from 1, unlike the layers and shapes.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(d.TempFiles[n - 1].page, n);
  // The page files take the place of the whole PDF, which must not stay beside them.
  EXPECT_FALSE(fs::exists(out("pdf")));
  EXPECT_FALSE(rec.called("pdf_page(.pdf->.pdf,4)"));
  // An intermediate conversion keeps its one file.
  Recorder inner;
  d = TPavDirect();
  // Other steps go on to read the output of an intermediate run under its own name, so it must not
  // be split, whatever multipage_option says.
  d.from_raster = true;
  routines = inner.set();
  d.routines = &routines;
  d.pSettings = &s;
  d.s_file = (dir / "a.dxf").string();
  d.o_file = out("pdf");
  ASSERT_TRUE(d.Direct().ok());
  EXPECT_TRUE(d.TempFiles.empty());
  EXPECT_TRUE(fs::exists(out("pdf")));
}

TEST_F(Routing, EmptyOrMissingExtraOutputsAreDropped) {
  s.multipage_option = 3;
  s.pdf_paper = 12;
  Recorder rec;
  // Each page call reports success but writes a file of no bytes. Such entries are dropped from
  // TempFiles, and with none left the job has no output and fails.
  rec.empty.insert("pdf_page");
  EXPECT_EQ(direct(rec, "a.dxf", "pdf"), TOutcome::Failed);
  EXPECT_TRUE(d.TempFiles.empty());
}

// Packs data as one gzip stream in a single deflate call. The output is sized beforehand, with 64
// bytes to spare for the gzip wrapper, and then cut to what was written.
std::string gzip_of(const std::string& data) {
  std::string out(compressBound(uLong(data.size())) + 64, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd, while the stream's state is still valid.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(Routing, WmzIsInflatedInProcessAndCapped) {
  Recorder rec;
  std::string seen;
  rec.content["vec2vec"] = "drawing";
  routines = rec.set();
  ASSERT_EQ(direct(rec, "a.wmz", "svg", gzip_of("WMF bytes")), TOutcome::Ok);
  EXPECT_EQ(handler_of(d.route_row), "vec2vec");
  // The routine is handed the unpacked drawing with the extension .wmf, not the .wmz file.
  EXPECT_TRUE(rec.called("vec2vec(.wmf->.svg)"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the unpack folder stays";

  // A small file that would unpack to more than the cap fails clearly and leaves nothing.
  Recorder bomb;
  // 300 MiB of zeros. Deflate shrinks such a run about a thousand times, to some 300 KB, so the
  // size of the packed file gives no hint; the cap has to act on the unpacked bytes.
  const std::string zeros(300u << 20, '\0');
  fs::remove(dir / "b.wmz");
  EXPECT_EQ(direct(bomb, "b.wmz", "svg", gzip_of(zeros)), TOutcome::Failed);
  EXPECT_NE(result.reason.find("larger than"), std::string::npos) << result.reason;
  // The cap stops the job before any routine sees the data.
  EXPECT_TRUE(bomb.calls.empty());
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  // Damaged data: no stream.
  Recorder broken;
  EXPECT_EQ(direct(broken, "c.wmz", "svg", "not gzip"), TOutcome::Failed);
}

TEST_F(Routing, PltSourcesAreRepairedBeforeRouting) {
  Recorder rec;
  std::string seen;
  routines = rec.set();
  // The text is read inside the call, because the repaired file is a temporary copy that need not
  // be there after Direct returns.
  routines["vec2vec"] = [&](TPavDirect&, const std::string& src, const std::string& o, int) {
    seen = get_file(src);
    put_file(o, "x");
    return TResult{};
  };
  // PU10,0 puts the pen at (10,0), and AA0,0,90 draws an arc of 90 degrees around (0,0). It ends
  // at (0,10), which is the PD0.00000,10.00000 looked for below: the arc was replaced by pen
  // moves.
  put_file(dir / "a.plt", "IN;\r\nPU10,0;\r\nAA0,0,90;\r\n");
  d.pSettings = &s;
  d.routines = &routines;
  d.s_file = (dir / "a.plt").string();
  d.o_file = out("svg");
  ASSERT_TRUE(d.Direct().ok());
  EXPECT_NE(seen.find("PD0.00000,10.00000;"), std::string::npos) << seen;
  // The repair must not touch the user's file.
  EXPECT_EQ(get_file(dir / "a.plt"), "IN;\r\nPU10,0;\r\nAA0,0,90;\r\n");
}

TEST(DirectCapabilities, NotHereEntriesNameTheirProgramAndTheRestAreNotBuiltYet) {
  TMainSettings s;
  s.SetDefault();
  for (const TRoutineAbsence& a : routines_not_here()) {
    SCOPED_TRACE(std::string(a.routine));
    // A routine may not stand in both tables: one that is built cannot be listed as absent.
    EXPECT_EQ(direct_routines().count(a.routine), 0u) << "listed as impossible but built";
    EXPECT_EQ(routine_unavailable_reason(a.routine),
              "missing module: " + std::string(a.program) + " (" + std::string(a.why) + ")");
  }
  // The wording in full for one known entry, since the loop builds its expected text from the same
  // table it checks.
  EXPECT_EQ(routine_unavailable_reason("pdf2swf"), "missing module: pdf2swf (no SWF writer is packaged for Debian)");
  // A name found in neither table gets the other message, which names the routine itself.
  EXPECT_EQ(routine_unavailable_reason("not_yet_written"), "not_yet_written is not part of this build");
}

TEST(DirectCapabilities, SafeCopyTest) {
  // Underscores, letters and digits pass as they are, while a space, a hyphen, bytes outside ASCII
  // (here é in UTF-8) or an empty path ask for a copy. The DGN line has a space and still needs
  // none, so that extension is an exception, matched here in capitals.
  struct {
    const char* path;
    bool copy;
  } cases[] = {{"/data/plan_1.dxf", false}, {"/data/my plan.dxf", true}, {"/data/plan-1.dxf", true},
               {"", true},                  {"/data/my plan.DGN", false}, {"/data/\xc3\xa9.svg", true}};
  for (const auto& c : cases) EXPECT_EQ(needs_safe_copy(c.path), c.copy) << c.path;
}

}  // namespace
}  // namespace pav
