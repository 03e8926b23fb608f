/*
 * Answers whether an extension belongs to a named set, and maps extensions to main names, drawing
 * groups and MIME types, all from constant tables. set_list finds a set's semicolon-delimited
 * text; in_set and holds search that text for one delimited extension, the first after
 * bare_extension has normalised its argument, the second with the spelling as given. set_members
 * splits the same texts into vectors on its first call. The tables and the cached results do not
 * change afterwards, so the functions may be called in any order.
 */
#include "formats/format_sets.h"

#include <iterator>
#include <string>

#include "formats/format_catalog.h"
#include "formats/list_literals.h"

namespace pav::formats {

namespace {

using S = TFormatSet;

// The list needs a semicolon at both ends as well as between entries, because lookups search for
// ";ext;": without the last one, the final extension would never be found.
struct TSetRow {
  TFormatSet set;
  std::string_view list;
};

// Keep one row per set: set_list stops at the first match, whereas set_members would append the
// entries of both rows. The order inside a list is kept by set_members, so it matters to callers
// that offer or try extensions in turn.
constexpr TSetRow kSets[] = {
    {S::TracedSources, ";png;gif;bmp;jpg;"},
    {S::TracedOutputs, ";dxf;dwg;plt;svg;dwf;"},
    {S::PagedSources, ";tif;pdf;doc;docx;gif;apng;webp;"},
    {S::DpiSources, ";png;tif;jpg;"},
    {S::ExifOutputs, ";jpg;arw;cr2;cr3;crw;nef;x3f;pdf;"},
    {S::PlainRasterOutputs, ";bmp;tif;tiff;gif;png;jpg;avif;jp2;jxr;jxl;webp;tga;ico;"},
    {S::VectorSources, ";gbr;dxf;dwg;dwf;dgn;plt;emf;svg;"},
    {S::CadSources, ";dwg;dxf;dgn;plt;hpg;hpgl;"},
    {S::PageDescriptions, ";pdf;eps;ps;ai;xps;wpg;"},
    {S::ModelSources, ";stl;ifc;stp;step;fbx;dae;3ds;"},
    {S::SlideSources, ";scn;svs;tif;bif;"},
    {S::TextSources, ";txt;prt;wpd;"},
    {S::PagedLoads, ";apng;tif;pdf;ps;gif;webp;"},
    {S::RasterisedDrawings, ";dxf;dwg;dwf;cgm;plt;hpg;hpgl;pdf;eps;ps;svg;grb;"},
    {S::ImportedModels,
     ";3d;3ds;ac;ac3d;acc;ase;ask;b3d;blend;bvh;cob;cms;dae;enff;fbx;hmp;ifc;ifczip;irr;irrmesh;lwo;lws;lxo;md2;md3;"
     "md5anim;md5camera;md5mesh;mdc;mdl;mesh;mot;ms3d;ndo;nff;obj;off;pk3;ply;prj;q3o;q3s;scn;smd;stl;"
     "ter;uc;vta;x;xgl;zgl;3mf;amj;ogex;pmx;sib;stp;step;x3d;glb;zae;igs;iges;wrl;"},
    {S::ActionDrawings, ";dxf;dwg;dwf;plt;gbr;pdf;svg;"},
    {S::MultipageSources, ";sff;ico;pdf;ps;apng;tiff;tif;gif;"},
    {S::MultipageOutputs, ";tif;gif;pdf;ps;webp;apng;"},
    {S::TraceTipSources, ";jpg;png;tiff;tif;bmp;webp;avif;"},
    {S::ModelOutputs, ";svg;stl;stp;x3d;"},
    {S::GisDrawings, PAV_GIS_LIST},
    {S::GerberNames, PAV_GERBER_LIST},
    {S::PlotterDrawings, ";hpgl;hpg;plt;hp2;"},
    {S::ProgramDrawings, ";sk1;emf;wmf;cmx;cdr;svg;svgz;vsd;vss;vdx;vsdm;vsdx;"},
    {S::VisioDrawings, ";vsd;vss;vdx;vsdm;vsdx;"},
    {S::OfficeDrawings, ";wpg;pct;cmx;cdr;vsd;vss;vdx;vsdm;vsdx;"},
    {S::CommonPictures, ";bmp;jpg;jpeg;png;gif;tif;tiff;"},
    {S::PagedOutputs, ";tiff;tif;gif;pdf;ps;webp;png;apng;dwf;pcl;"},
    {S::RawLikeSources, ";heic;ai;eps;ps;pdf;"},
    {S::ContainerSources, ";scn;xps;svs;vsi;cbr;"},
    {S::PdfDirectOutputs, ";ai;pdf;eps;ps;epi;jpg;dwf;svg;plt;"},
    {S::ShapeOutputs, ";wrl;stl;stp;step;glb;gltf;x3d;dxf;dwg;iges;igs;"},
    {S::ExifKeepingSources, ";pdf;jpg;jpeg;tif;tiff;"},
    {S::IptcOutputs, ";webp;tif;tiff;jpeg;jpg;psd;"},
    {S::ExifOnlyOutputs, ";png;jxl;avif;"},
    {S::OpaqueThumbnails, ";bmp;jpg;jpeg;gif;"},
    {S::PostScriptNames, ";ps;eps;epi;ai;"},
    {S::PostScriptPages, ";eps;ps;ai;"},
    {S::PdfBasedDocuments, ";ai;pdp;pdf;"},
    {S::AutocadDrawings, ";dxf;dwg;dwf;dwfx;"},
    {S::PaperlessPdfSources, ";dgn;dxf;dwg;dwf;dwfx;"},
    {S::Pdf14Outputs, ";ai;pdf;dxf;dwg;svg;dwf;plt;"},
    {S::NamedInPlace, ";vsi;svs;scn;htm;html;mhtml;"},
    {S::StepShapeOutputs, ";stl;stp;step;"},
    {S::ModelViewOutputs, ";wmz;cgm;drw;dwf;shp;gbr;pct;mif;plt;pcl;svg;emf;wmf;hpg;hp2;pdf;eps;ps;ai;"},
    {S::AdobeOutputs, ";ai;pdf;eps;ps;"},
    {S::PictureKeepingDrawings, ";svg;dwf;emf;cgm;dxf;dwg;"},
    {S::OgrDrawings, ";dxf;dwg;dgn;shp;"},
    {S::OgrOutputs, ";dgn;shp;mif;"},
    {S::ComicRecodedPictures, ";png;gif;tif;tiff;"},
    {S::ArchivePagePictures, ";png;bmp;jpg;"},
    {S::PlainPathSources, ";tab;plt;shp;"},
    {S::AlphaDrawings, ";wmf;emf;svg;"},
    {S::GhostscriptPreviews, ";pdf;ai;eps;ps;svgz;"},
    {S::MagickPreviews, ";gif;tif;tiff;heic;heif;"},
    {S::PreviewDocuments, ";pdf;ai;eps;ps;doc;docx;dxf;dwg;dwf;cgm;svg;svgz;gbr;plt;"},
    {S::PdfAndPostScript, ";pdf;eps;ps;"},
    {S::ThumbnailFormats, ";jpg;gif;png;bmp;webp;"},
    {S::TiffDecodedPictures, ";jxr;heic;heif;"},
    {S::EpsOutputs, ";eps;epi;ps;"},
    {S::MetafileOutputs, ";cgm;emf;wmf;"},
    {S::GhostscriptPageFiles, ";ppm;pbm;pgm;jpg;"},
    {S::CompanionSources, ";shp;gltf;vsi;"},
    {S::DefaultVectorToRaster, ";dxf;dwg;dwf;cgm;gbr;"},
    {S::DefaultMenuFormats, ";jpg;png;pdf;"},
};

// Drawing extension -> its vector-to-raster group.
constexpr std::string_view kVectorToRasterGroups[][2] = {
    {"dxf", "dxf"}, {"dwg", "dxf"}, {"dwf", "dwf"}, {"cgm", "dwf"}, {"plt", "plt"},
    {"gbr", "gbr"}, {"pdf", "pdf"}, {"eps", "pdf"}, {"ps", "pdf"},  {"svg", "svg"},
};

// Other names of a format -> its main extension.
constexpr std::string_view kOtherNames[][2] = {{"dic", "dcm"}, {"dicom", "dcm"}, {"fit", "fits"}, {"fts", "fits"}};

// Matched from left to right only, so several types can share an extension. The extensions here
// carry their dot, unlike those in the other tables.
constexpr std::string_view kMimeTypes[][2] = {
    {"image/png", ".png"},   {"image/apng", ".png"},     {"image/jpeg", ".jpg"},   {"image/pjpeg", ".jpg"},
    {"image/jpg", ".jpg"},   {"image/gif", ".gif"},      {"image/bmp", ".bmp"},    {"image/x-ms-bmp", ".bmp"},
    {"image/tiff", ".tif"},  {"image/svg+xml", ".svg"},  {"image/webp", ".webp"},  {"image/avif", ".avif"},
    {"image/x-icon", ".ico"}, {"image/vnd.microsoft.icon", ".ico"}, {"application/pdf", ".pdf"},
    {"message/rfc822", ".mhtml"},
};

}  // namespace

std::string_view set_list(TFormatSet s) {
  for (const TSetRow& r : kSets)
    if (r.set == s) return r.list;
  // A set without a row yields a lone semicolon, which can contain no ";ext;", so membership tests
  // come out false.
  return ";";
}

bool in_set(TFormatSet s, std::string_view ext_or_name) {
  const std::string key = bare_extension(ext_or_name);
  // The delimiters force whole-entry matches: "Scan.TIF" becomes "tif", and ";tif;" is found in
  // ";png;tif;jpg;" but not inside ";tiff;".
  return !key.empty() && set_list(s).find(";" + key + ";") != std::string_view::npos;
}

const std::vector<std::string_view>& set_members(TFormatSet s) {
  static const auto members = [] {
    // One slot for each value of the enum's 8-bit underlying type, so indexing by a set needs no
    // resizing when sets are added.
    std::vector<std::vector<std::string_view>> all(256);
    for (const TSetRow& r : kSets) {
      std::vector<std::string_view>& m = all[std::size_t(r.set)];
      // For ";png;tif;" the first semicolon is at 0 and adds nothing, then "png" and "tif" are
      // added and the rest is empty. Duplicates are kept: GisDrawings yields "ntf" twice. The
      // views point into the literals, so they stay valid.
      for (std::string_view rest = r.list; !rest.empty();) {
        const auto semi = rest.find(';');
        if (semi != 0) m.push_back(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      }
    }
    return all;
  }();
  static const std::vector<std::string_view> none;
  return std::size_t(s) < members.size() ? members[std::size_t(s)] : none;
}

// Each box begins with the group name that vector_to_raster_group returns for it, such as "dxf"
// for "dxf;dwg;"; keep the two tables in step.
const std::vector<const char*>& vector_to_raster_boxes() {
  static const std::vector<const char*> boxes = {"dxf;dwg;", "dwf;cgm;", "plt;hpg;hpgl;", "gbr;", "pdf;eps;ps;", "svg;"};
  return boxes;
}

std::string_view viewer_save_filter() {
  // The picture formats Qt writes itself, each under the name the viewer gives it.
  static const std::string filter = [] {
    constexpr std::string_view kSaved[][2] = {{"jpg", "JPEG Bitmap (JPG)"},
                                              {"gif", "GIF image (GIF)"},
                                              {"tif", "TIFF Bitmap (TIF)"},
                                              {"png", "Portable Network Graphics (PNG)"},
                                              {"bmp", "Windows Bitmap (BMP)"}};
    std::string f;
    for (const auto& [ext, label] : kSaved) {
      // Qt separates filters with a double semicolon, so it goes before each entry except the
      // first.
      if (!f.empty()) f += ";;";
      f.append(label).append(" (*.").append(ext).append(")");
    }
    return f;
  }();
  return filter;
}

bool holds(TFormatSet s, std::string_view ext) {
  // The size test keeps a lone ";" from being taken as both delimiters, which would make the
  // substr length wrap around. ";;" becomes empty and is refused below.
  if (ext.size() >= 2 && ext.front() == ';' && ext.back() == ';') ext = ext.substr(1, ext.size() - 2);
  else if (!ext.empty() && ext.front() == '.') ext = ext.substr(1);
  return !ext.empty() && set_list(s).find(";" + std::string(ext) + ";") != std::string_view::npos;
}

// Without an alias the result is a view into the caller's text, so that text must outlive it.
std::string_view main_extension(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext = ext.substr(1);
  for (const auto& a : kOtherNames)
    if (a[0] == ext) return a[1];
  return ext;
}

// The whole string must match, case included, so a type still followed by parameters gives an
// empty result.
std::string_view extension_of_mime(std::string_view type) {
  for (const auto& m : kMimeTypes)
    if (m[0] == type) return m[1];
  return {};
}

// Accepts file names in any case: "Plan.DWG" becomes "dwg" and gives "dxf".
std::string_view vector_to_raster_group(std::string_view ext_or_name) {
  const std::string key = bare_extension(ext_or_name);
  for (const auto& g : kVectorToRasterGroups)
    if (g[0] == key) return g[1];
  return {};
}

}  // namespace pav::formats
