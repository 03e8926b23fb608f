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

void replace_by(const std::string& from, const std::string& to) { replace_with(from, to); }

// A routine of another unit: run when this build has it, else the reason stays in error_text.
int by_name(TPavDirect& d, std::string_view routine, const std::string& s, const std::string& o, int arg = 0) {
  return d.call(routine, s, o, arg).ok() ? 0 : 1;
}

// The DXF written again in the job's DXF version, in place; unchanged when that fails.
void rewrite_dxf_version(TPavDirect& d, const std::string& file) {
  const ScopedFolder f;
  const std::string again = f / "qvp123.dxf";
  if (as_code(d, convert_dwg_dxf(d, file, again, d.pSettings->dxf_version)) == 0) replace_by(again, file);
}

}  // namespace

int tab2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  const ScopedFile t(tmp(".dgn"));
  if (by_name(d, "convert_dxf_shp2dgn", source, t) != 0 || !exists_file(t)) return 1;
  return by_name(d, "vec2vec", t, output);
}

int convert_vec2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output);
  auto through = [&](const std::string& ext, auto&& second) {
    const ScopedFile t(tmp(ext));
    if (convert_vec2vec(d, source, t) != 0) return 1;
    return second(t.path());
  };
  if (se == ".dxf" && de == ".drw") {
    d.error_text = missing_vector_module(output);
    return 1;
  }
  if (de == ".svg" && se != ".shp") {
    const ScopedFile t(tmp(".pdf"));
    if (vec2adobe(d, source, t, true) != 0) return 1;
    return adobe2vec(d, t, output);
  }
  if (de == ".dwg") return as_code(d, convert_dwg_dxf(d, source, output, s.dwg_version));
  if (se == ".dxf" && de == ".dxf") return as_code(d, convert_dwg_dxf(d, source, output, s.dxf_version));
  if (formats::holds(formats::TFormatSet::OgrOutputs, de)) {
    const VecKind to = vec_kind_of(output);
    if (se == ".dxf") {
      const TStandin* c = find_standin(VecKind::Dxf, to);
      return c ? as_code(d, run_standin(d, *c, source, output)) : 1;
    }
    if (de == ".shp" && (se == ".dgn" || in(kGis, key_of(source)))) return by_name(d, "convert_dgn_dxf2shp", source, output);
    return through(".dxf", [&](const std::string& t) { return convert_vec2vec(d, t, output); });
  }
  if (de == ".dwf") {
    d.error_text = missing_vector_module(output);
    return 1;
  }
  if (se == ".plt" && !formats::holds(formats::TFormatSet::MetafileOutputs, de)) {
    const ScopedFile t(tmp(".dxf"));
    if (as_code(d, scConvert(d, source, t)) == 0) {
      if (de == ".dxf") {
        std::error_code ec;
        fs::copy_file(t.path(), output, fs::copy_options::overwrite_existing, ec);
        rewrite_dxf_version(d, output);
        return non_empty(output) ? 0 : 1;
      }
      convert_vec2vec(d, t, output);
      return non_empty(output) ? 0 : 1;
    }
  }
  // The general tool's pairs: the stand-in chain for the pair.
  as_code(d, scConvert(d, source, output));
  if (non_empty(output) && de == ".plt" && !s.plt_hpgl2) {
    if (!exists_file(d.adobe2plt_pdf_file)) d.adobe2plt_pdf_file.clear();
    d.change_plt(output, source);
  }
  if (non_empty(output) && de == ".dxf") rewrite_dxf_version(d, output);
  return non_empty(output) ? 0 : 1;
}

