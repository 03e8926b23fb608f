/*
 * Picks, from a source and a destination extension alone, the table row that answers for the pair,
 * and says whether the pair has to be refused. The lists at the top fill the columns of one
 * ordered table, which is built on the first call and stays unchanged after that. find_route scans
 * it from the top, and pair_route scans again under a substitute source key when the source's own
 * row offers no handler. pair_refusal combines these with road_bars_direct and turns the outcome
 * into text, empty when nothing stands in the way. Rows hold views, so the text behind the lists
 * must live as long as the table.
 */
#include "formats/route_rows.h"

#include "formats/format_catalog.h"
#include "formats/list_literals.h"

namespace pav::formats {

namespace {

// Lists used by several rows, as the routes name them (duplicate and empty entries included).
#define GIS PAV_GIS_LIST
// Macros rather than constants, because only adjacent string literals are joined at compile time;
// a string_view could not be spliced into the lists below.
#define GERBER PAV_GERBER_LIST
constexpr std::string_view TARGET_3D = ";wrl;stl;stp;step;glb;gltf;x3d;html;iges;igs;";
// Serves twice: as the sources of the drawing-to-model row and, under the name VEC, as the sources
// of two refusal rows near the end of the table. An extension added here is therefore also refused
// for those destinations unless an earlier row takes the pair.
constexpr std::string_view SRC_2D_TO_3D =
    GIS GERBER ";tab;sk1;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;mif;nap;"
               "plt;pcl;hp2;svg;wpg;emf;wmf;hpg;hpgl;hp2;svgz;pxl;";
// One half of the model formats; the other half follows. A row for models has to name both, as src
// and src2, or it loses part of them: stl is only in this half, glb only in the other.
constexpr std::string_view SRC_3D_A_LIST =
    ";3d;3ds;ac;ac3d;acc;ase;ask;b3d;blend;bvh;cob;cms;dae;enff;fbx;hmp;ifc;ifczip;irr;irrmesh;lwo;lws;lxo;md2;md3;"
    "md5anim;md5camera;md5mesh;mdc;mdl;mesh;mot;ms3d;ndo;nff;obj;off;pk3;ply;prj;q3o;q3s;scn;smd;stl;";
// STEP and SketchUp files also have rows of their own higher in the table, and those answer first
// where they apply. So .stp to .stl runs row:stp_shapes when shapes are split and falls through to
// convert_3d_stl when they are not.
constexpr std::string_view SRC_3D_B_LIST =
    ";ter;uc;vta;x;xgl;zgl;3mf;amj;ogex;pmx;sib;stp;step;x3d;glb;gltf;zae;igs;iges;skp;skb;";
constexpr std::string_view TARGET_2D_A = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;wpg;emf;wmf;pdf;eps;ps;ai;";
// Holds wpg, yet the rows using this list follow a wpg row for the same sources with the Raster
// effect. A search from the top stops at that one, so moving it below would send WPG output
// direct.
constexpr std::string_view TARGET_2D_B = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;wpg;emf;wmf;";
constexpr std::string_view SRC_VECTOR =
    GERBER GIS ";tab;sk1;emf;wmf;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;"
               "mif;nap;plt;pcl;svg;wpg;hpg;hpgl;hp2;svgz;";
// Ends in a semicolon so that a tail starting with a bare extension joins on as whole items:
// "wmf;" followed by "hpg;" still contains ";hpg;".
#define PDF_TARGET_SRC                                                                                           \
  GIS GERBER ";tab;sk1;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;mif;nap;" \
             "plt;pcl;svg;svgz;wpg;emf;wmf;"
constexpr std::string_view SRC_PDF_TARGET = PDF_TARGET_SRC "hpg;hpgl;hp2;";
// Matches the same keys as SRC_PDF_TARGET; the order inside a list has no effect on a substring
// search, only the order of the rows has.
constexpr std::string_view SRC_SWF = PDF_TARGET_SRC "hpg;hp2;hpgl;";
constexpr std::string_view CAMERA_2_LIST =
    ";ari;cr3;cr2;crw;erw;raf;3fr;kdc;dcs;dcr;iiq;mos;mef;mrw;nef;nrw;orf;rw2;pef;iiq;srw;arw;srf;sr2;";
// Leaves out ai because AI files have ai2vec rows of their own where these use adobe2vec; DOCS_AI
// serves the row that treats them alike.
constexpr std::string_view DOCS = ";oxps;xps;pdf;eps;ps;001;";
constexpr std::string_view TPJ = ";tif;png;jpg;";
// Two rows join a list with ";", which gives them empty entries too.
constexpr std::string_view SRC_TO_SHP = ";dgn;dxf;tab;" ";" GIS;
// The lone ";" turns the joint into ";tab;;", where the key ";;" of a file without extension is
// found.
constexpr std::string_view SRC_TO_DGN = ";dxf;shp;tab;" ";" GIS;
#undef GIS
#undef GERBER
#undef PDF_TARGET_SRC

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what makes these two visible elsewhere. They are constant-initialised from
// literals, so other static initialisers can read them.
const std::string_view kModelSourcesA = SRC_3D_A_LIST, kModelSourcesB = SRC_3D_B_LIST;

namespace {
const std::string_view SRC_3D_A = SRC_3D_A_LIST, SRC_3D_B = SRC_3D_B_LIST, CAMERA_2 = CAMERA_2_LIST;
}  // namespace

namespace {

// Destination lists of the road.
constexpr std::string_view VECOUT1 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;svg;";
// With hpg and hp2 added to the outputs, .obj to .hpg reaches a refusal row. VECOUT1 lacks them,
// so .dwg to .hpg meets no row at all and is left to the raster road.
constexpr std::string_view VECOUT2 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
// The stl at the end refuses .doc to .stl. For .pdf to .stl it has no effect, since the
// row:2d_to_3d row comes first.
constexpr std::string_view VECOUT3 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;stl;";
// What the first ofx row takes with the Vector effect; the ofx row after it has no destination
// list and catches the remaining outputs with the Raster effect.
constexpr std::string_view DOCVEC = ";pdf;eps;ps;ai;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
constexpr std::string_view MODELOUT = ";wrl;stl;dwg;dxf;stp;step;glb;gltf;x3d;html;iges;igs;";
constexpr std::string_view DOCS_AI = ";oxps;xps;pdf;eps;ps;001;ai;";
// Videos: the catalogue's video formats.
std::string_view video_sources() {
  // Static because the returned view, and the table row copied from it, point into this string; a
  // plain local would leave them dangling.
  static const std::string list = family_list(TFamily::Video);
  return list;
}

// Camera RAW files the FITS route takes: the catalogue's camera formats except those its
// converter does not open.
std::string_view camera_to_fits() {
  // Static for the same reason as in video_sources. An extension left out here gets no FITS row:
  // .cr3 to .fits finds nothing and takes the raster road.
  static const std::string list = family_list(TFamily::CameraRaw, "orf;nrw;cr3;kdc");
  return list;
}

}  // namespace

// The function-local static is built once, on first use, even with several threads, and is not
// changed later. References to it and pointers to its rows stay valid while the program runs.
const std::vector<TRoute>& routes() {
  using T = TRoadTest;
  using X = TRoadEffect;
  // The drawings the road sends direct are the 2D-to-3D sources.
  const std::string_view VEC = SRC_2D_TO_3D;
  constexpr std::string_view ADOBE = ";pdf;eps;ps;ai;";
  // Order decides between overlapping rows, so narrow rows stand before wide ones: .svg to .svg
  // must meet row:copy before row:vec_to_svg, and .avi to .gif the Direct row before the Raster
  // row for videos. The refusals stand last, so they catch only pairs that no handler above has
  // taken. They carry an effect other than Raster on purpose, because pair_refusal looks for a
  // refusal only on rows that go direct.
  static const std::vector<TRoute> rows = {
      {";svgz;", {}, ";svg;", T::None, X::Vector, "extract_from_svgz"},  // hands on to the rows after it when it fails
      {";pdf;", {}, ";pcl;", T::NotSms, X::Vector, "convert_pdf2pcl"},
      {";psd;", {}, ";svg;", T::PsdLayersToSvg, X::Direct, "convert_psd2svg"},
      {SRC_2D_TO_3D, DOCS_AI, TARGET_3D, T::None, X::Vector, "row:2d_to_3d"},
      {";svg;", {}, ";svg;", T::None, X::Vector, "row:copy"},
      {";plt;hpgl;hpg;dwf;dwfx;", {}, ";dwf;", T::None, X::Vector, "scConvert"},
      {";cgm;", {}, ";plt;", T::None, X::Vector, "scConvert"},
      {";dxf;dwg;", {}, ";dwg;", T::None, X::Vector, "row:dwg_layers"},
      {";dxf;dwg;", {}, ";dxf;", T::None, X::Vector, "row:dxf_layers"},
      {";dgn;shp;", {}, ";dxf;", T::None, X::Vector, "convert_dgn_shp2dxf"},
      {SRC_TO_SHP, {}, ";shp;", T::None, X::Vector, "convert_dgn_dxf2shp"},
      {SRC_TO_DGN, {}, ";dgn;", T::None, X::Vector, "convert_dxf_shp2dgn"},
      {";skp;skb;", {}, ";dxf;dwg;", T::None, X::Vector, "skp2dxf"},
      {";skp;skb;", {}, ";wrl;stl;stp;glb;gltf;x3d;html;iges;igs;", T::None, X::Vector, "row:skp_to_3d"},
      {";skp;skb;", {}, ";wpg;", T::None, X::Raster, "row:skp_to_2d"},
      {";skp;skb;", {}, ADOBE, T::Stp2d, X::Vector, "row:skp_to_2d"},
      {";skp;skb;", {}, ";wmz;cgm;dgn;drw;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;", T::None, X::Vector, "row:skp_to_2d"},
      {";stp;step;", {}, MODELOUT, T::None, X::Vector, "row:stp_shapes", true},
      {";stp;step;", {}, VECOUT2, T::None, X::Vector, "row:stp_shapes", true},
      {";stp;step;", {}, ADOBE, T::Stp2d, X::Vector, "row:stp_shapes", true},
      {";stp;step;", {}, {}, T::None, X::Raster, "row:stp_shapes", true},
      {SRC_3D_A, SRC_3D_B, ";stl;stp;step;", T::None, X::Vector, "convert_3d_stl"},
      {SRC_3D_A, SRC_3D_B, ";wrl;", T::None, X::Vector, "row:3d_to_wrl"},
      {SRC_3D_A, SRC_3D_B, ";glb;gltf;", T::None, X::Vector, "row:3d_to_gltf"},
      {SRC_3D_A, SRC_3D_B, ";x3d;html;", T::None, X::Vector, "convert_3d_x3d"},
      {SRC_3D_A, SRC_3D_B, ";iges;igs;", T::None, X::Vector, "convert_3d_igs"},
      {SRC_3D_A, SRC_3D_B, ";wpg;", T::None, X::Raster, "convert_3d_vec"},
      {SRC_3D_A, SRC_3D_B, ADOBE, T::Stp2d, X::Vector, "convert_3d_vec"},
      {SRC_3D_A, SRC_3D_B, TARGET_2D_B, T::None, X::Vector, "convert_3d_vec"},
      {";sk1;cmx;cdr;svg;svgz;vsd;vss;vdx;vsdm;vsdx;", {}, ";svg;", T::None, X::Vector, "row:vec_to_svg"},
      {";wpd;txt;prt;001;rpt;ris;eml;", {}, ";pdf;", T::NotSms, X::Vector, "row:text_to_pdf"},
      {";gbr;", {}, ";dxf;dwg;", T::None, X::Vector, "row:gbr_to_dxf"},
      {";dxf;dwg;", {}, ";svgz;", T::None, X::Raster, "vec2vec"},
      {";dxf;dwg;", {}, ";svg;", T::None, X::Vector, "vec2vec"},
      {SRC_VECTOR, {}, ";wpg;", T::None, X::Raster, "vec2vec"},
      {SRC_VECTOR, {}, TARGET_2D_B, T::None, X::Vector, "vec2vec"},
      {";gif;", {}, ";webp;", T::None, X::Raster, "gif2webp"},
      {";ai;pdf;eps;ps;001;", {}, ";swf;", T::NotSms, X::Direct, "pdf2swf"},
      {";ai;pdf;eps;ps;001;", {}, ";jpg;", T::AdobeToJpeg, X::DirectNotRaw, "pdf2jpg"},
      {";pdf;001;", {}, ";pdf;", T::NotSms, X::Vector, "row:pdf_to_pdf"},
      {";ai;pdf;eps;ps;epi;001;", {}, ";ai;pdf;eps;ps;epi;", T::NotSms, X::Vector, "row:adobe_to_adobe"},
      {";xml;", {}, ";pdf;", T::NotSms, X::Vector, "xml2pdf"},
      {";xml;", {}, ";ai;eps;ps;epi;", T::NotSms, X::Vector, "row:xml_to_adobe"},
      {";xml;", {}, ";wpg;", T::None, X::Raster, "row:xml_to_vec"},
      {";xml;", {}, TARGET_2D_B, T::NotSms, X::Vector, "row:xml_to_vec"},
      {DOCS, {}, ";wpg;", T::None, X::Raster, "adobe2vec"},
      {DOCS, {}, ";dxf;dwg;", T::None, X::Vector, "adobe2vec"},
      {DOCS, {}, TARGET_2D_B, T::NotSms, X::Vector, "adobe2vec"},
      {";ai;", {}, ";wpg;", T::None, X::Raster, "ai2vec"},
      {";ai;", {}, ";dxf;dwg;", T::None, X::Vector, "ai2vec"},
      {";ai;", {}, TARGET_2D_B, T::NotSms, X::Vector, "ai2vec"},
      {";nva;", {}, ";pdf;", T::None, X::Vector, "nva2pdf"},
      {";oxps;xps;", {}, ";pdf;", T::None, X::Vector, "convert_xps_pdf"},
      {";doc;docx;rtf;odt;ods;odp;odg;", {}, ";pdf;", T::None, X::Vector, "row:doc_to_pdf"},
      {";doc;docx;rtf;odt;ods;odp;odg;", {}, ";eps;ps;", T::None, X::Vector, "doc2eps_ps"},
      {SRC_PDF_TARGET, {}, ADOBE, T::None, X::Vector, "row:vec_to_adobe"},
      {";svg;svgz;", {}, ";swf;", T::None, X::Vector, "svg2swf"},
      {SRC_SWF, {}, ";swf;", T::None, X::Vector, "vec2swf"},
      {";cal;", {}, ";pdf;", T::DwgEntry, X::Vector, "cal2pdf"},
      {";djvu;", {}, ";pdf;", T::None, X::Vector, "djvu2pdf"},
      {";pages;", {}, ";wpg;", T::None, X::Raster, "pages2vec"},
      {";pages;", {}, TARGET_2D_B, T::NotSms, X::Vector, "pages2vec"},
      {";pages;", {}, ";ai;pdf;eps;ps;epi;", T::NotSms, X::Vector, "pages2adobe"},
      {";svs;", {}, TPJ, T::None, X::Direct, "row:svs_levels"},
      {";jp2;", {}, TPJ, T::None, X::Direct, "convert_jp2"},
      {";webp;", {}, ";bmp;gif;", T::None, X::Raster, "convert_webp"},
      {";webp;", {}, ";jpg;png;tif;", T::StillWebpEntry, X::DirectOnly, "convert_webp"},
      {";psb;", {}, TPJ, T::None, X::Direct, "convert_psb"},
      {";exr;hdr;", {}, ";tif;png;", T::None, X::Raster, "convert_exr"},
      {";scn;", {}, TPJ, T::ScnLevel, X::DirectUnlessMime, "convert_scn"},
      {";vsi;", {}, TPJ, T::VsiStack, X::Direct, "convert_vsi"},
      {camera_to_fits(), {}, ";fits;", T::None, X::Direct, "raw2fits"},
      {CAMERA_2, {}, ";dng;", T::None, X::Direct, "raw2dng"},
      {";dcm;dic;dicom;", {}, ";fits;", T::None, X::Direct, "i_magick"},
      {";fit;fits;fts;", {}, ";tif;", T::None, X::Raster, "i_magick"},
      {";001;", {}, ";tif;", T::Sms001, X::Direct, "oo1_to_tif"},
      {";cr3;", {}, ";jpg;", T::None, X::Direct, "cr3_to_jpg"},
      {";sff;", {}, ";jpg;png;bmp;gif;tif;", T::ElecbyteSff, X::Direct, "sff2xxx"},
      {";fit;fits;fts;", {}, ";fit;fits;fts;", T::None, X::Direct, "row:replace_copy"},
      {";svg;", {}, ";png;", T::None, X::Raster, "svg2png"},
      {";avif;", {}, ";jxr;", T::None, X::Direct, "avif2jxr"},
      {";htm;html;mhtml;", {}, ";pdf;", T::None, X::Direct, "html2pdf"},
      {";avi;mp4;", {}, ";gif;", T::None, X::Direct, "video2gif"},
      {video_sources(), {}, ";gif;", T::None, X::Raster, "video2gif"},
      {";x3f;", {}, ";dng;", T::None, X::Direct, "x3f2dng"},
      {";cbr;cbz;", {}, ";jpg;", T::None, X::Direct, "cbr2jpg"},
      {";cbr;cbz;", {}, ";pdf;", T::None, X::Direct, "cbr2pdf"},
      {";frep;", {}, ";pdf;", T::None, X::Vector, "frep2pdf"},
      {";ofx;", {}, DOCVEC, T::None, X::Vector, "row:ofx"},
      {";ofx;", {}, {}, T::None, X::Raster, "row:ofx"},
      {";xisf;", {}, ";fits;", T::None, X::Direct, "xisf2fits"},
      // Pairs the road sends direct that no converter takes: refused by name.
      {VEC, {}, VECOUT1, T::None, X::Vector, kRefused},
      {";pages;", {}, ";jpg;", T::AdobeToJpeg, X::DirectNotRaw, kRefused},
      {";pages;", {}, ";swf;", T::NotSms, X::Direct, kRefused},
      {";pages;ai;oxps;xps;pdf;eps;ps;001;xml;", {}, VECOUT3, T::NotSms, X::Vector, kRefused},
      {";doc;docx;rtf;", {}, VECOUT3, T::None, X::Vector, kRefused},
      {VEC, {}, ";pdf;eps;ps;ai;swf;", T::None, X::Vector, kRefused},
      {SRC_3D_A, SRC_3D_B, VECOUT2, T::None, X::Vector, kRefused},
  };
  return rows;
}

// The row's test is not evaluated here: the row is returned even if its condition would fail, and
// the caller has to check it. Passing the index after a found row continues the walk from there,
// and a start past the end gives null.
const TRoute* find_route(std::string_view src_key, std::string_view dst_key, bool stp_shapes, std::size_t from) {
  const std::vector<TRoute>& rows = routes();
  // The semicolons in the key keep matches whole: ";ps;" is not found in ";eps;". An empty key
  // would be found in every list, so callers must pass at least ";;".
  auto in = [](std::string_view list, std::string_view key) { return list.find(key) != std::string_view::npos; };
  for (std::size_t i = from; i < rows.size(); ++i) {
    const TRoute& r = rows[i];
    if (!in(r.src, src_key) && !(!r.src2.empty() && in(r.src2, src_key))) continue;
    // An empty destination list means any destination, while an empty src2 means no second list.
    if (!r.dst.empty() && !in(r.dst, dst_key)) continue;
    // Skipping lets later rows answer. With shape splitting .stp to .png ends at the row without
    // destinations; without it no row fits and the result is null.
    if (r.needs_stp_shapes && !stp_shapes) continue;
    return &r;
  }
  return nullptr;
}

// The second search runs only when the first gives null or a refusal, so a handler under the
// source's own key has precedence.
const TRoute* pair_route(std::string_view src_key, std::string_view dst_key, bool stp_shapes) {
  const TRoute* own = find_route(src_key, dst_key, stp_shapes);
  if (own && !own->refused()) return own;
  std::string_view repaired;
  if (src_key == ";ai;") repaired = ";pdf;";
  // Under the key ";pcl;" a .pxl or .prn file bound for .svg finds the vec2vec row.
  if (src_key == ";pxl;" || src_key == ";prn;") repaired = ";pcl;";
  const TRoute* other = repaired.empty() ? nullptr : find_route(repaired, dst_key, stp_shapes);
  // A refusal under the substitute key is dropped, so the substitute can add a handler but never
  // turn a missing row into a refusal. For .ai to .hpg both keys are refused, and the source's own
  // row is returned.
  return other && !other->refused() ? other : own;
}

std::string no_route_reason(std::string_view src_ext, std::string_view dst_ext) {
  return "no direct route from " + (src_ext.empty() ? std::string("files without extension") : std::string(src_ext)) +
         " to " + std::string(dst_ext);
}

bool road_bars_direct(std::string_view src_key, std::string_view dst_key, const TRoadSwitches& s) {
  // Each exception lifts only its own switch: .dwf to .pdf passes rasterize_vector but is still
  // barred when searchable_pdf is set. The PCL test comes without a switch, so the .pdf to .pcl
  // row does not put that pair on the direct road. rasterize_vector looks at no source list and
  // bars all other pairs, drawings or not.
  return dst_key == ";pcl;" || (s.gbr_raster && dst_key == ";gbr;") ||
         (s.searchable_pdf && src_key != ";pdf;" && dst_key == ";pdf;") ||
         (s.svg_raster && src_key != ";psd;" && dst_key == ";svg;") ||
         (s.rasterize_vector && !(src_key == ";dwf;" && dst_key == ";pdf;")) || (s.gbr_brush && dst_key == ";gbr;") ||
         s.actions;
}

std::string pair_refusal(std::string_view src_ext, std::string_view dst_ext, const TRoadSwitches& s) {
  // Changes only A to Z, independent of the locale; other bytes pass unchanged, as the lists hold
  // lower-case names.
  auto lower = [](std::string_view e) {
    std::string r;
    for (char c : e) r += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return r;
  };
  const std::string src = lower(src_ext), chosen = lower(dst_ext);
  // Matching uses the extension as written, while the messages keep the chosen one, so the user
  // reads back the format that was picked.
  const std::string dst(written_as(chosen, s.x3d_html));
  const std::string skey = ";" + src + ";", dkey = ";" + dst + ";";
  // Built before the decision because both refusals below start with it. An empty source must stay
  // empty here: a lone dot would hide the wording for files without extension.
  const std::string pair = no_route_reason(src.empty() ? std::string() : "." + src, "." + chosen);
  // The road goes by the source's own row (never direct for an extensionless file); the
  // converter then runs the row of the pair as its repairs leave it.
  const TRoute* road = src.empty() ? nullptr : find_route(skey, dkey, s.stp_shapes);
  // Only pairs that really go direct are judged by their row. A missing row, a Raster row or a
  // barring switch leads to the check below instead.
  if (road && road->road != TRoadEffect::Raster && !road_bars_direct(skey, dkey, s)) {
    const TRoute* row = pair_route(skey, dkey, s.stp_shapes);
    // For .pdf to .hpg without switches the refusal row is found, nothing bars it and the PDF key
    // has no substitute, so the result is "no direct route from .pdf to .hpg".
    return !row || row->refused() ? pair : std::string();
  }
  // On the raster road the pair fails only if the destination has no writer there; the
  // availability text then adds the reason after the colon.
  if (written_only_direct(dst)) return pair + ": " + output_availability(chosen).reason;
  return {};
}

}  // namespace pav::formats
