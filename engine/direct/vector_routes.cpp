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
#include "engine/direct/vector_standins.h"
#include "engine/services/file_utils.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGis = ";tab;e00;bna;geojson;json;gxt;gmt;gtm;gtz;rec;000;ntf;gpx;kml;gml;kmz;fit;shp;ntf;crd;";
constexpr std::string_view kGerber =
    ";grb;gbp;gpb;gko;gm2;gbo;gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;"
    "gts;gbs;gto;drl;gm4;xln;pho;spl;";
constexpr std::string_view kPlotter = ";hpgl;hpg;plt;hp2;";
constexpr std::string_view kDrawing = ";sk1;emf;wmf;cmx;cdr;svg;svgz;vsd;vss;vdx;vsdm;vsdx;";
constexpr std::string_view kVisio = ";vsd;vss;vdx;vsdm;vsdx;";

bool non_empty(const std::string& f) { return file_made(f); }
std::string key_of(const std::string& path) {
  std::string e = own_extension(path);
  if (!e.empty()) e.erase(0, 1);
  return ";" + e + ";";
}
bool in(std::string_view list, const std::string& key) { return list.find(key) != std::string_view::npos; }

void replace_by(const std::string& from, const std::string& to) { replace_with(from, to); }

std::string tmp(const std::string& ext) { return make_temp_name() + ext; }

// A routine of another unit: run when this build has it, else the reason stays in error_text.
int by_name(TPavDirect& d, std::string_view routine, const std::string& s, const std::string& o, int arg = 0) {
  return d.call(routine, s, o, arg);
}

// The DXF written again in the job's DXF version, in place; unchanged when that fails.
void rewrite_dxf_version(TPavDirect& d, const std::string& file) {
  const ScopedFolder f;
  const std::string again = f / "qvp123.dxf";
  if (convert_dwg_dxf(d, file, again, d.pSettings->dxf_version) == 0) replace_by(again, file);
}

// The finish of a PDF made for a PS, EPS or AI destination.
int finish_from(TPavDirect& d, const std::string& w, const std::string& output) {
  const std::string de = own_extension(output);
  if (de == ".pdf") return non_empty(output) ? 0 : 1;
  int r = 1;
  if (de == ".ai") {
    std::error_code ec;
    fs::copy_file(w, output, fs::copy_options::overwrite_existing, ec);
    if (d.pSettings->ai_preview && d.has("add_xmp_thumbnail")) d.call("add_xmp_thumbnail", output, "");
    r = non_empty(output) ? 0 : 1;
  } else {
    r = adobe(d, w, output);
  }
  remove_quiet(w);
  return non_empty(output) || !d.TempFiles.empty() ? 0 : r;
}

// One page of a PDF to one drawing file.
void page_to_drawing(TPavDirect& d, const std::string& page, const std::string& on, const std::string& sw) {
  const TMainSettings& s = *d.pSettings;
  const std::string de = own_extension(on);
  if (de == ".svg") {
    if (s.svg_units == 1) {
      const ScopedFile q(tmp(".pdf"));
      if (pdf_scale_pages(page, q, 25.4 / 72) == 0 && pdf2svg_pop(q, on) == 0) svg_pt_to_mm(on);
    } else {
      pdf2svg_pop(page, on);
    }
    if (!non_empty(on)) return;
    if (s.svg_remove_fill) svg_make_outline(on);
    if (!sw.empty()) svg_set_stroke_width(on, sw);
    else if (s.svg_set_sw) svg_set_stroke_width(on, s.svg_sw);
    if (s.svg_set_color) svg_add_background(on, s.svg_color_r, s.svg_color_g, s.svg_color_b);
    if (s.emf_rclbounds && d.g_ext1 == ".emf" && d.g_ext2 == ".svg") svg_remove_pt_units(on);
    return;
  }
  if (de == ".plt") {
    d.adobe2plt = true;
    d.adobe2plt_pdf_file = page;
    if (scConvert(d, page, on) == 0 && !s.plt_hpgl2) d.change_plt_from_sc(on);
    return;
  }
  if (de == ".dxf" || de == ".dwg" || de == ".dgn" || de == ".shp") {
    const ScopedFile dxf(tmp(".dxf"));
    if (convert_pdf2dxf(d, page, dxf, false) != 0) return;
    if (de == ".dxf") convert_dwg_dxf(d, dxf, on, s.dxf_version);
    else convert_vec2vec(d, dxf, on);
    return;
  }
  // PCL, CGM, EMF, WMF, Gerber and the rest: the stand-ins' PDF half.
  scConvert(d, page, on);
  if (de == ".gbr" && non_empty(on)) gerber_set_generator(on);
}

}  // namespace

