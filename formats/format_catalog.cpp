/*
 * Holds the table of file formats and answers what can be read, what can be written, and why an
 * output is unavailable. The table is built once, from the output rows first and then the
 * read-only extensions, and find_format indexes it by bare lower-case extension. An availability
 * question goes from the extension to its row, from the row to a writer or second-stage key, and
 * from the key to a standing reason or a tool that must be installed. The tables are constant, so
 * the views and pointers handed out stay valid while the program runs.
 */
#include "formats/format_catalog.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/tools.h"

namespace pav::formats {

namespace {

using F = TFamily;
// Each family has its own bit, so a row's written_from is an OR of these. output_availability
// tests it for equality with RAW; a row that adds another family to RAW would get the wording for
// drawings instead.
constexpr TFamilySet P = bit(F::Picture), RAW = bit(F::CameraRaw), DOC = bit(F::Document), VEC = bit(F::Vector),
                     CAD = bit(F::Cad), GIS = bit(F::Gis), MOD = bit(F::Model);
constexpr TFamilySet ANY = kAnyFamily;
// Written only by the direct routes from drawings, documents and models.
constexpr TFamilySet DRAWN = DOC | VEC | CAD | GIS | MOD;

// The outputs. Raster outputs write from every family: whatever is read becomes a picture.
const TFormat kOutputs[] = {
    // ext, family, name, reader, written from, writer, alternative, finish, offered, pixels
    {"ai", F::Document, "Adobe Illustrator", "chain", ANY, "adobe_write", "", "", true, false},
    {"avif", F::Picture, "AV1 Image File", "chain", ANY, "avif_write", "", "", true, true},
    {"apng", F::Picture, "Animated PNG", "chain", ANY, "", "", "apng", true, true},
    {"bmp", F::Picture, "Windows Bitmap", "hub", ANY, "common_raster", "", "", true, true},
    {"bpg", F::Picture, "Better Portable Graphics", "chain", ANY, "bpg_write", "", "", true, true},
    {"cgm", F::Vector, "Computer Graphics Metafile", "chain", ANY, "vec_write_new", "", "", true, false,
     "Debian packages no program that writes CGM"},
    {"cin", F::Picture, "Kodak Cineon", "chain", ANY, "save_more", "", "", true, true},
    {"cal", F::Picture, "CALS Raster", "chain", ANY, "cal_write", "", "", true, true},
    {"cg4", F::Picture, "CALS Group 4", "chain", ANY, "cal_write", "", "", true, true},
    {"dis", F::Picture, "DKB Ray-Trace", "chain", ANY, "save_more", "", "", true, true},
    {"dcx", F::Picture, "Multipage PCX", "chain", ANY, "common_raster", "", "", true, true},
    {"dgn", F::Cad, "MicroStation Design", "chain", ANY, "vec_write_new", "", "", true, false},
    {"drw", F::Cad, "Micrografx Drawing", "chain", ANY, "vec_write_new", "", "", true, false,
     "Debian packages no program that writes DRW"},
    {"dxf", F::Cad, "AutoCAD DXF", "chain", ANY, "vec_write_new", "", "", true, false},
    {"dwg", F::Cad, "AutoCAD Drawing", "chain", ANY, "vec_write_new", "", "", true, false,
     "Debian 12 has no library that writes DWG"},
    {"dds", F::Picture, "DirectDraw Surface", "chain", ANY, "i_magick", "", "", true, true},
    {"dwf", F::Cad, "Design Web Format", "chain", ANY, "vec_write_new", "", "", true, false,
     "Debian packages no program that writes DWF"},
    {"dng", F::CameraRaw, "Digital Negative", "chain", RAW, "", "", "", true, true},
    {"emf", F::Vector, "Enhanced Windows Metafile", "chain", ANY, "vec_write_old", "", "", true, false},
    {"epi", F::Document, "Encapsulated PostScript Interchange", "chain", ANY, "postscript_route", "", "", true, false},
    {"eps", F::Document, "Encapsulated PostScript", "chain", ANY, "postscript_route", "", "", true, false},
    {"fax", F::Picture, "Group 3 Fax", "chain", ANY, "i_magick", "", "", true, true},
    {"fits", F::Picture, "Flexible Image Transport System", "chain", ANY, "i_magick", "", "", true, true},
    {"flif", F::Picture, "Free Lossless Image Format", "chain", ANY, "flif_write", "", "", true, true},
    {"gbr", F::Vector, "Gerber", "chain", ANY, "vec_write_new", "gimp_gbr_write", "", true, false},
    {"gif", F::Picture, "CompuServe GIF", "hub", ANY, "common_raster", "", "", true, true},
    {"glb", F::Model, "glTF Binary", "chain", DRAWN, "", "", "", true, false},
    {"gltf", F::Model, "GL Transmission Format", "chain", DRAWN, "", "", "", true, false},
    {"hru", F::Picture, "HRU Bitmap", "chain", ANY, "save_more", "", "", true, true},
    {"hpg", F::Vector, "HP-GL", "chain", ANY, "vec_write_new", "", "", true, false},
    {"ico", F::Picture, "Windows Icon", "chain", ANY, "common_raster", "", "", true, true},
    {"iff", F::Picture, "Amiga Interchange File", "chain", ANY, "save_more", "", "", true, true},
    {"iges", F::Model, "IGES", "chain", DRAWN, "", "", "", true, false},
    {"jp2", F::Picture, "JPEG 2000", "chain", ANY, "common_raster", "", "", true, true},
    {"jpg", F::Picture, "JPEG", "hub", ANY, "common_raster", "", "", true, true},
    {"jxr", F::Picture, "JPEG XR", "chain", ANY, "common_raster", "", "", true, true},
    {"jxl", F::Picture, "JPEG XL", "chain", ANY, "jxl_write", "", "", true, true},
    {"mif", F::Gis, "MapInfo Interchange", "chain", ANY, "vec_write_new", "", "", true, false},
    {"mtv", F::Picture, "MTV Ray Tracer", "chain", ANY, "save_more", "", "", true, true},
    {"pcl", F::Document, "HP Printer Command Language", "chain", ANY, "pcl_write", "", "pcl", true, true},
    {"pct", F::Vector, "Macintosh PICT", "chain", ANY, "vec_write_new", "", "", true, true,
     "Debian packages no program that writes PICT drawings"},
    {"pcx", F::Picture, "PaintBrush", "hub", ANY, "common_raster", "", "", true, true},
    {"pdf", F::Document, "Adobe PDF", "chain", ANY, "adobe_write", "to_pdf_with_ocr", "", true, false},
    {"pic", F::Picture, "Softimage PIC", "chain", ANY, "save_more", "", "", true, true},
    {"plt", F::Vector, "HP-GL/2 Plot", "chain", ANY, "vec_write_new", "", "", true, false},
    {"png", F::Picture, "Portable Network Graphics", "chain", ANY, "common_raster", "", "", true, true},
    {"prc", F::Picture, "Picture Gear Pocket", "chain", ANY, "save_more", "", "", true, true},
    {"pgm", F::Picture, "Portable GrayMap", "hub", ANY, "common_raster", "", "", true, true},
    {"ppm", F::Picture, "Portable PixMap", "hub", ANY, "common_raster", "", "", true, true},
    {"ps", F::Document, "PostScript", "chain", ANY, "postscript_route", "", "", true, false},
    {"psd", F::Picture, "Photoshop", "chain", ANY, "common_raster", "", "", true, true},
    {"qrt", F::Picture, "QRT Ray Tracer", "chain", ANY, "save_more", "", "", true, true},
    {"qoi", F::Picture, "Quite OK Image", "hub", ANY, "common_raster", "", "", true, true},
    {"rad", F::Picture, "Radiance", "chain", ANY, "save_more", "", "", true, true},
    {"rla", F::Picture, "Wavefront RLA", "chain", ANY, "save_more", "", "", true, true},
    {"sgi", F::Picture, "Silicon Graphics Image", "chain", ANY, "save_more", "", "", true, true},
    {"shp", F::Gis, "ESRI Shapefile", "chain", ANY, "vec_write_new", "", "", true, false},
    {"svg", F::Vector, "Scalable Vector Graphics", "chain", ANY, "svg_vector_write", "svg_raster_write", "", true, false},
    {"svgz", F::Vector, "Compressed SVG", "chain", ANY, "svg_vector_write", "svg_raster_write", "", true, false},
    {"stl", F::Model, "Stereolithography", "chain", ANY, "stl_write", "", "", true, false},
    {"stp", F::Model, "STEP", "chain", ANY, "stl_write", "", "", true, false},
    {"tga", F::Picture, "Targa", "hub", ANY, "common_raster", "", "", true, true},
    {"tif", F::Picture, "TIFF", "chain", ANY, "common_raster", "", "", true, true},
    {"wmf", F::Vector, "Windows Metafile", "chain", ANY, "vec_write_old", "", "", true, false},
    {"wmz", F::Vector, "Compressed Windows Metafile", "chain", ANY, "vec_write_new", "", "", true, false,
     "Debian packages no program that writes WMZ"},
    {"wpg", F::Vector, "WordPerfect Graphics", "chain", ANY, "wpg_write", "", "", true, false},
    {"wrl", F::Model, "VRML", "chain", ANY, "save_more", "", "", true, false},
    {"webp", F::Picture, "WebP", "chain", ANY, "webp_write", "", "", true, true},
    {"xbm", F::Picture, "X BitMap", "chain", ANY, "i_magick", "", "", true, true},
    {"xpm", F::Picture, "X PixMap", "chain", ANY, "i_magick", "", "", true, true},
    {"x3d", F::Model, "X3D", "chain", ANY, "stl_write", "", "", true, false},
    // Outputs without a tile of their own: other names of a tile's format, and formats reached
    // through settings or a job's output file name.
    {"jpeg", F::Picture, "JPEG", "hub", ANY, "common_raster", "", "", false, true},
    {"tiff", F::Picture, "TIFF", "chain", ANY, "common_raster", "", "", false, true},
    {"hpgl", F::Vector, "HP-GL", "chain", ANY, "vec_write_new", "", "", false, false},
    {"igs", F::Model, "IGES", "chain", DRAWN, "", "", "", false, false},
    {"step", F::Model, "STEP", "chain", DRAWN, "", "", "", false, false},
    {"html", F::Model, "X3D in a web page", "chain", DRAWN, "", "", "", false, false},
    {"swf", F::Document, "Adobe Flash", "chain", ANY, "simple_write", "", "swf", false, false},
    {"pbm", F::Picture, "Portable BitMap", "chain", ANY, "common_raster", "", "", false, true},
    {"wbmp", F::Picture, "Wireless Bitmap", "hub", ANY, "common_raster", "", "", false, true},
    {"jpe", F::Picture, "JPEG", "hub", ANY, "common_raster", "", "", false, true},
    {"jif", F::Picture, "JPEG", "chain", ANY, "common_raster", "", "", false, true},
    {"dib", F::Picture, "Windows Bitmap", "chain", ANY, "common_raster", "", "", false, true},
    {"rle", F::Picture, "Windows Bitmap", "chain", ANY, "common_raster", "", "", false, true},
    {"j2k", F::Picture, "JPEG 2000 code stream", "chain", ANY, "common_raster", "", "", false, true},
    {"jpc", F::Picture, "JPEG 2000 code stream", "chain", ANY, "common_raster", "", "", false, true},
    {"j2c", F::Picture, "JPEG 2000 code stream", "chain", ANY, "common_raster", "", "", false, true},
    {"wdp", F::Picture, "HD Photo", "chain", ANY, "common_raster", "", "", false, true},
    {"hdp", F::Picture, "HD Photo", "chain", ANY, "common_raster", "", "", false, true},
    {"targa", F::Picture, "Targa", "hub", ANY, "common_raster", "", "", false, true},
    {"vda", F::Picture, "Targa", "chain", ANY, "common_raster", "", "", false, true},
    {"icb", F::Picture, "Targa", "chain", ANY, "common_raster", "", "", false, true},
    {"vst", F::Picture, "Targa", "chain", ANY, "common_raster", "", "", false, true},
    {"g3f", F::Picture, "Group 3 Fax", "hub", ANY, "common_raster", "", "", false, true},
    {"g3n", F::Picture, "Group 3 Fax", "chain", ANY, "common_raster", "", "", false, true},
    {"pxm", F::Picture, "Portable AnyMap", "hub", ANY, "common_raster", "", "", false, true},
    {"xif", F::Picture, "TIFF", "chain", ANY, "common_raster", "", "", false, true},
    {"pix", F::Picture, "Targa", "chain", ANY, "common_raster", "", "", false, true},
};

// Read-only extensions by family (an extension that is also an output reads as its row says).
struct TReadGroup {
  TFamily family;
  std::string_view reader;
  // Lower case and without dots, since lookups compare exactly with what bare_extension returns.
  std::string_view exts;  // ";"-separated
};
// An extension gets one row, the first one met. svgz stands here under Vector but already has an
// output row, so this entry adds nothing.
const TReadGroup kReadOnly[] = {
        {F::Picture, "chain", "psb;pnm;heic;heif;hif;exr;hdr;xisf;fit;fts;dcm;dic;dicom;jbig2;svs;scn;vsi;ora;kra;pdn;"
                     "dst;pat;rgb;ntf;nitf;mng;xcf;cut;sff;webpll"},
    {F::Picture, "hub", "cur"},
    // The camera formats whose files take the RAW loading settings.
    {F::CameraRaw, "chain",
     "orf;nrw;ari;obm;3fr;cap;dcs;drf;eip;iiq;ptx;pxn;r3d;rwl;rwz;srw;cine;mef;qtk;rw2;arw;bay;bmq;cr2;crw;cs1;dc2;"
     "dcr;erf;ia;k25;kc2;mdc;mos;mrw;nef;pef;raf;raw;rdc;sr2;srf;x3f;sti;fff;cr3;kdc"},
    {F::Document, "chain", "pdp;oxps;xps;doc;docx;rtf;odt;ods;odp;odg;txt;djvu;htm;html;mhtml;xml;wpd;eml;pages;cbr;cbz"},
    {F::Vector, "chain", "svgz;hpgl;hp2;cdr;vsd;vsdx;vss;vdx;cmx;sk1;xfig;pxl;prn"},
    {F::Gis, "chain", "tab;e00;bna;geojson;json;gpx;kml;kmz;gml"},
    {F::Model, "chain", "3ds;obj;ply;off;dae;fbx;3mf;blend;ifc;lwo;ms3d;x;ac;igs;iges;step;zae"},
    {F::Video, "chain",
     "3g2;3gp;asf;avi;dv;dvd;flv;gxf;h261;h263;h264;m4v;mkv;mjpeg;mov;mp4;mpeg;mpegts;ogg;rawvideo;rm;rtp;vcd;svcd;vob"},
    {F::Archive, "chain", "zip;7z;gz;rar;tar"},
};

// HP-GL plot files by the names their drivers write (the catalogue rows hold hpg, hpgl, hp2, plt).
constexpr std::string_view kPlotterNames = "hp;hpg;plo;hg;hgl;plt;hp1;hp2;hpgl;hpgl2;gl2";
// Matched by spelling and not through the catalogue, so each alias has to be listed: jpg and jpeg
// are here, while jpe is not and is_plain_picture answers false for it.
constexpr std::string_view kPlainPictures = "jpeg;jpg;bmp;gif;pcx;png;tga;tif;tiff;ico;ppm;pbm;pgm";
constexpr std::string_view kDecodedByTool = "webp;avif;heic;heif;jxl;jxr";

// Compares whole elements, so hp does not match hpg. Lists with outer semicolons work too:
// ";svg;dxf;" is walked as an empty element, svg and dxf, and the walk stops when nothing is left.
// An empty list contains nothing.
bool in_semicolon_list(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const auto semi = list.find(';');
    if (list.substr(0, semi) == item) return true;
    list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
  }
  return false;
}

// Output rows go in first and fill the seen set, which is what gives them precedence over the
// read-only groups. Rows keep views of the string literals in the tables, so those texts must have
// static storage.
std::vector<TFormat> build() {
  std::vector<TFormat> rows(std::begin(kOutputs), std::end(kOutputs));
  std::set<std::string_view> seen;
  for (const TFormat& f : rows) seen.insert(f.ext);
  for (const TReadGroup& g : kReadOnly) {
    std::string_view list = g.exts;
    while (!list.empty()) {
      const auto semi = list.find(';');
      const std::string_view ext = list.substr(0, semi);
      list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
      // insert reports false for an extension already present, which drops repeats of output rows
      // and repeats among the groups alike.
      if (ext.empty() || !seen.insert(ext).second) continue;
      // written_from is 0 and there is no writer, finish or display name, so code that shows a
      // name must cope with an empty one.
      rows.push_back({ext, g.family, {}, g.reader, 0, {}, {}, {}, false, false});
    }
  }
  return rows;
}

// Writers the engine registers and what they need. Standing reasons name what the platform lacks.
const TWriterKey kWriterKeys[] = {
    {"adobe_write", "", ""},
    {"avif_write", "", ""},
    {"bpg_write", "", "BPG files need bpgenc, which Debian 12 does not package"},
    {"cal_write", "", ""},
    {"flif_write", "", "FLIF files need flif, which Debian 12 does not package"},
    {"gimp_gbr_write", "", ""},
    {"i_magick", "convert.exe", ""},
    {"jxl_write", "", ""},
    {"pcl_write", "", ""},
    {"postscript_route", "gswin64c.exe", ""},
    {"save_more", "", ""},
    {"stl_write", "", ""},
    {"svg_raster_write", "", ""},
    {"svg_vector_write", "", ""},
    {"to_pdf_with_ocr", "tesseract.exe", ""},
    {"vec_write", "", ""},
    {"vec_write_new", "", ""},
    {"vec_write_old", "", ""},
    {"webp_write", "", ""},
    {"wpg_write", "", "WPG files cannot be written: ImageMagick only reads them"},
};
// "common_raster" and "simple_write" are the converter's own members, always there.
constexpr std::string_view kOwnWriters[] = {"common_raster", "simple_write"};

// A row's finish is looked up here. Of these keys the output rows use apng, pcl and swf.
const TWriterKey kSecondStageKeys[] = {
    {"apng", "", ""},
    {"ico_all", "", ""},
    {"montage", "", ""},
    {"pages", "", ""},
    {"png_optimized", "", ""},
    {"pcl", "", ""},
    {"pdf", "", ""},
    {"swf", "", "Debian has no SWF writer"},
};

// Searches the half-open range from b to e and returns a pointer into the static table, or null
// when the key is absent.
const TWriterKey* find_in(const TWriterKey* b, const TWriterKey* e, std::string_view key) {
  const TWriterKey* it = std::find_if(b, e, [&](const TWriterKey& k) { return k.key == key; });
  return it == e ? nullptr : it;
}

// An empty tool name means the writer needs no program. A probe, when given, replaces the real
// lookup entirely, so the answer then does not depend on the machine.
bool tool_found(std::string_view tool, const TToolProbe& probe) {
  if (tool.empty()) return true;
  if (probe) return probe(tool);
  return bool(platform::find_tool(tool));
}

// The order decides which reason the user sees: an unknown key first, then a standing reason, then
// a missing program. bpg_write stops at its standing reason and no tool is looked up; i_magick has
// none, so the result depends on finding convert.exe.
TAvailability check(const TWriterKey* k, std::string_view key, const char* what, const TToolProbe& probe) {
  if (!k) return {false, std::string(what) + " " + std::string(key) + " is missing"};
  if (!k->reason.empty()) return {false, std::string(k->reason)};
  if (!tool_found(k->tool, probe)) {
    const platform::ToolEntry* t = platform::tool_entry(k->tool);
    // The message names the first program listed for the tool; a tool without an entry, or with an
    // empty list, is named by its key.
    const std::string program = t && !t->programs.empty() ? std::string(t->programs.front()) : std::string(k->tool);
    return {false, "the program " + program + " is not installed"};
  }
  return {};
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string bare_extension(std::string_view s) {
  // ";ext;" keys, file names and extensions with or without the dot.
  if (s.size() >= 2 && s.front() == ';' && s.back() == ';') s = s.substr(1, s.size() - 2);
  // The directory goes before the dot is searched, so "/a.b/readme" gives "readme" and not
  // "b/readme". Only the last dot counts: "x.tar.gz" gives "gz". Text without a dot is taken
  // whole, and "name." gives an empty string.
  if (const auto slash = s.find_last_of('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
  if (const auto dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A family added to the enum needs a case here; without one its name is empty.
std::string_view family_name(TFamily f) {
  switch (f) {
    case F::Picture: return "Pictures";
    case F::CameraRaw: return "Camera RAW files";
    case F::Document: return "Documents";
    case F::Vector: return "Vector drawings";
    case F::Cad: return "CAD drawings";
    case F::Gis: return "GIS data";
    case F::Model: return "3D models";
    case F::Video: return "Videos";
    case F::Archive: return "Archives";
  }
  return {};
}

// Built on the first call and not changed afterwards. find_format keeps pointers to these rows, so
// the vector must not grow or be reordered.
const std::vector<TFormat>& catalogue() {
  static const std::vector<TFormat> rows = build();
  return rows;
}

// Accepts what bare_extension accepts, so "photo.JPG", ".jpg" and ";jpg;" all find the jpg row.
// Unknown or empty input gives null, which callers have to check.
const TFormat* find_format(std::string_view ext_or_name) {
  static const std::map<std::string, const TFormat*, std::less<>> index = [] {
    std::map<std::string, const TFormat*, std::less<>> m;
    for (const TFormat& f : catalogue()) m.emplace(std::string(f.ext), &f);
    return m;
  }();
  const auto it = index.find(bare_extension(ext_or_name));
  return it == index.end() ? nullptr : it->second;
}

// Goes by the row's pixels flag and not by its family: pcl is a Document and pct a Vector, yet
// both are marked as pixels.
bool is_raster_output(std::string_view ext_or_name) {
  const TFormat* f = find_format(ext_or_name);
  return f && f->writes() && f->pixels;
}

bool in_family(std::string_view ext_or_name, TFamily family) {
  const TFormat* f = find_format(ext_or_name);
  return f && f->family == family;
}

// Follows catalogue order, outputs before read-only extensions. The views point at the static
// tables and outlive the returned vector.
std::vector<std::string_view> read_extensions(TFamily family) {
  std::vector<std::string_view> out;
  for (const TFormat& f : catalogue())
    if (f.family == family && f.reads()) out.push_back(f.ext);
  return out;
}

// The result has a semicolon on both sides of each extension, so a search for ";svg;" cannot hit
// svgz. A family with nothing left gives ";". The except list may have outer semicolons or not,
// and an empty one excludes nothing.
std::string family_list(TFamily family, std::string_view except) {
  std::string out = ";";
  for (std::string_view ext : read_extensions(family))
    if (!in_semicolon_list(except, ext)) out.append(ext).append(";");
  return out;
}

// Also recognises names that have no row in the catalogue, such as hp1 and gl2, so a true answer
// does not mean that find_format will succeed.
bool is_plotter_name(std::string_view ext_or_name) {
  const std::string key = bare_extension(ext_or_name);
  return !key.empty() && in_semicolon_list(kPlotterNames, key);
}

bool is_plain_picture(std::string_view ext_or_name) {
  const std::string key = bare_extension(ext_or_name);
  return !key.empty() && in_semicolon_list(kPlainPictures, key);
}

// Looks only at the extension; whether the tool is installed is not checked.
bool decoded_by_tool(std::string_view ext_or_name) {
  const std::string key = bare_extension(ext_or_name);
  return !key.empty() && in_semicolon_list(kDecodedByTool, key);
}

// This is a copy of the table, while find_writer_key returns pointers into the original, so the
// two must not be matched by address.
const std::vector<TWriterKey>& writer_keys() {
  static const std::vector<TWriterKey> keys(std::begin(kWriterKeys), std::end(kWriterKeys));
  return keys;
}

const std::vector<TWriterKey>& second_stage_keys() {
  static const std::vector<TWriterKey> keys(std::begin(kSecondStageKeys), std::end(kSecondStageKeys));
  return keys;
}

const TWriterKey* find_writer_key(std::string_view key) {
  return find_in(std::begin(kWriterKeys), std::end(kWriterKeys), key);
}

const TWriterKey* find_second_stage_key(std::string_view key) {
  return find_in(std::begin(kSecondStageKeys), std::end(kSecondStageKeys), key);
}

// The converter's own writers are tested first because they have no row among the keys; check
// would report common_raster as missing.
TAvailability writer_availability(std::string_view key, const TToolProbe& probe) {
  if (std::find(std::begin(kOwnWriters), std::end(kOwnWriters), key) != std::end(kOwnWriters)) return {};
  return check(find_writer_key(key), key, "its writer", probe);
}

TAvailability second_stage_availability(std::string_view key, const TToolProbe& probe) {
  return check(find_second_stage_key(key), key, "its second-stage writer", probe);
}

// Checks run from the most general reason to the most specific, and the first that applies is
// returned. For swf the row has a finish, so simple_write is not consulted and the answer is "SWF
// output is not available: Debian has no SWF writer". The row's alternative writer is not
// considered: svg depends on svg_vector_write alone.
TAvailability output_availability(std::string_view ext, const TToolProbe& probe) {
  const TFormat* f = find_format(ext);
  const std::string name = upper(bare_extension(ext));
  if (!f || !f->writes()) return {false, name + " is not an output format"};
  // A limit on the row outranks its writer: cgm names vec_write_new, whose key has no obstacle,
  // and is still refused with the row's own reason.
  if (!f->limit.empty()) return {false, name + " output is not available: " + std::string(f->limit)};
  // No writer and no finish means that only a direct route produces the file: dng gets the camera
  // RAW wording, glb the one for drawings. apng has no writer either, but its finish carries it
  // past this test. An empty writer key therefore does not reach the lookup below.
  if (f->writer.empty() && f->finish.empty())
    return {false, name + " is written only from " +
                       std::string(f->written_from == RAW ? "camera RAW files" : "drawings, documents and 3D models")};
  // A finished output is written as a TIFF first, then by its second-stage writer.
  TAvailability a = f->finish.empty() ? writer_availability(f->writer, probe) : second_stage_availability(f->finish, probe);
  if (!a.ok) a.reason = name + " output is not available: " + a.reason;
  return a;
}

// Compares the text as given, so pass a bare lower-case extension: ".hpg" or "HPG" comes back
// unchanged. The result may be a view of the argument and must not outlive it.
std::string_view written_as(std::string_view ext, bool x3d_html) {
  if (ext == "hpg" || ext == "hpgl") return "plt";
  if (ext == "x3d" && x3d_html) return "html";
  return ext;
}

// True for rows such as dng, glb and iges. stp is not one of them, since its row names stl_write,
// although step is.
bool written_only_direct(std::string_view ext) {
  const TFormat* f = find_format(ext);
  return f && f->writes() && f->writer.empty() && f->finish.empty() && f->limit.empty();
}

// Differs from output_availability only for the direct-only rows: glb is available here, while
// output_availability refuses it and names the sources it can be written from. An available answer
// here therefore does not promise that a given source can be converted.
TAvailability offer_availability(std::string_view ext, const TToolProbe& probe) {
  if (written_only_direct(ext)) return {};
  return output_availability(ext, probe);
}

}  // namespace pav::formats