int vec2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output), key = key_of(source);
  int r = 1;
  const bool plotter = in(kPlotter, key);
  // 1. Plotter sources.
  if (plotter) {
    if (de == ".plt") {
      const ScopedFile t(tmp(".pdf"));
      if (as_code(d, scConvert(d, source, t)) == 0) d.width_for_plt = float(pdf_page_size(t));
      if (as_code(d, scConvert(d, source, output)) == 0) d.change_plt_from_sc(output);
      if (non_empty(output)) return 0;
    } else if (de == ".dxf" || de == ".dwg") {
      const ScopedFile t(tmp(".dxf"));
      if (as_code(d, scConvert(d, source, t)) == 0) as_code(d, convert_dwg_dxf(d, t, output, de == ".dxf" ? s.dxf_version : s.dwg_version));
      if (non_empty(output)) return 0;
    }
    if (!non_empty(output) && de != ".svg") {
      const ScopedFile t(tmp(".pdf"));
      if (as_code(d, scConvert(d, source, t)) == 0) r = adobe2vec(d, t, output);
      if (r == 0) return 0;
    }
  }
  // 2. SVG output.
  if (de == ".svg") {
    if (plotter) {
      // Our own HPGL to SVG; a plot it cannot draw raises with its reason and goes no other way.
      if (d.call("convert_plt2svg", source, output).ok() && non_empty(output)) return 0;
    }
    if (in(kGerber, key)) {
      const ScopedFile t(tmp(".pdf"));
      if (as_code(d, scConvert(d, source, t)) == 0 && (r = adobe2vec(d, t, output)) == 0) return 0;
    }
    const ScopedFile t(tmp(".dxf"));
    if (as_code(d, convert_dwg_dxf(d, source, t, 5)) == 0) {
      const ScopedFile p(tmp(".pdf"));
      vec2adobe(d, t, p, true);
      if (non_empty(p)) {
        // The lines keep the drawing's weights as the PDF drew them (a forced width of 1 inside
        // the page's scale made hairlines); the job's own stroke width still applies when set.
        r = adobe2vec(d, p, output);
        if (non_empty(output) && get_file_size(output) < 500) {
          // A next to empty SVG: the drawing is drawn again through CGM.
          const ScopedFile c(tmp(".cgm"));
          if (adobe2vec(d, p, c) == 0 && as_code(d, scConvert(d, c, p)) == 0) r = adobe2vec(d, p, output);
        }
        if (r == 0) return 0;
      }
    }
  }
  // 3. MapInfo.
  if (se == ".mif") {
    const ScopedFile t(tmp(".dxf"));
    const TStandin* c = find_standin(VecKind::Mif, VecKind::Dxf);
    if (c && as_code(d, run_standin(d, *c, source, t)) == 0) {
      if (de == ".dxf") r = as_code(d, convert_dwg_dxf(d, t, output, s.dxf_version));
      else if (de == ".dwg") r = as_code(d, convert_dwg_dxf(d, t, output, s.dwg_version));
      else r = vec2vec(d, t, output);
    }
    if (non_empty(output)) return 0;
  }
  // 4. Plotter sources once more, through DXF, in one colour on the job's paper when asked.
  if (plotter) {
    d.sc_plt_mono = s.dxf_dwg_gray;
    d.sc_paper_size = s.pdf_paper;
    const ScopedFile t(tmp(".dxf"));
    if (as_code(d, scConvert(d, source, t)) == 0) r = vec2vec(d, t, output);
    d.sc_plt_mono = false;
    d.sc_paper_size = -1;
    return r;
  }
  // 5. DWF.
  if (se == ".dwf" || se == ".dwfx") {
    const ScopedFile t(tmp(".pdf"));
    if (as_code(d, convert_dwf2pdf(d, source, t)) == 0) r = adobe2vec(d, t, output);
    return r;
  }
  // 8. GIS data.
  if (in(kGis, key)) {
    const ScopedFile t(tmp(".pdf"));
    // A drawing of no entity is no result: the next way gets its turn, and the last one's
    // emptiness fails the file.
    const bool drawing = de == ".dxf" || formats::holds(formats::TFormatSet::OgrOutputs, de);
    auto empty_drawing = [&] {
      if (r != 0 || !drawing || !drawing_without_entities(output)) return false;
      remove_quiet(output);
      d.error_text = "the map gave a drawing without any entity";
      return true;
    };
    if (by_name(d, "convert_gis2pdf", source, t) == 0) r = adobe2vec(d, t, output);
    if (empty_drawing()) r = 1;
    if (r == 1 && d.has("tab2vec")) {
      r = by_name(d, "tab2vec", source, output);
      if (empty_drawing()) r = 1;
    }
    return r;
  }
  // 9. STL.
  if (se == ".stl") {
    const ScopedFile t(tmp(".dxf"));
    if (by_name(d, "convert_stl2dxf", source, t) == 0) r = convert_vec2vec(d, t, output);
    return r;
  }
  // 10. Gerber output.
  if (de == ".gbr") {
    const ScopedFile t(tmp(".pdf"));
    if (vec2adobe(d, source, t, true) == 0) {
      r = adobe2vec(d, t, output);
      if (non_empty(output)) gerber_set_generator(output);
    }
    return r;
  }
  // 11. Gerber sources.
  if (in(kGerber, key)) {
    if (de == ".plt") {
      const ScopedFile t1(tmp(".pdf"));
      if (as_code(d, scConvert(d, source, t1)) == 0) {
        d.width_for_plt = float(pdf_page_size(t1));
        if (as_code(d, scConvert(d, t1, output)) == 0 && !s.plt_hpgl2) d.change_plt_from_sc(output);
      }
      if (non_empty(output)) return 0;
    }
    if (de == ".dxf") {
      if (as_code(d, gbr2dxf(d, source, output)) == 0) rewrite_dxf_version(d, output);
      if (non_empty(output)) return 0;
    }
    const ScopedFile t(tmp(".pdf"));
    if (as_code(d, convert_gbr2pdf(d, source, t)) == 0) r = adobe2vec(d, t, output);
    return r;
  }
  // 12. Metafiles.
  if (se == ".emf" || se == ".wmf") {
    const ScopedFile t(tmp(".pdf"));
    if (by_name(d, "convert_emf2pdf", source, t) == 0) r = adobe2vec(d, t, output);
    if (r == 0) return 0;
  }
  // 13. Drawing programs.
  if (in(kDrawing, key)) {
    const ScopedFile t(tmp(".pdf"));
    if (in(kVisio, key)) {
      if (by_name(d, "libre_office_to_pdf", source, t) == 0) r = adobe2vec(d, t, output);
    } else if (de == ".cgm") {
      if (as_code(d, convert_svg2pdf(d, source, t)) == 0) r = as_code(d, scConvert(d, t, output));
    } else {
      if (se == ".cdr") d.from_cdr = true;
      if (vec2adobe(d, source, t, true) == 0) r = adobe2vec(d, t, output);
    }
    return r;
  }
  // 15. DGN output.
  if (de == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (as_code(d, convert_dwg_dxf(d, source, t, 5)) != 0) return 1;
    return convert_vec2vec(d, t, output);
  }
  // 16. CAD sources.
  if (se == ".dwg" || se == ".dxf") {
    if (de == ".plt") {
      const ScopedFile t(tmp(".pdf"));
      if (as_code(d, convert_dwg2pdf(d, source, t, true, false)) != 0) return 1;
      if (as_code(d, scConvert(d, t, output)) == 0 && !s.plt_hpgl2 && d.width_for_plt >= 0) {
        d.adobe2plt_pdf_file.clear();
        d.change_plt_from_sc(output);
      }
      return non_empty(output) ? 0 : 1;
    }
    if (de == ".dxf") return as_code(d, convert_dwg_dxf(d, source, output, s.dxf_version));
    if (de == ".dwg") return as_code(d, convert_dwg_dxf(d, source, output, s.dwg_version));
    if (de == ".dwf") {
      d.error_text = missing_vector_module(output);
      return 1;
    }
    if (de == ".shp") {
      const ScopedFile t(tmp(".dxf"));
      if (as_code(d, convert_dwg_dxf(d, source, t, 4)) != 0) return 1;
      return convert_vec2vec(d, t, output);
    }
    if (de == ".cgm" || de == ".drw") return convert_vec2vec(d, source, output);
    const ScopedFile t(tmp(".pdf"));
    if (as_code(d, convert_dwg2pdf(d, source, t, true, true)) != 0) return 1;
    return adobe2vec(d, t, output);
  }
  // 17. DGN sources.
  if (se == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (as_code(d, convert_dgn2dwgdxf(d, source, t)) == 0) r = convert_vec2vec(d, t, output);
    return non_empty(output) ? 0 : r;
  }
  // 19. Last resort.
  return convert_vec2vec(d, source, output);
}

int pages2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  return through_pages_pdf(d, source, output, [&](const std::string& pdf, const std::string& o) {
           adobe2vec(d, pdf, o);
           return TResult{};
         }).ok() ? 0 : 1;
}

}  // namespace pav