int adobe2vec(TPavDirect& d, const std::string& source, const std::string& output, const std::string& sw) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output);
  std::string w = source;
  const ScopedFile made(tmp(".pdf"));
  if (se == ".eps" || se == ".ps" || se == ".ai") {
    if (adobe(d, source, made) != 0) return 1;
    w = made;
  } else if (se == ".xps" || se == ".oxps") {
    if (by_name(d, "convert_xps_pdf", source, made) != 0 || !non_empty(made)) return 1;
    w = made;
  }
  const std::size_t noted = d.TempFiles.size();
  int r = 1, pages = 0;
  remove_quiet(output);
  for (int n = 1; s.pages_limit <= 0 || n <= s.pages_limit; ++n) {
    const ScopedFile pn(tmp(".pdf"));
    if (pdf_page(d, w, pn, n) != 0 || !non_empty(pn)) break;
    ++pages;
    if (s.create_any_thumb && !d.thumb_file.empty() && !exists_file(d.thumb_file))
      pdf_page_to_tif(pn, d.thumb_file, 1, 36);
    std::string page = pn;
    const ScopedFile filtered(tmp(".pdf"));
    if (s.ignore_raster == 1) {
      // The pictures go; the vector content stays.
      TPsRun run;
      run.device = "pdfwrite";
      run.options = {"-dAutoRotatePages=/None", "-dFILTERIMAGE"};
      run.output = filtered;
      run.input = pn;
      if (run_ps_interpreter(run, filtered)) page = filtered;
    }
    const std::string on = n == 1 ? output : tmp(de);
    page_to_drawing(d, page, on, sw);
    if (exists_file(on) && get_file_size(on) == 0) remove_quiet(on);
    if (non_empty(on)) {
      d.TempFiles.push_back({on, n - 1, {}});
      r = 0;
    }
  }
  d.adobe2plt_pdf_file.clear();
  if (pages == 1) {
    d.TempFiles.resize(noted);
    return non_empty(output) ? 0 : 1;
  }
  if (pages == 0 && d.error_text.empty()) d.error_text = "no page of the document could be read";
  return r == 0 || non_empty(output) ? 0 : 1;
}

int ai2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  const ScopedFile t(tmp(".pdf"));
  if (adobe(d, source, t) == 0) adobe2vec(d, t, output);
  return non_empty(output) ? 0 : 1;
}

