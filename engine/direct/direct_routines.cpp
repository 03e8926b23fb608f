// The routine set of the direct converter: one line per routine this build holds. Units that
// bring more routines add their lines here.
#include "engine/direct/camera_astro.h"
#include "engine/direct/comic_pages.h"
#include "engine/direct/gis_routes.h"
#include "engine/direct/large_rasters.h"
#include "engine/direct/model_routes.h"
#include "engine/direct/page_jpegs.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/direct/psd_to_svg.h"
#include "engine/direct/stl_to_wrl.h"
#include "engine/direct/video_gif.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"

namespace pav {

const TDirectRoutines& direct_routines() {
  static const TDirectRoutines set = {
      {"convert_plt2svg", [](TPavDirect& d, const std::string& s, const std::string& o,
                             int) { return convert_plt2svg(s, o, *d.pSettings); }},
      {"convert_psd2svg", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         return convert_psd2svg(s, o);
       }},
      {"convert_stl_to_wrl", [](TPavDirect&, const std::string& s, const std::string& o, int) {
         return convert_stl_to_wrl(s, o);
       }},
      {"video2gif", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return video2gif(s, o, *d.pSettings, d.error_text);
       }},
      {"cbr2jpg", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return cbr2jpg(s, *d.pSettings, d.TempFiles, d.error_text);
       }},
      {"pdf2jpg", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return pdf2jpg(s, *d.pSettings, d.TempFiles, d.error_text);
       }},
      {"convert_svs", [](TPavDirect& d, const std::string& s, const std::string& o, int level) {
         return convert_svs(s, o, level, *d.pSettings, d.error_text);
       }},
      {"convert_scn", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_scn(s, o, *d.pSettings, d.error_text);
       }},
      {"convert_jp2", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_jp2(s, o, *d.pSettings, d.error_text);
       }},
      {"convert_vsi", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_vsi(s, o, *d.pSettings, d.error_text);
       }},
      {"i_magick", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return i_magick(s, o, d.error_text);
       }},
      {"raw2fits", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return raw2fits(s, o, d.error_text);
       }},
      {"cr3_to_jpg", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return cr3_to_jpg(s, o, *d.pSettings, d.error_text);
       }},
      {"convert_exr", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return convert_exr(s, o, d.error_text);
       }},
      {"avif2jxr", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return avif2jxr(s, o, d.error_text);
       }},
      {"svg2png", [](TPavDirect& d, const std::string& s, const std::string& o, int) {
         return svg2png(s, o, *d.pSettings, d.error_text);
       }},
      // PDF and PostScript routes.
      {"adobe", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return adobe(d, s, o); }},
      {"pdf2pdf", [](TPavDirect& d, const std::string& s, const std::string& o, int) { return pdf2pdf(d, s, o); }},
      {"pdf_page", [](TPavDirect& d, const std::string& s, const std::string& o, int n) { return pdf_page(d, s, o, n); }},
      {"pdf2svg_pop", [](TPavDirect&, const std::string& s, const std::string& o, int) { return pdf2svg_pop(s, o); }},
      {"convert_svg2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_svg2pdf(d, s, o); }},
      {"convert_one_page_svg2pdf",
       [](TPavDirect& d, const std::string& s, const std::string& o, int) { return convert_svg2pdf(d, s, o); }},
      {"convert_svg2pdf_for_dxf",
       [](TPavDirect&, const std::string& s, const std::string& o, int) { return convert_svg2pdf_for_dxf(s, o); }},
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
      {"vec2stl", [](TPavDirect& d, const std::string& s, const std::string& o,
                     int) { return drawing_to_stl(d, "vec2vec", s, o); }},
      {"adobe2stl", [](TPavDirect& d, const std::string& s, const std::string& o,
                       int) { return drawing_to_stl(d, "adobe2vec", s, o); }},
      {"ai2stl", [](TPavDirect& d, const std::string& s, const std::string& o,
                    int) { return drawing_to_stl(d, "ai2vec", s, o); }},
      // End and repair steps: the page count is the result itself.
      {"pdf_page_count", [](TPavDirect& d, const std::string& s, const std::string&, int) {
         return document_page_count(d, s);
       }},
      {"pdf_set_paper_size", [](TPavDirect&, const std::string& s, const std::string& o, int code) {
         return pdf_set_paper_size(s, o, code);
       }},
      {"remove_blank_pdf_pages", [](TPavDirect&, const std::string& s, const std::string&, int accuracy) {
         return remove_blank_pdf_pages(s, accuracy);
       }},
      {"ps_to_pdf14", [](TPavDirect&, const std::string& s, const std::string& o, int) { return ps_to_pdf14(s, o); }},
  };
  return set;
}

}  // namespace pav
