/*
 * Turns one drawing format into another by picking a chain of conversion routines from the two
 * file extensions. vec2vec is the main path: it goes through its stages in order, and a stage
 * either settles the result or, having made nothing, leaves the file to a later one.
 * convert_vec2vec serves the pairs that need one tool or a DXF in between, and ends in scConvert.
 * Both can call themselves with a temporary file as the new source, so the order of the tests also
 * decides how intermediates travel. Width, colour and paper settings on the shared TPavDirect
 * steer later calls and must be set before them.
 */
#include "engine/direct/vector_routes.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/direct/cad_routes.h"
#include "engine/direct/dxf_plt_edits.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/plt_lines.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/vector_route_kinds.h"
#include "engine/direct/vector_standins.h"
#include "engine/services/file_utils.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

using namespace vector_route;

// Does nothing when `from` is missing or empty, so a failed step cannot wipe out `to`. Otherwise
// `from` is moved away, by rename or, if that fails, by copy and delete.
void replace_by(const std::string& from, const std::string& to) { replace_with(from, to); }

// The DXF written again in the job's DXF version, in place; unchanged when that fails.
void rewrite_dxf_version(TPavDirect& d, const std::string& file, TSaid& said) {
  const ScopedFolder f;
  // The converter reads `file` while it writes, so the new version goes to a second file and takes
  // the old one's place only after success.
  const std::string again = f / "qvp123.dxf";
  if (said(convert_dwg_dxf(d, file, again, d.pSettings->dxf_version)).ok()) replace_by(again, file);
}

}  // namespace

// The second step is an ordinary vec2vec run with a .dgn source, so every output that vec2vec
// makes from DGN is open to GIS sources too.
TResult tab2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const ScopedFile t(tmp(".dgn"));
  if (!said(d.call("convert_dxf_shp2dgn", source, t)).ok() || !exists_file(t)) return said.fail();
  return said.result(d.call("vec2vec", t, output));
}

TResult convert_vec2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output);
  // Converts the source to `ext` with this same function, then hands the temporary path to
  // `second`. The file is deleted when the lambda returns, so `second` must finish with it and not
  // keep the path.
  auto through = [&](const std::string& ext, auto&& second) {
    const ScopedFile t(tmp(ext));
    if (!said(convert_vec2vec(d, source, t)).ok()) return said.fail();
    return second(t.path());
  };
  if (se == ".dxf" && de == ".drw") {
    return TResult::fail(missing_vector_module(output));
  }
  if (de == ".svg" && se != ".shp") {
    const ScopedFile t(tmp(".pdf"));
    if (!said(vec2adobe(d, source, t, true)).ok()) return said.fail();
    return said.result(adobe2vec(d, t, output));
  }
  if (de == ".dwg") return said.result(convert_dwg_dxf(d, source, output, s.dwg_version));
  if (se == ".dxf" && de == ".dxf") return said.result(convert_dwg_dxf(d, source, output, s.dxf_version));
  if (formats::holds(formats::TFormatSet::OgrOutputs, de)) {
    const VecKind to = vec_kind_of(output);
    // A DXF needs a single table entry, such as Dxf to Shp by one ogr2ogr step. A pair without an
    // entry fails here and is not tried through a PDF.
    if (se == ".dxf") {
      const TStandin* c = find_standin(VecKind::Dxf, to);
      return c ? said.result(run_standin(d, *c, source, output)) : said.fail();
    }
    if (de == ".shp" && (se == ".dgn" || in(kGis, key_of(source)))) return said.result(d.call("convert_dgn_dxf2shp", source, output));
    // The inner call makes the DXF; the outer one then meets a .dxf source and takes the table
    // branch above, which ends the recursion.
    return through(".dxf", [&](const std::string& t) { return said.result(convert_vec2vec(d, t, output)); });
  }
  if (de == ".dwf") {
    return TResult::fail(missing_vector_module(output));
  }
  if (se == ".plt" && !formats::holds(formats::TFormatSet::MetafileOutputs, de)) {
    const ScopedFile t(tmp(".dxf"));
    // The table has no HPGL to DXF entry, so scConvert goes through a PDF. If that fails, control
    // drops to the general conversion at the end.
    if (said(scConvert(d, source, t)).ok()) {
      if (de == ".dxf") {
        std::error_code ec;
        fs::copy_file(t.path(), output, fs::copy_options::overwrite_existing, ec);
        rewrite_dxf_version(d, output, said);
        return non_empty(output) ? TResult{} : said.fail();
      }
      said(convert_vec2vec(d, t, output));
      return non_empty(output) ? TResult{} : said.fail();
    }
  }
  // The general tool's pairs: the stand-in chain for the pair.
  said(scConvert(d, source, output));
  if (non_empty(output) && de == ".plt" && !s.plt_hpgl2) {
    // A remembered PDF that no longer exists is forgotten before change_plt runs.
    if (!exists_file(d.adobe2plt_pdf_file)) d.adobe2plt_pdf_file.clear();
    d.change_plt(output, source);
  }
  // Comes after scConvert because that may already have replaced the file with one scaled to
  // inches.
  if (non_empty(output) && de == ".dxf") rewrite_dxf_version(d, output, said);
  return non_empty(output) ? TResult{} : said.fail();
}

