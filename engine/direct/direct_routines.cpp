// The routine set of the direct converter: one line per routine this build holds. Units that
// bring more routines add their lines here.
#include "engine/direct/cad_routes.h"
#include "engine/direct/camera_astro.h"
#include "engine/direct/comic_pages.h"
#include "engine/direct/document_routes.h"
#include "engine/direct/emf_routes.h"
#include "engine/direct/large_rasters.h"
#include "engine/direct/office_routes.h"
#include "engine/direct/gis_routes.h"
#include "engine/direct/model_routes.h"
#include "engine/direct/page_jpegs.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/direct/read_write_route.h"
#include "engine/direct/psd_to_svg.h"
#include "engine/direct/stl_to_wrl.h"
#include "engine/direct/text_pdf.h"
#include "engine/direct/video_gif.h"
#include "engine/direct/web_pdf.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/direct/plt_lines.h"
#include "engine/services/dxf_routines.h"
#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/page_list.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/svg_cleanup.h"
#include "engine/services/text_utils.h"
#include "settings/main_settings.h"

namespace pav {

namespace {
// The services below answer 0 when their output is written and know no reason: a failure says
// none, so the reason said before it stands for the log line.
TResult written_if_zero(int rc) { return rc == 0 ? TResult{} : TResult::fail(""); }
}  // namespace

const TDirectRoutines& direct_routines() {
  static const TDirectRoutines set = {
      {"convert_plt2svg", [](TPavDirect& d, const std::string& s, const std::string& o,
                             int) {
         if (const TResult r = convert_plt2svg(s, o, *d.pSettings, &d.notes); !r.ok()) return r;
         if (plt_svg_draws(o)) return TResult{};
         remove_quiet(o);
         return TResult::fail("the plot draws nothing");
       }},
      {"convert_psd2svg", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_psd2svg(s, o);
       }},
      {"convert_stl_to_wrl", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_stl_to_wrl(s, o, d.job_source);
       }},
      {"video2gif", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return video2gif(s, o, *d.pSettings);
       }},
      {"cbr2jpg", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return cbr2jpg(s, *d.pSettings, d.TempFiles);
       }},
      {"pdf2jpg", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return pdf2jpg(s, *d.pSettings, d.TempFiles);
       }},
      {"convert_svs", [](TPavDirect& d, const std::string& s, const std::string& o, int level) {
         return convert_svs(s, o, level, *d.pSettings);
       }},
      {"convert_scn", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_scn(s, o, *d.pSettings);
       }},
      {"convert_jp2", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_jp2(s, o, *d.pSettings);
       }},
      {"convert_psb", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_psb(s, o, *d.pSettings);
       }},
      // The engine's own readers and writers: WebP (alpha laid on the transparency colour, or
      // white, for destinations without alpha), .001 scanner files, SFF faxes.
      {"convert_webp", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         const std::string ext = own_extension(o);
         if (ext != ".gif" && ext != ".jpg") return read_then_write(d, s, o);
         const TMainSettings& st = *d.pSettings;
         const TColor back = st.show_transp ? TColor(st.transp_red | st.transp_green << 8 | st.transp_blue << 16) : clWhite;
         return read_then_write(d, s, o, [&](TPavPage& p) {
           if (p.bitmap && p.bitmap->GetHasAlphaChannel()) p.bitmap->RemoveAlphaChannel(true, back);
         });
       }},
      {"oo1_to_tif", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return read_then_write(d, s, o);
       }},
      {"sff2xxx", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return read_then_write(d, s, o);
       }},
      {"convert_vsi", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_vsi(s, o, *d.pSettings);
       }},
      {"i_magick", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return i_magick(s, o);
       }},
      {"raw2fits", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return raw2fits(s, o);
       }},
      {"cr3_to_jpg", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return cr3_to_jpg(s, o, *d.pSettings);
       }},
      {"convert_exr", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_exr(s, o);
       }},
      {"avif2jxr", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return avif2jxr(s, o);
       }},
      {"svg2png", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return svg2png(s, o, *d.pSettings);
       }},
      // PDF and PostScript routes.
      {"adobe", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return adobe(d, s, o); }},
      {"pdf2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pdf2pdf(d, s, o); }},
      {"pdf_page", [](TPavDirect& d, const std::string& s, const std::string& o, int n) { return pdf_page(d, s, o, n); }},
      {"pdf2pdf_with_ocr",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pdf2pdf_with_ocr(d, s, o); }},
      {"pdf2svg_pop", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pdf2svg_pop(s, o); }},
      {"convert_svg2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_svg2pdf(d, s, o); }},
      {"convert_one_page_svg2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_svg2pdf(d, s, o); }},
      {"convert_svg2pdf_for_dxf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_svg2pdf_for_dxf(s, o); }},
      // Office documents and XPS.
      {"libre_office_to_pdf", [](TPavDirect& d, const std::string& s, const std::string& o,
                                 int) { return libre_office_to_pdf(d, s, o); }},
      {"ms2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return libre_office_to_pdf(d, s, o);
       }},
      {"doc2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return doc2pdf(d, s, o); }},
      {"doc2eps_ps", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return doc2eps_ps(d, s, o); }},
      {"convert_xps_pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_xps_pdf(d, s, o); }},
      // Text documents.
      {"text2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return text2pdf(d, s, o); }},
      {"wpd2txt", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return wpd2txt(d, s, o); }},
      {"cbr2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return cbr2pdf(d, s, o); }},
      {"pages2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pages2pdf(d, s, o); }},
      {"djvu2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return djvu2pdf(d, s, o); }},
      {"gif2webp", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return gif2webp(d, s, o); }},
      {"html2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return html2pdf(d, s, o); }},
      {"xml2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return xml2pdf(d, s, o); }},
      {"convert_emf2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_emf2pdf(d, s, o); }},
      {"emf_raster_pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return emf_raster_pdf(d, s, o); }},
      {"convert_pdf2emfwmf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_pdf2emfwmf(d, s, o); }},
      {"convert_pdf2pcl",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_pdf2pcl(d, s, o); }},
      {"inkscape2svg", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return inkscape2svg(s, o); }},
      {"inkscape2eps", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return inkscape2eps(s, o); }},
      {"inkscape2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return inkscape2pdf(s, o); }},
      // Finishing steps: the source PDF is rewritten in place.
      {"crop_pdf", [](TPavDirect& d, const std::string& s, const std::string&, int) { return crop_pdf(d, s); }},
      {"curve_pdf", [](TPavDirect& d, const std::string& s, const std::string&, int) { return curve_pdf(d, s); }},
      // Vector and CAD routes.
      {"vec2vec", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return vec2vec(d, s, o); }},
      {"tab2vec", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return tab2vec(d, s, o); }},
      {"convert_vec2vec",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_vec2vec(d, s, o); }},
      {"vec2adobe",
       [](TPavDirect& d, const std::string& s, const std::string& o, int temp) { return vec2adobe(d, s, o, temp != 0); }},
      {"adobe2vec", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return adobe2vec(d, s, o); }},
      {"ai2vec", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return ai2vec(d, s, o); }},
      {"pages2vec", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pages2vec(d, s, o); }},
      {"pages2adobe",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pages2adobe(d, s, o); }},
      {"extract_from_svgz",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return extract_from_svgz(d, s, o); }},
      {"scConvert", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return scConvert(d, s, o); }},
      {"gbr2dxf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return gbr2dxf(d, s, o); }},
      {"convert_gbr2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_gbr2pdf(d, s, o); }},
      {"convert_pdf2dxf", [](TPavDirect& d, const std::string& s, const std::string& o, int spline) {
         return convert_pdf2dxf(d, s, o, spline != 0);
       }},
      {"convert_dwg_dxf", [](TPavDirect& d, const std::string& s, const std::string& o, int version) {
         return convert_dwg_dxf(d, s, o, version);
       }},
      {"convert_dgn2dwgdxf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_dgn2dwgdxf(d, s, o); }},
      {"convert_dwf2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_dwf2pdf(d, s, o); }},
      {"convert_dwg2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_dwg2pdf(d, s, o, false, true); }},
      // The layer split of DXF outputs: the names one per line into `o`, then layer `index` alone.
      {"dxf_list_layers", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         std::vector<std::string> names;
         dxf_list_layers(s, names);
         if (names.empty()) return TResult::fail("");
         write_plt_lines(o, names);
         return TResult{};
       }},
      {"dxf_extract_layer", [](TPavDirect& d, const std::string& s, const std::string& o, int index) {
         std::vector<std::string> names;
         dxf_list_layers(s, names);
         if (index < 0 || std::size_t(index) >= names.size()) return TResult::fail("");
         return written_if_zero(dxf_extract_layer(s, o, names[std::size_t(index)]));
       }},
      // GIS routes through GDAL.
      {"convert_dgn_shp2dxf", [](TPavDirect& d, const std::string& s, const std::string& o,
                                 int) { return convert_dgn_shp2dxf(d, s, o); }},
      {"convert_dgn_dxf2shp", [](TPavDirect& d, const std::string& s, const std::string& o,
                                 int) { return convert_dgn_dxf2shp(d, s, o); }},
      {"convert_dxf_shp2dgn", [](TPavDirect& d, const std::string& s, const std::string& o,
                                 int) { return convert_dxf_shp2dgn(d, s, o); }},
      {"convert_gis2pdf", [](TPavDirect& d, const std::string& s, const std::string& o,
                             int) { return convert_gis2pdf(d, s, o); }},
      // 3D routes.
      {"convert_3d_stl", [](TPavDirect& d, const std::string& s, const std::string& o,
                            int) { return convert_3d_stl(d, s, o); }},
      {"convert_3d_igs", [](TPavDirect& d, const std::string& s, const std::string& o,
                            int) { return convert_3d_igs(d, s, o); }},
      {"convert_3d_x3d", [](TPavDirect& d, const std::string& s, const std::string& o,
                            int) { return convert_3d_x3d(d, s, o); }},
      {"convert_stp2stl_shapes", [](TPavDirect& d, const std::string& s, const std::string& o,
                                    int) { return convert_stp2stl_shapes(d, s, o); }},
      {"dxf_to_3d", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return dxf_to_3d(d, s, o); }},
      {"convert_3d_vec", [](TPavDirect& d, const std::string& s, const std::string& o,
                            int) { return convert_3d_vec(d, s, o); }},
      {"convert_stl2dxf", [](TPavDirect& d, const std::string& s, const std::string& o,
                             int) { return convert_stl2dxf(d, s, o); }},
      // End and repair steps; the page count goes to found.
      {"pdf_page_count", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return document_page_count(s, d.found);
       }},
      {"pdf_set_paper_size", [](TPavDirect& d, const std::string& s, const std::string& o, int code) {
         return written_if_zero(pdf_set_paper_size(s, o, code));
       }},
      {"remove_blank_pdf_pages", [](TPavDirect& d, const std::string& s, const std::string&, int accuracy) {
         remove_blank_pdf_pages(s, accuracy);
         return TResult{};
       }},
      {"ps_to_pdf14", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return written_if_zero(ps_to_pdf14(s, o)); }},
      // The SVG source repairs the converter runs before any outside renderer sees the file. The
      // renderers here follow SVG, so the sizes keep their unit and the page its physical size.
      {"svg_normalize", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         d.found = svg_normalize(s, o, d.pSettings->svg_fonts, "pt");
         return TResult{};
       }},
      {"svg_move_style_to_top", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         svg_move_style_to_top(s, o);
         return TResult{};
       }},
      {"svg_remove_background", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         svg_remove_background(s, o);
         return TResult{};
       }},
      {"svg_resolve_light_dark", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         svg_resolve_light_dark(s, o);
         return TResult{};
       }},
  };
  return set;
}

}  // namespace pav
