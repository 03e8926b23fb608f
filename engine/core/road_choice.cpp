#include "engine/core/road_choice.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/direct/route_table.h"
#include "engine/readers/source_probes.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/detect.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr std::string_view RAWDOC =
    ";heic;cr3;ai;eps;ps;pdf;ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;nrw;qtk;rw2;arw;bay;"
    "bmq;cr2;crw;cs1;dc2;dcr;dng;erf;ia;k25;kc2;kdc;mdc;mos;mrw;nef;orf;pef;pxn;raf;raw;rdc;sr2;srf;x3f;sti;fff;";
constexpr std::string_view RAW16 =
    ";ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;nrw;qtk;rw2;arw;bay;bmq;cr2;crw;cs1;dc2;dcr;"
    "dng;erf;ia;k25;kc2;kdc;mdc;mos;mrw;nef;orf;pef;pxn;raf;raw;rdc;sr2;srf;x3f;sti;fff;tif;";
constexpr std::string_view RAWFITS =
    ";ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;qtk;rw2;arw;bay;bmq;cr2;crw;cs1;dc2;dcr;dng;"
    "erf;ia;k25;kc2;mdc;mos;mrw;nef;pef;pxn;raf;raw;rdc;sr2;srf;x3f;sti;fff;iiq;";
// The model and DNG lists are the direct converter's own.
const std::string_view MODEL1 = kModelSourcesA, MODEL2 = kModelSourcesB, RAWDNG = kCameraToDng;
constexpr std::string_view VEC =
    ";tab;e00;bna;geojson;json;gxt;gmt;gtm;gtz;rec;000;ntf;gpx;kml;gml;kmz;fit;shp;ntf;crd;;grb;gbp;gpb;gko;gm2;gbo;"
    "gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;gts;gbs;gto;drl;gm4;xln;"
    "pho;spl;;tab;sk1;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;mif;nap;"
    "plt;pcl;hp2;svg;wpg;emf;wmf;hpg;hpgl;hp2;svgz;pxl;";
constexpr std::string_view VECOUT1 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;svg;";
constexpr std::string_view VECOUT2 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
constexpr std::string_view VECOUT3 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;stl;";
constexpr std::string_view DOCVEC =
    ";pdf;eps;ps;ai;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
constexpr std::string_view MODELOUT1 = ";wrl;stl;dwg;dxf;stp;step;glb;gltf;x3d;html;iges;igs;";
constexpr std::string_view MODELOUT2 = ";wrl;stl;dwg;dxf;stp;glb;gltf;x3d;html;iges;igs;";
constexpr std::string_view DOCS = ";oxps;xps;pdf;eps;ps;001;ai;";
constexpr std::string_view TPJ = ";tif;png;jpg;";


// A probe whose read error counts as "no".
template <class F>
bool probe(F f) {
  try {
    return f();
  } catch (...) {
    return false;
  }
}

}  // namespace