TResult vec2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output), key = key_of(source);
  // Starts as a failure, so a stage whose first step fails leaves r.ok() false and is not taken
  // for a success.
  TResult r = TResult::fail("");
  const bool plotter = in(kPlotter, key);
  // 1. Plotter sources.
  if (plotter) {
    if (de == ".plt") {
      const ScopedFile t(tmp(".pdf"));
      // The plot is first drawn as a PDF only to measure its page. The width must be stored before
      // change_plt_from_sc runs; when the PDF fails, width_for_plt keeps its earlier value.
      if (said(scConvert(d, source, t)).ok()) d.width_for_plt = float(pdf_page_size(t));
      if (said(scConvert(d, source, output)).ok()) d.change_plt_from_sc(output);
      if (non_empty(output)) return {};
    } else if (de == ".dxf" || de == ".dwg") {
      const ScopedFile t(tmp(".dxf"));
      if (said(scConvert(d, source, t)).ok()) said(convert_dwg_dxf(d, t, output, de == ".dxf" ? s.dxf_version : s.dwg_version));
      if (non_empty(output)) return {};
    }
    if (!non_empty(output) && de != ".svg") {
      const ScopedFile t(tmp(".pdf"));
      if (said(scConvert(d, source, t)).ok()) r = said(adobe2vec(d, t, output));
      if (r.ok()) return {};
    }
  }
  // 2. SVG output.
  if (de == ".svg") {
    if (plotter) {
      // Our own HPGL to SVG; a plot it cannot draw raises with its reason and goes no other way.
      if (said(d.call("convert_plt2svg", source, output)).ok() && non_empty(output)) return {};
    }
    if (in(kGerber, key)) {
      const ScopedFile t(tmp(".pdf"));
      if (said(scConvert(d, source, t)).ok() && (r = said(adobe2vec(d, t, output))).ok()) return {};
    }
    const ScopedFile t(tmp(".dxf"));
    // This DXF is only an intermediate, so it takes the fixed version code 5 and not the job's
    // dxf_version. A source that cannot become a DXF goes on to the later stages.
    if (said(convert_dwg_dxf(d, source, t, 5)).ok()) {
      const ScopedFile p(tmp(".pdf"));
      said(vec2adobe(d, t, p, true));
      if (non_empty(p)) {
        // The lines keep the drawing's weights as the PDF drew them (a forced width of 1 inside
        // the page's scale made hairlines); the job's own stroke width still applies when set.
        r = said(adobe2vec(d, p, output));
        // An SVG of 420 bytes is redrawn, one of 500 is kept. If a CGM step fails, r still holds
        // the first result and the small SVG stands.
        if (non_empty(output) && get_file_size(output) < 500) {
          // A next to empty SVG: the drawing is drawn again through CGM.
          const ScopedFile c(tmp(".cgm"));
          if (said(adobe2vec(d, p, c)).ok() && said(scConvert(d, c, p)).ok()) r = said(adobe2vec(d, p, output));
        }
        if (r.ok()) return {};
      }
    }
  }
  // 3. MapInfo.
  if (se == ".mif") {
    const ScopedFile t(tmp(".dxf"));
    const TStandin* c = find_standin(VecKind::Mif, VecKind::Dxf);
    // The table entry is run directly, so scConvert's scaling to inches does not touch this
    // intermediate DXF.
    if (c && said(run_standin(d, *c, source, t)).ok()) {
      if (de == ".dxf") r = said(convert_dwg_dxf(d, t, output, s.dxf_version));
      else if (de == ".dwg") r = said(convert_dwg_dxf(d, t, output, s.dwg_version));
      else r = said(vec2vec(d, t, output));
    }
    if (non_empty(output)) return {};
  }
  // 4. Plotter sources once more, through DXF, in one colour on the job's paper when asked.
  if (plotter) {
    // own_hpgl_to_svg reads sc_plt_mono and scConvert reads sc_paper_size, so both stay set
    // through the nested vec2vec and are put back only after it. The nested call has a .dxf source
    // and does not come back to this stage.
    d.sc_plt_mono = s.dxf_dwg_gray;
    d.sc_paper_size = s.pdf_paper;
    const ScopedFile t(tmp(".dxf"));
    if (said(scConvert(d, source, t)).ok()) r = said(vec2vec(d, t, output));
    d.sc_plt_mono = false;
    d.sc_paper_size = -1;
    return said.result(r);
  }
  // 5. DWF.
  if (se == ".dwf" || se == ".dwfx") {
    const ScopedFile t(tmp(".pdf"));
    if (said(convert_dwf2pdf(d, source, t)).ok()) r = said(adobe2vec(d, t, output));
    return said.result(r);
  }
  // 8. GIS data.
  if (in(kGis, key)) {
    const ScopedFile t(tmp(".pdf"));
    // A drawing of no entity is no result: the next way gets its turn, and the last one's
    // emptiness fails the file.
    const bool drawing = de == ".dxf" || formats::holds(formats::TFormatSet::OgrOutputs, de);
    // Looks only at a successful step with a drawing output; a failed step keeps its own reason.
    // Removing the file stops an empty drawing from passing as a result, and the message is
    // recorded because r is then reset to a failure without one.
    auto empty_drawing = [&] {
      if (!r.ok() || !drawing || !drawing_without_entities(output)) return false;
      remove_quiet(output);
      said(TResult::fail("the map gave a drawing without any entity"));
      return true;
    };
    if (said(d.call("convert_gis2pdf", source, t)).ok()) r = said(adobe2vec(d, t, output));
    if (empty_drawing()) r = TResult::fail("");
    // Runs after a failed PDF route as well as after an empty drawing, and only where a tab2vec
    // route exists.
    if (!r.ok() && d.has("tab2vec")) {
      r = said(d.call("tab2vec", source, output));
      if (empty_drawing()) r = TResult::fail("");
    }
    return said.result(r);
  }
  // 9. STL.
  if (se == ".stl") {
    const ScopedFile t(tmp(".dxf"));
    if (said(d.call("convert_stl2dxf", source, t)).ok()) r = said(convert_vec2vec(d, t, output));
    return said.result(r);
  }
  // 10. Gerber output.
  if (de == ".gbr") {
    // Stands before the Gerber sources, so Gerber to .gbr is also redrawn through a PDF.
    const ScopedFile t(tmp(".pdf"));
    if (said(vec2adobe(d, source, t, true)).ok()) {
      r = said(adobe2vec(d, t, output));
      if (non_empty(output)) gerber_set_generator(output);
    }
    return said.result(r);
  }
  // 11. Gerber sources.
  if (in(kGerber, key)) {
    if (de == ".plt") {
      const ScopedFile t1(tmp(".pdf"));
      // A board with a side over 14400 points, 200 inches at 72 points each, is refused in this
      // step.
      if (said(scConvert(d, source, t1)).ok()) {
        d.width_for_plt = float(pdf_page_size(t1));
        if (said(scConvert(d, t1, output)).ok() && !s.plt_hpgl2) d.change_plt_from_sc(output);
      }
      if (non_empty(output)) return {};
    }
    if (de == ".dxf") {
      // gbr2dxf writes the board at its real size; the version is changed afterwards, in place.
      if (said(gbr2dxf(d, source, output)).ok()) rewrite_dxf_version(d, output, said);
      if (non_empty(output)) return {};
    }
    const ScopedFile t(tmp(".pdf"));
    if (said(convert_gbr2pdf(d, source, t)).ok()) r = said(adobe2vec(d, t, output));
    return said.result(r);
  }
  // 12. Metafiles.
  if (se == ".emf" || se == ".wmf") {
    const ScopedFile t(tmp(".pdf"));
    if (said(d.call("convert_emf2pdf", source, t)).ok()) r = said(adobe2vec(d, t, output));
    if (r.ok()) return {};
  }
  // 13. Drawing programs.
  if (in(kDrawing, key)) {
    const ScopedFile t(tmp(".pdf"));
    if (in(kVisio, key)) {
      if (said(d.call("libre_office_to_pdf", source, t)).ok()) r = said(adobe2vec(d, t, output));
    } else if (de == ".cgm") {
      if (said(convert_svg2pdf(d, source, t)).ok()) r = said(scConvert(d, t, output));
    } else {
      // convert_pdf2dxf reads this flag and asks for polylines instead of Bezier splines, so it
      // must be set before adobe2vec.
      if (se == ".cdr") d.from_cdr = true;
      if (said(vec2adobe(d, source, t, true)).ok()) r = said(adobe2vec(d, t, output));
    }
    return said.result(r);
  }
  // 15. DGN output.
  if (de == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (!said(convert_dwg_dxf(d, source, t, 5)).ok()) return said.fail();
    return said.result(convert_vec2vec(d, t, output));
  }
  // 16. CAD sources.
  if (se == ".dwg" || se == ".dxf") {
    if (de == ".plt") {
      const ScopedFile t(tmp(".pdf"));
      if (!said(convert_dwg2pdf(d, source, t, true, false)).ok()) return said.fail();
      // A negative width_for_plt means no width is known, and the plot stays as scConvert wrote
      // it.
      if (said(scConvert(d, t, output)).ok() && !s.plt_hpgl2 && d.width_for_plt >= 0) {
        d.adobe2plt_pdf_file.clear();
        d.change_plt_from_sc(output);
      }
      return non_empty(output) ? TResult{} : said.fail();
    }
    if (de == ".dxf") return said.result(convert_dwg_dxf(d, source, output, s.dxf_version));
    if (de == ".dwg") return said.result(convert_dwg_dxf(d, source, output, s.dwg_version));
    if (de == ".dwf") {
      return TResult::fail(missing_vector_module(output));
    }
    if (de == ".shp") {
      const ScopedFile t(tmp(".dxf"));
      // The shapefile path takes version code 4 for its intermediate DXF, where the SVG and DGN
      // outputs take 5.
      if (!said(convert_dwg_dxf(d, source, t, 4)).ok()) return said.fail();
      return said.result(convert_vec2vec(d, t, output));
    }
    if (de == ".cgm" || de == ".drw") return said.result(convert_vec2vec(d, source, output));
    const ScopedFile t(tmp(".pdf"));
    if (!said(convert_dwg2pdf(d, source, t, true, true)).ok()) return said.fail();
    return said.result(adobe2vec(d, t, output));
  }
  // 17. DGN sources.
  if (se == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (said(convert_dgn2dwgdxf(d, source, t)).ok()) r = said(convert_vec2vec(d, t, output));
    // The file on disk decides: a non-empty output counts as done whatever r says.
    return non_empty(output) ? TResult{} : said.result(r);
  }
  // 19. Last resort.
  return said.result(convert_vec2vec(d, source, output));
}

TResult pages2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  // The lambda is needed because adobe2vec has a fourth, defaulted parameter, and a default is
  // lost when a function is passed by itself.
  return through_pages_pdf(d, source, output,
                           [&](const std::string& pdf, const std::string& o) { return adobe2vec(d, pdf, o); });
}

}  // namespace pav
