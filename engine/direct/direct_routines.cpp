// The routine set of the direct converter: one line per routine this build holds. Units that
// bring more routines add their lines here.
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/direct/psd_to_svg.h"
#include "engine/direct/stl_to_wrl.h"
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