TRoad choose_road(const std::string& prepared, const std::string& entry, const TMainSettings& s, bool has_actions,
                  const std::function<int()>& content_type) {
  TRoad r;
  std::string E = extension_key(prepared);
  const std::string D = ";" + lower_ascii(s.dest_ext) + ";";
  // The empty key ";;" must not match the list separators of VEC.
  auto in = [&](std::string_view list) { return E != ";;" && list.find(E) != std::string_view::npos; };
  auto din = [&](std::string_view list) { return list.find(D) != std::string_view::npos; };
  auto not_sms = [&] { return !probe([&] { return is_sms_001_file(prepared); }); };
  auto direct = [&](bool vector) {
    r.direct = true;
    if (vector) r.vector2vector = true;
  };

  r.from_raw = in(RAWDOC);
  if (E == ";dat;" && probe([&] { return is_postscript_file(prepared); })) E = ";ps;";
  if (s.raw_16bit && in(RAW16)) r.read_16_bit = true;

  // A plain raster under a name that does not say so (a JPEG named ".dat") takes the raster road.
  bool plain = false;
  if (!r.from_raw && !in(MODEL1) && !in(MODEL2) && E != ";scn;" && E != ";xps;" && E != ";svs;" && E != ";vsi;" &&
      E != ";cbr;" && !names_plain_raster(prepared))
    plain = is_plain_raster(content_type ? content_type() : DetectFormatOfFile(prepared, false));

  if (!plain) {
    if (E == ";cr3;" && D == ";jpg;") direct(false);
    if (in(RAWDNG) && D == ";dng;") direct(false);

    auto in_txt = [&](std::string_view list) { return E != ";;" && list.find(E) != std::string_view::npos; };
    const bool v2r = s.v2r_improve && in_txt(s.v2r_formats);
    // First match of the routing table.
    if (in(VEC) && din(VECOUT1)) direct(true);
    else if (in_txt(";wpd;txt;prt;001;rpt;ris;eml;") && D == ";pdf;") { if (not_sms()) direct(true); }
    else if (in_txt(";pages;ai;pdf;eps;ps;001;") && D == ";jpg;" && !s.adobe_extract_images && !v2r &&
             (E != ";ai;" || probe([&] { return is_pdf_text(prepared); }))) {
      direct(false);
      r.from_raw = false;
    } else if (in_txt(";pages;ai;pdf;eps;ps;001;") && D == ";swf;") { if (not_sms()) direct(false); }
    else if (in_txt(";pages;ai;pdf;eps;ps;epi;001;xml;") && din(";ai;pdf;eps;ps;epi;")) { if (not_sms()) direct(true); }
    else if (E == ";xisf;" && D == ";fits;") direct(false);
    else if (E == ";ofx;" && din(DOCVEC)) direct(true);
    else if (in_txt(";pages;ai;oxps;xps;pdf;eps;ps;001;xml;") && din(VECOUT3)) { if (not_sms()) direct(true); }
    else if (E == ";nva;" && D == ";pdf;") direct(true);
    else if (E == ";avif;" && D == ";jxr;") direct(false);
    else if (in_txt(";oxps;xps;") && D == ";pdf;") direct(true);
    else if (E == ";djvu;" && D == ";pdf;") direct(true);
    else if (in_txt(";doc;docx;rtf;odt;ods;odp;odg;") && din(";pdf;eps;ps;")) direct(true);
    else if (in_txt(";doc;docx;rtf;") && din(VECOUT3)) direct(true);
    else if (in(VEC) && din(";pdf;eps;ps;ai;swf;")) direct(true);

    const bool model = in(MODEL1) || in(MODEL2);
    if ((in(VEC) || in(DOCS)) && din(MODELOUT1)) direct(true);
    if (model && din(MODELOUT2)) direct(true);
    if (model && din(VECOUT2)) direct(true);
    if (model && din(";pdf;ai;eps;ps;") && s.stp_2d) direct(true);
    if (E == ";scn;" && din(TPJ) && s.scn_level <= 4) {
      direct(false);
      if (probe([&] { return is_mime_file(prepared); })) r.direct = false;
    }
    if (E == ";vsi;" && din(TPJ)) {
      const std::filesystem::path p(prepared);
      const std::string folder = p.parent_path().string() + "/";
      const std::string name = p.filename().string();
      const std::string base = folder + "_" + (name.size() > 4 ? name.substr(0, name.size() - 4) : std::string()) + "_/";
      if (exists_file(base + "stack10001/frame_t.ets") || exists_file(base + "stack1/frame_t.ets")) direct(false);
    }
    if (in(DOCS) && D == ";stl;" && not_sms()) direct(true);
    if (E == ";psd;" && D == ";svg;" && s.svg_raster && s.psd_load_layers) direct(false);
    if (E == ";svs;" && din(TPJ)) direct(false);
    if (E == ";jp2;" && din(TPJ)) direct(false);
    if (E == ";psb;" && din(TPJ)) direct(false);
    if (in_txt(";dcm;dic;dicom;") && D == ";fits;") direct(false);
    if (in_txt(";dxf;dwg;") && din(";stl;wrl;")) direct(true);
    if (E == ";frep;" && D == ";pdf;") direct(true);
    if (in(RAWFITS) && D == ";fits;") direct(false);
    if (E == ";001;" && D == ";tif;" && probe([&] { return is_sms_001_file(prepared); })) direct(false);
    if (in_txt(";fit;fits;fts;") && din(";fit;fits;fts;")) direct(false);
    if (E == ";sff;" && din(";jpg;png;bmp;gif;tif;") && is_elecbyte_sff(prepared)) direct(false);
    if (E == ";x3f;" && D == ";dng;") direct(false);
    if (in_txt(";cbr;cbz;") && din(";jpg;pdf;")) direct(false);
    if (in_txt(";htm;html;mhtml;") && D == ";pdf;") direct(false);
    if (in_txt(";avi;mp4;") && D == ";gif;") direct(false);
    if (E == ";cal;" && D == ";pdf;" && probe([&] { return is_dwg_file(entry); })) direct(true);
    if (E == ";webp;" && din(";jpg;png;tif;") && !probe([&] { return is_animated_webp(entry); })) {
      r.direct = true;
      r.vector2vector = false;
    }
  }

  // Final rules.
  if (r.direct) {
    if (D == ";pcl;") r.direct = false;
    if (r.direct && E == ";pdf;" && !din(";ai;pdf;eps;ps;epi;jpg;dwf;svg;plt;") &&
        probe([&] { return pdf_has_images(prepared); }))
      r.direct = false;
    if (r.direct && s.gbr_raster && D == ";gbr;") {
      r.direct = false;
      r.reset_vector_zoom = true;
    }
    if (r.direct && s.create_searchable_pdf && E != ";pdf;" && D == ";pdf;") r.direct = false;
  }
  if (r.direct && E != ";psd;" && D == ";svg;" && s.svg_raster) r.direct = false;
  if (s.rasterize_vector && !(E == ";dwf;" && D == ";pdf;")) r.direct = r.vector2vector = false;
  if (s.gbr_type == 1 && D == ";gbr;") r.direct = false;
  if (has_actions) r.direct = false;
  if (s.copy_if_same && E == D) r.direct = r.copy_same = true;
  return r;
}

}  // namespace pav