int vec2adobe(TPavDirect& d, const std::string& source, const std::string& output, bool temp) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output), key = key_of(source);
  const bool pdf_out = de == ".pdf";
  const std::string w = pdf_out ? output : tmp(".pdf");
  auto finish = [&] { return pdf_out ? (non_empty(output) ? 0 : 1) : finish_from(d, w, output); };
  int r = 1;
  if (se == ".pcl" && (de == ".pdf" || de == ".ps" || de == ".eps")) return by_name(d, "convert_pcl_pdf", source, output);
  if (se == ".emf" || se == ".wmf") {
    r = by_name(d, "convert_emf2pdf", source, w);
    if (non_empty(w) && finish() == 0) return 0;
  }
  if (in(";wpg;", key) || in(kDrawing, key)) {
    if (in(";wpg;", key) || in(kVisio, key)) {
      if (by_name(d, "libre_office_to_pdf", source, w) == 0 && non_empty(w)) r = 0;
    } else if (se == ".cdr" || se == ".cmx") {
      if (by_name(d, "libre_office_to_pdf", source, w) == 0 && non_empty(w)) r = 0;
      if (!non_empty(w) && d.error_text.empty()) d.error_text = "missing module: uniconvertor (no CorelDRAW converter)";
    } else {
      r = convert_svg2pdf(d, source, w);
    }
    if (!non_empty(w)) return 1;
    return finish();
  }
  if (in(kGis, key)) {
    r = by_name(d, "convert_gis2pdf", source, w);
    if (r != 0) return r;
    return finish();
  }
  if (se == ".stl" || se == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    const int made = se == ".stl" ? by_name(d, "convert_stl2dxf", source, t) : convert_dgn2dwgdxf(d, source, t);
    if (made == 0) {
      if (convert_dwg2pdf(d, t, w, temp, false) == 0) return finish();
      return 1;
    }
  }
  if (se == ".dxf" || se == ".dwg" || se == ".dwf" || se == ".dwfx") {
    convert_dwg2pdf(d, source, w, temp, true);
    if (!non_empty(w)) return 1;
    return finish();
  }
  if (in(";hp2;cgm;hpg;hpgl;plt;", key) || in(kGerber, key)) {
    d.sc_plt_mono = s.dxf_dwg_gray;
    d.sc_paper_size = s.pdf_paper;
    scConvert(d, source, w);
    d.sc_plt_mono = false;
    d.sc_paper_size = -1;
    if (!non_empty(w) && in(kGerber, key)) convert_gbr2pdf(d, source, w);
    if (!non_empty(w)) return 1;
    return finish();
  }
  const ScopedFile t(tmp(".dxf"));
  if (convert_vec2vec(d, source, t) == 0) convert_dwg2pdf(d, t, w, false, false);
  if (!non_empty(w)) return 1;
  return finish();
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
  if (de == ".dwg") return convert_dwg_dxf(d, source, output, s.dwg_version);
  if (se == ".dxf" && de == ".dxf") return convert_dwg_dxf(d, source, output, s.dxf_version);
  if (de == ".dgn" || de == ".shp" || de == ".mif") {
    const VecKind to = vec_kind_of(output);
    if (se == ".dxf") {
      const TStandin* c = find_standin(VecKind::Dxf, to);
      return c ? run_standin(d, *c, source, output) : 1;
    }
    if (de == ".shp" && (se == ".dgn" || in(kGis, key_of(source)))) return by_name(d, "convert_dgn_dxf2shp", source, output);
    return through(".dxf", [&](const std::string& t) { return convert_vec2vec(d, t, output); });
  }
  if (de == ".dwf") {
    d.error_text = missing_vector_module(output);
    return 1;
  }
  if (se == ".plt" && de != ".cgm" && de != ".emf" && de != ".wmf") {
    const ScopedFile t(tmp(".dxf"));
    if (scConvert(d, source, t) == 0) {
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
  scConvert(d, source, output);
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
      if (scConvert(d, source, t) == 0) d.width_for_plt = float(pdf_page_size(t));
      if (scConvert(d, source, output) == 0) d.change_plt_from_sc(output);
      if (non_empty(output)) return 0;
    } else if (de == ".dxf" || de == ".dwg") {
      const ScopedFile t(tmp(".dxf"));
      if (scConvert(d, source, t) == 0) convert_dwg_dxf(d, t, output, de == ".dxf" ? s.dxf_version : s.dwg_version);
      if (non_empty(output)) return 0;
    }
    if (!non_empty(output) && de != ".svg") {
      const ScopedFile t(tmp(".pdf"));
      if (scConvert(d, source, t) == 0) r = adobe2vec(d, t, output);
      if (r == 0) return 0;
    }
  }
  // 2. SVG output.
  if (de == ".svg") {
    if (plotter) {
      // The plot normalised to one command per line, then our own HPGL to SVG.
      const ScopedFile t(tmp(".plt"));
      split_plt_commands(source, t);
      if (exists_file(t) && d.call("convert_plt2svg", t, output) == 0 && non_empty(output)) return 0;
    }
    if (in(kGerber, key)) {
      const ScopedFile t(tmp(".pdf"));
      if (scConvert(d, source, t) == 0 && (r = adobe2vec(d, t, output)) == 0) return 0;
    }
    const ScopedFile t(tmp(".dxf"));
    if (convert_dwg_dxf(d, source, t, 5) == 0) {
      const ScopedFile p(tmp(".pdf"));
      vec2adobe(d, t, p, true);
      if (non_empty(p)) {
        // The stroke width is this conversion's own: the shared settings stay as they are.
        r = adobe2vec(d, p, output, "1.0");
        if (non_empty(output) && get_file_size(output) < 500) {
          // A next to empty SVG: the drawing is drawn again through CGM.
          const ScopedFile c(tmp(".cgm"));
          if (adobe2vec(d, p, c) == 0 && scConvert(d, c, p) == 0) r = adobe2vec(d, p, output, "1.0");
        }
        if (r == 0) return 0;
      }
    }
  }
  // 3. MapInfo.
  if (se == ".mif") {
    const ScopedFile t(tmp(".dxf"));
    const TStandin* c = find_standin(VecKind::Mif, VecKind::Dxf);
    if (c && run_standin(d, *c, source, t) == 0) {
      if (de == ".dxf") r = convert_dwg_dxf(d, t, output, s.dxf_version);
      else if (de == ".dwg") r = convert_dwg_dxf(d, t, output, s.dwg_version);
      else r = vec2vec(d, t, output);
    }
    if (non_empty(output)) return 0;
  }
  // 4. Plotter sources once more, through DXF, in one colour on the job's paper when asked.
  if (plotter) {
    d.sc_plt_mono = s.dxf_dwg_gray;
    d.sc_paper_size = s.pdf_paper;
    const ScopedFile t(tmp(".dxf"));
    if (scConvert(d, source, t) == 0) r = vec2vec(d, t, output);
    d.sc_plt_mono = false;
    d.sc_paper_size = -1;
    return r;
  }
  // 5. DWF.
  if (se == ".dwf" || se == ".dwfx") {
    const ScopedFile t(tmp(".pdf"));
    if (convert_dwf2pdf(d, source, t) == 0) r = adobe2vec(d, t, output);
    return r;
  }
  // 8. GIS data.
  if (in(kGis, key)) {
    const ScopedFile t(tmp(".pdf"));
    if (by_name(d, "convert_gis2pdf", source, t) == 0) r = adobe2vec(d, t, output);
    if (r == 1 && d.has("tab2vec")) r = by_name(d, "tab2vec", source, output);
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
      if (scConvert(d, source, t1) == 0) {
        d.width_for_plt = float(pdf_page_size(t1));
        if (scConvert(d, t1, output) == 0 && !s.plt_hpgl2) d.change_plt_from_sc(output);
      }
      if (non_empty(output)) return 0;
    }
    if (de == ".dxf") {
      if (gbr2dxf(d, source, output) == 0) rewrite_dxf_version(d, output);
      if (non_empty(output)) return 0;
    }
    const ScopedFile t(tmp(".pdf"));
    if (convert_gbr2pdf(d, source, t) == 0) r = adobe2vec(d, t, output);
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
      if (convert_svg2pdf(d, source, t) == 0) r = scConvert(d, t, output);
    } else {
      if (se == ".cdr") d.from_cdr = true;
      if (vec2adobe(d, source, t, true) == 0) r = adobe2vec(d, t, output);
    }
    return r;
  }
  // 15. DGN output.
  if (de == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (convert_dwg_dxf(d, source, t, 5) != 0) return 1;
    return convert_vec2vec(d, t, output);
  }
  // 16. CAD sources.
  if (se == ".dwg" || se == ".dxf") {
    if (de == ".plt") {
      const ScopedFile t(tmp(".pdf"));
      if (convert_dwg2pdf(d, source, t, true, false) != 0) return 1;
      if (scConvert(d, t, output) == 0 && !s.plt_hpgl2 && d.width_for_plt >= 0) {
        d.adobe2plt_pdf_file.clear();
        d.change_plt_from_sc(output);
      }
      return non_empty(output) ? 0 : 1;
    }
    if (de == ".dxf") return convert_dwg_dxf(d, source, output, s.dxf_version);
    if (de == ".dwg") return convert_dwg_dxf(d, source, output, s.dwg_version);
    if (de == ".dwf") {
      d.error_text = missing_vector_module(output);
      return 1;
    }
    if (de == ".shp") {
      const ScopedFile t(tmp(".dxf"));
      if (convert_dwg_dxf(d, source, t, 4) != 0) return 1;
      return convert_vec2vec(d, t, output);
    }
    if (de == ".cgm" || de == ".drw") return convert_vec2vec(d, source, output);
    const ScopedFile t(tmp(".pdf"));
    if (convert_dwg2pdf(d, source, t, true, true) != 0) return 1;
    return adobe2vec(d, t, output);
  }
  // 17. DGN sources.
  if (se == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    if (convert_dgn2dwgdxf(d, source, t) == 0) r = convert_vec2vec(d, t, output);
    return non_empty(output) ? 0 : r;
  }
  // 19. Last resort.
  return convert_vec2vec(d, source, output);
}

int gbr2dxf(TPavDirect& d, const std::string& source, const std::string& output) {
  // gerbv draws the board without a border (-B 0) at its real size; pstoedit's millimetres keep
  // that size, so the drawing is not rescaled.
  remove_quiet(output);
  const TStandin chain{VecKind::Gerber, VecKind::Dxf,
                       {{"gerbv", {"gerbv.exe", "-x", "pdf", "-B", "0", "-o", "$out", "$in"}, nullptr, ".pdf"}}};
  const ScopedFile pdf(tmp(".pdf"));
  if (run_standin(d, chain, source, pdf) != 0) return 1;
  if (convert_pdf2dxf(d, pdf, output, false) != 0) return 1;
  set_dxf_mm(output);
  return non_empty(output) ? 0 : 1;
}

int convert_gbr2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  const TStandin* c = find_standin(VecKind::Gerber, VecKind::Pdf);
  if (c) run_standin(d, *c, source, output);
  return non_empty(output) ? 0 : 1;
}

}  // namespace pav
