#include "formats/route_rows.h"

#include "formats/format_catalog.h"

namespace pav::formats {

namespace {

// Lists used by several rows, as the routes name them (duplicate and empty entries included).
#define GIS ";tab;e00;bna;geojson;json;gxt;gmt;gtm;gtz;rec;000;ntf;gpx;kml;gml;kmz;fit;shp;ntf;crd;"
#define GERBER                                                                                                   \
  ";grb;gbp;gpb;gko;gm2;gbo;gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;" \
  "gts;gbs;gto;drl;gm4;xln;pho;spl;"
constexpr std::string_view TARGET_3D = ";wrl;stl;stp;step;glb;gltf;x3d;html;iges;igs;";
constexpr std::string_view SRC_2D_TO_3D =
    GIS GERBER ";tab;sk1;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;mif;nap;"
               "plt;pcl;hp2;svg;wpg;emf;wmf;hpg;hpgl;hp2;svgz;pxl;";
constexpr std::string_view SRC_3D_A_LIST =
    ";3d;3ds;ac;ac3d;acc;ase;ask;b3d;blend;bvh;cob;cms;dae;enff;fbx;hmp;ifc;ifczip;irr;irrmesh;lwo;lws;lxo;md2;md3;"
    "md5anim;md5camera;md5mesh;mdc;mdl;mesh;mot;ms3d;ndo;nff;obj;off;pk3;ply;prj;q3o;q3s;scn;smd;stl;";
constexpr std::string_view SRC_3D_B_LIST =
    ";ter;uc;vta;x;xgl;zgl;3mf;amj;ogex;pmx;sib;stp;step;x3d;glb;gltf;zae;igs;iges;skp;skb;";
constexpr std::string_view TARGET_2D_A = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;wpg;emf;wmf;pdf;eps;ps;ai;";
constexpr std::string_view TARGET_2D_B = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;wpg;emf;wmf;";
constexpr std::string_view SRC_VECTOR =
    GERBER GIS ";tab;sk1;emf;wmf;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;"
               "mif;nap;plt;pcl;svg;wpg;hpg;hpgl;hp2;svgz;";
#define PDF_TARGET_SRC                                                                                           \
  GIS GERBER ";tab;sk1;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;cmx;dgn;drw;dxf;dwg;dwf;dwfx;shp;gbr;gbs;pct;mif;nap;" \
             "plt;pcl;svg;svgz;wpg;emf;wmf;"
constexpr std::string_view SRC_PDF_TARGET = PDF_TARGET_SRC "hpg;hpgl;hp2;";
constexpr std::string_view SRC_SWF = PDF_TARGET_SRC "hpg;hp2;hpgl;";
constexpr std::string_view CAMERA_2_LIST =
    ";ari;cr3;cr2;crw;erw;raf;3fr;kdc;dcs;dcr;iiq;mos;mef;mrw;nef;nrw;orf;rw2;pef;iiq;srw;arw;srf;sr2;";
constexpr std::string_view DOCS = ";oxps;xps;pdf;eps;ps;001;";
constexpr std::string_view TPJ = ";tif;png;jpg;";
constexpr std::string_view GIS_LIST = GIS;
// Two rows join a list with ";", which gives them empty entries too.
constexpr std::string_view SRC_TO_SHP = ";dgn;dxf;tab;" ";" GIS;
constexpr std::string_view SRC_TO_DGN = ";dxf;shp;tab;" ";" GIS;
#undef GIS
#undef GERBER
#undef PDF_TARGET_SRC

}  // namespace

const std::string_view kModelSourcesA = SRC_3D_A_LIST, kModelSourcesB = SRC_3D_B_LIST, kGisSources = GIS_LIST;

namespace {
const std::string_view SRC_3D_A = SRC_3D_A_LIST, SRC_3D_B = SRC_3D_B_LIST, CAMERA_2 = CAMERA_2_LIST;
}  // namespace

namespace {

// The road choice's own lists.
constexpr std::string_view VECOUT1 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;svg;";
constexpr std::string_view VECOUT2 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
constexpr std::string_view VECOUT3 = ";wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;stl;";
constexpr std::string_view DOCVEC = ";pdf;eps;ps;ai;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;";
constexpr std::string_view MODELOUT = ";wrl;stl;dwg;dxf;stp;step;glb;gltf;x3d;html;iges;igs;";
constexpr std::string_view DOCS_AI = ";oxps;xps;pdf;eps;ps;001;ai;";
// Videos: the catalogue's video formats.
std::string_view video_sources() {
  static const std::string list = family_list(TFamily::Video);
  return list;
}

// Camera RAW files the FITS route takes: the catalogue's camera formats except those its
// converter does not open.
std::string_view camera_to_fits() {
  static const std::string list = family_list(TFamily::CameraRaw, "orf;nrw;cr3;kdc");
  return list;
}

}  // namespace

const std::vector<TRoadRow>& road_rows() {
  using G = TRoadGroup;
  using T = TRoadTest;
  using X = TRoadEffect;
  // The vector source list is the 2D-to-3D source list of the routes.
  const std::string_view VEC = SRC_2D_TO_3D;
  static const std::vector<TRoadRow> rows = {
      {G::Always, ";cr3;", {}, ";jpg;", T::None, X::Direct},
      {G::Always, CAMERA_2, {}, ";dng;", T::None, X::Direct},

      {G::FirstMatch, VEC, {}, VECOUT1, T::None, X::Vector},
      {G::FirstMatch, ";wpd;txt;prt;001;rpt;ris;eml;", {}, ";pdf;", T::NotSms, X::Vector},
      {G::FirstMatch, ";pages;ai;pdf;eps;ps;001;", {}, ";jpg;", T::AdobeToJpeg, X::DirectNotRaw, true},
      {G::FirstMatch, ";pages;ai;pdf;eps;ps;001;", {}, ";swf;", T::NotSms, X::Direct},
      {G::FirstMatch, ";pages;ai;pdf;eps;ps;epi;001;xml;", {}, ";ai;pdf;eps;ps;epi;", T::NotSms, X::Vector},
      {G::FirstMatch, ";xisf;", {}, ";fits;", T::None, X::Direct},
      {G::FirstMatch, ";ofx;", {}, DOCVEC, T::None, X::Vector},
      {G::FirstMatch, ";pages;ai;oxps;xps;pdf;eps;ps;001;xml;", {}, VECOUT3, T::NotSms, X::Vector},
      {G::FirstMatch, ";nva;", {}, ";pdf;", T::None, X::Vector},
      {G::FirstMatch, ";avif;", {}, ";jxr;", T::None, X::Direct},
      {G::FirstMatch, ";oxps;xps;", {}, ";pdf;", T::None, X::Vector},
      {G::FirstMatch, ";djvu;", {}, ";pdf;", T::None, X::Vector},
      {G::FirstMatch, ";doc;docx;rtf;odt;ods;odp;odg;", {}, ";pdf;eps;ps;", T::None, X::Vector},
      {G::FirstMatch, ";doc;docx;rtf;", {}, VECOUT3, T::None, X::Vector},
      {G::FirstMatch, VEC, {}, ";pdf;eps;ps;ai;swf;", T::None, X::Vector},

      {G::Tests, VEC, DOCS_AI, MODELOUT, T::None, X::Vector},
      {G::Tests, SRC_3D_A, SRC_3D_B, MODELOUT, T::None, X::Vector},
      {G::Tests, SRC_3D_A, SRC_3D_B, VECOUT2, T::None, X::Vector},
      {G::Tests, SRC_3D_A, SRC_3D_B, ";pdf;ai;eps;ps;", T::Stp2d, X::Vector},
      {G::Tests, ";scn;", {}, TPJ, T::ScnLevel, X::DirectUnlessMime},
      {G::Tests, ";vsi;", {}, TPJ, T::VsiStack, X::Direct},
      {G::Tests, DOCS_AI, {}, ";stl;", T::NotSms, X::Vector},
      {G::Tests, ";psd;", {}, ";svg;", T::PsdLayersToSvg, X::Direct},
      {G::Tests, ";svs;", {}, TPJ, T::None, X::Direct},
      {G::Tests, ";jp2;", {}, TPJ, T::None, X::Direct},
      {G::Tests, ";psb;", {}, TPJ, T::None, X::Direct},
      {G::Tests, ";dcm;dic;dicom;", {}, ";fits;", T::None, X::Direct},
      {G::Tests, ";dxf;dwg;", {}, ";stl;wrl;", T::None, X::Vector},
      {G::Tests, ";frep;", {}, ";pdf;", T::None, X::Vector},
      {G::Tests, camera_to_fits(), {}, ";fits;", T::None, X::Direct},
      {G::Tests, ";001;", {}, ";tif;", T::Sms001, X::Direct},
      {G::Tests, ";fit;fits;fts;", {}, ";fit;fits;fts;", T::None, X::Direct},
      {G::Tests, ";sff;", {}, ";jpg;png;bmp;gif;tif;", T::ElecbyteSff, X::Direct},
      {G::Tests, ";x3f;", {}, ";dng;", T::None, X::Direct},
      {G::Tests, ";cbr;cbz;", {}, ";jpg;pdf;", T::None, X::Direct},
      {G::Tests, ";htm;html;mhtml;", {}, ";pdf;", T::None, X::Direct},
      {G::Tests, ";avi;mp4;", {}, ";gif;", T::None, X::Direct},
      {G::Tests, ";cal;", {}, ";pdf;", T::DwgEntry, X::Vector},
      {G::Tests, ";webp;", {}, ";jpg;png;tif;", T::StillWebpEntry, X::DirectOnly},
  };
  return rows;
}

const std::vector<TRouteRow>& route_rows() {
  static const std::vector<TRouteRow> rows = {
      /* 1 */ {";svgz;", {}, ";svg;", "extract_from_svgz"},
      /* 2 */ {";pdf;", {}, ";pcl;", "convert_pdf2pcl"},
      /* 3 */ {";psd;", {}, ";svg;", "convert_psd2svg"},
      /* 4 */ {SRC_2D_TO_3D, ";oxps;xps;pdf;eps;ps;001;ai;", TARGET_3D, "row:2d_to_3d"},
      /* 5 */ {";svg;", {}, ";svg;", "row:copy"},
      /* 6 */ {";plt;hpgl;hpg;dwf;dwfx;", {}, ";dwf;", "scConvert"},
      /* 7 */ {";cgm;", {}, ";plt;", "scConvert"},
      /* 8 */ {";dxf;dwg;", {}, ";dwg;", "row:dwg_layers"},
      /* 9 */ {";dxf;dwg;", {}, ";dxf;", "row:dxf_layers"},
      /* 10 */ {";dgn;shp;", {}, ";dxf;", "convert_dgn_shp2dxf"},
      /* 11 */ {SRC_TO_SHP, {}, ";shp;", "convert_dgn_dxf2shp"},
      /* 12 */ {SRC_TO_DGN, {}, ";dgn;", "convert_dxf_shp2dgn"},
      /* 13 */ {";skp;skb;", {}, ";dxf;dwg;", "skp2dxf"},
      /* 14 */ {";skp;skb;", {}, ";wrl;stl;stp;glb;gltf;x3d;html;iges;igs;", "row:skp_to_3d"},
      /* 15 */
      {";skp;skb;", {}, ";wmz;cgm;dgn;drw;dwf;shp;gbr;pct;mif;plt;pcl;svg;wpg;emf;wmf;pdf;eps;ps;ai;", "row:skp_to_2d"},
      /* 16 */ {";stp;step;", {}, {}, "row:stp_shapes", true},
      /* 17 */ {SRC_3D_A, SRC_3D_B, ";stl;stp;step;", "convert_3d_stl"},
      /* 18 */ {SRC_3D_A, SRC_3D_B, ";wrl;", "row:3d_to_wrl"},
      /* 19 */ {SRC_3D_A, SRC_3D_B, ";glb;gltf;", "row:3d_to_gltf"},
      /* 20 */ {SRC_3D_A, SRC_3D_B, ";x3d;html;", "convert_3d_x3d"},
      /* 21 */ {SRC_3D_A, SRC_3D_B, ";iges;igs;", "convert_3d_igs"},
      /* 22 */ {SRC_3D_A, SRC_3D_B, TARGET_2D_A, "convert_3d_vec"},
      /* 23 */ {";sk1;cmx;cdr;svg;svgz;vsd;vss;vdx;vsdm;vsdx;", {}, ";svg;", "row:vec_to_svg"},
      /* 24 */ {";wpd;txt;prt;001;rpt;ris;eml;", {}, ";pdf;", "row:text_to_pdf"},
      /* 25 */ {";gbr;", {}, ";dxf;dwg;", "row:gbr_to_dxf"},
      /* 26 */ {";dxf;dwg;", {}, ";svg;svgz;", "vec2vec"},
      /* 27 */ {SRC_VECTOR, {}, TARGET_2D_B, "vec2vec"},
      /* 28 */ {";gif;", {}, ";webp;", "gif2webp"},
      /* 29 */ {";ai;pdf;eps;ps;001;", {}, ";swf;", "pdf2swf"},
      /* 30 */ {";ai;pdf;eps;ps;001;", {}, ";jpg;", "pdf2jpg"},
      /* 31 */ {";pdf;001;", {}, ";pdf;", "row:pdf_to_pdf"},
      /* 32 */ {";ai;pdf;eps;ps;epi;001;", {}, ";ai;pdf;eps;ps;epi;", "row:adobe_to_adobe"},
      /* 33 */ {";xml;", {}, ";pdf;", "xml2pdf"},
      /* 34 */ {";xml;", {}, ";ai;eps;ps;epi;", "row:xml_to_adobe"},
      /* 35 */ {";xml;", {}, TARGET_2D_B, "row:xml_to_vec"},
      /* 36 */ {DOCS, {}, TARGET_2D_B, "adobe2vec"},
      /* 37 */ {";ai;", {}, TARGET_2D_B, "ai2vec"},
      /* 38 */ {";nva;", {}, ";pdf;", "nva2pdf"},
      /* 39 */ {";oxps;xps;", {}, ";pdf;", "convert_xps_pdf"},
      /* 40 */ {";doc;docx;rtf;odt;ods;odp;odg;", {}, ";pdf;", "row:doc_to_pdf"},
      /* 41 */ {";doc;docx;rtf;odt;ods;odp;odg;", {}, ";eps;ps;", "doc2eps_ps"},
      /* 42 */ {SRC_PDF_TARGET, {}, ";pdf;eps;ps;ai;", "row:vec_to_adobe"},
      /* 43 */ {";svg;svgz;", {}, ";swf;", "svg2swf"},
      /* 44 */ {SRC_SWF, {}, ";swf;", "vec2swf"},
      /* 45 */ {";cal;", {}, ";pdf;", "cal2pdf"},
      /* 46 */ {";djvu;", {}, ";pdf;", "djvu2pdf"},
      /* 47 */ {";pages;", {}, TARGET_2D_B, "pages2vec"},
      /* 48 */ {";pages;", {}, ";ai;pdf;eps;ps;epi;", "pages2adobe"},
      /* 49 */ {";svs;", {}, TPJ, "row:svs_levels"},
      /* 50 */ {";jp2;", {}, TPJ, "convert_jp2"},
      /* 51 */ {";webp;", {}, ";jpg;png;tif;gif;bmp;", "convert_webp"},
      /* 52 */ {";psb;", {}, TPJ, "convert_psb"},
      /* 53 */ {";exr;hdr;", {}, ";tif;png;", "convert_exr"},
      /* 54 */ {";scn;", {}, TPJ, "convert_scn"},
      /* 55 */ {";vsi;", {}, TPJ, "convert_vsi"},
      /* 56 */ {camera_to_fits(), {}, ";fits;", "raw2fits"},
      /* 57 */ {CAMERA_2, {}, ";dng;", "raw2dng"},
      /* 58 */ {";dcm;dic;dicom;", {}, ";fits;", "i_magick"},
      /* 59 */ {";fit;fits;fts;", {}, ";tif;", "i_magick"},
      /* 60 */ {";001;", {}, ";tif;", "oo1_to_tif"},
      /* 61 */ {";cr3;", {}, ";jpg;", "cr3_to_jpg"},
      /* 62 */ {";sff;", {}, ";jpg;png;bmp;gif;tif;", "sff2xxx"},
      /* 63 */ {";fit;fits;fts;", {}, ";fit;fits;fts;", "row:replace_copy"},
      /* 64 */ {";svg;", {}, ";png;", "svg2png"},
      /* 65 */ {";avif;", {}, ";jxr;", "avif2jxr"},
      /* 66 */ {";htm;html;mhtml;", {}, ";pdf;", "html2pdf"},
      /* 67 */ {video_sources(), {}, ";gif;", "video2gif"},
      /* 68 */ {";x3f;", {}, ";dng;", "x3f2dng"},
      /* 69 */ {";cbr;cbz;", {}, ";jpg;", "cbr2jpg"},
      /* 70 */ {";cbr;cbz;", {}, ";pdf;", "cbr2pdf"},
      /* 71 */ {";frep;", {}, ";pdf;", "frep2pdf"},
      /* 72 */ {";ofx;", {}, {}, "row:ofx"},
      /* 73 */ {";xisf;", {}, ";fits;", "xisf2fits"},
  };
  return rows;
}

}  // namespace pav::formats
