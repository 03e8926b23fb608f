// The small converters beside the plotter and CAD stand-ins: Gerber boards to DXF and PDF,
// compressed SVG unpacked.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/vector_route_kinds.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/direct/dxf_plt_edits.h"
#include "engine/services/file_utils.h"

namespace pav {

namespace {

using namespace vector_route;

// The text starts as an SVG document: its first element, after the XML declaration, comments
// and a doctype, is "svg" (with or without a prefix).
bool looks_like_svg(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(64 << 10, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  std::size_t at = 0;
  while ((at = head.find('<', at)) != std::string::npos) {
    if (head.compare(at, 2, "<?") == 0 || head.compare(at, 2, "<!") == 0) {
      const bool comment = head.compare(at, 4, "<!--") == 0;
      at = head.find(comment ? "-->" : ">", at);
      if (at == std::string::npos) return false;
      continue;
    }
    std::size_t e = at + 1;
    while (e < head.size() && (std::isalnum(static_cast<unsigned char>(head[e])) || head[e] == ':' ||
                               head[e] == '_' || head[e] == '-' || head[e] == '.'))
      ++e;
    std::string name = head.substr(at + 1, e - at - 1);
    if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
    return name == "svg";
  }
  return false;
}

}  // namespace

TResult gbr2dxf(TPavDirect& d, const std::string& source, const std::string& output) {
  // gerbv draws the board without a border (-B 0) at its real size; pstoedit's millimetres keep
  // that size, so the drawing is not rescaled.
  remove_quiet(output);
  const TStandin chain{VecKind::Gerber, VecKind::Dxf,
                       {{"gerbv", {"gerbv.exe", "-x", "pdf", "-B", "0", "-o", "$out", "$in"}, nullptr, ".pdf"},
                        {"board size", {}, board_page_checked, {}}}};
  const ScopedFile pdf(tmp(".pdf"));
  if (TResult r = run_standin(d, chain, source, pdf); !r.ok()) return r;
  if (TResult r = convert_pdf2dxf(d, pdf, output, false); !r.ok()) return r;
  set_dxf_mm(output);
  return non_empty(output) ? TResult{} : TResult::fail("");
}

TResult convert_gbr2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  const TStandin* c = find_standin(VecKind::Gerber, VecKind::Pdf);
  const TResult r = c ? run_standin(d, *c, source, output) : TResult::fail("");
  return non_empty(output) ? TResult{} : failure_of(r);
}

TResult extract_from_svgz(TPavDirect& d, const std::string& source, const std::string& output) {
  const ScopedFile unpacked(tmp(".svg"));
  std::string why;
  bool bomb = false;
  if (!gunzip_capped(source, unpacked, kMaxUnpackedDrawing, why, &bomb)) {
    // A bomb goes to no other tool; a file that is no gzip stream may still be a plain SVG.
    d.source_refused = bomb;
    return TResult::fail(why);
  }
  if (!looks_like_svg(unpacked)) return TResult::fail("the compressed drawing holds no SVG");
  replace_with(unpacked, output);
  return non_empty(output) ? TResult{} : TResult::fail("");
}

}  // namespace pav
