#include "platform/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/paths.h"

namespace pav::platform {

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// "C:\x\utl\jxl\cjxl.exe" or "utl/jxl/cjxl" -> "cjxl.exe".
std::string key_of(std::string_view name) {
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string k = lower(name);
  if (k.size() < 4 || k.compare(k.size() - 4, 4, ".exe") != 0) k += ".exe";
  return k;
}

}  // namespace

// Only tools whose Linux program takes the command lines the conversion code writes.
// Windows-only helpers (the shell, find, taskkill, viewers and converters without a Linux
// build) are left out on purpose: their work is done in-process or reported as not found.
const std::vector<ToolEntry>& tool_table() {
  static const std::vector<ToolEntry> table = {
      // raster converters
      {"convert.exe", {"convert", "magick"}},
      {"magick.exe", {"magick", "convert"}},
      {"vips.exe", {"vips"}},
      // the upscaler of the upscale action: a program placed in utl (none is packaged)
      {"up.exe", {"up", "up/up"}},
      // PostScript and PDF
      {"pdfpsai.exe", {"gs"}},
      {"gswin32c.exe", {"gs"}},
      {"gswin64c.exe", {"gs"}},
      {"pcl6.exe", {"gpcl6", "pcl6"}},
      {"gxpswin32.exe", {"gxps"}},
      {"qpdf.exe", {"qpdf"}},
      {"pstoedit.exe", {"pstoedit"}},
      {"epstool.exe", {"epstool"}},
      {"pdf2svg.exe", {"pdf2svg"}},
      {"extract.exe", {"pdfimages"}},
      {"pdfimages.exe", {"pdfimages"}},
      {"fc-match.exe", {"fc-match"}},
      {"djvu_read.exe", {"ddjvu"}},
      {"mutool.exe", {"mutool"}},
      {"wpd2text.exe", {"wpd2text"}},
      {"gs.exe", {"gs"}},
      // metadata, archives, network
      {"exiftool.exe", {"exiftool"}},
      {"7za.exe", {"7za", "7z", "7zz"}},
      {"curl.exe", {"curl"}},
      // web and modern raster formats
      {"cjxl.exe", {"cjxl"}},
      {"djxl.exe", {"djxl"}},
      {"cjpegli.exe", {"cjpegli"}},
      {"cwebp.exe", {"cwebp"}},
      {"dwebp.exe", {"dwebp"}},
      {"webpmux.exe", {"webpmux"}},
      {"g2w.exe", {"gif2webp"}},
      {"avifenc.exe", {"avifenc"}},
      {"avifdec.exe", {"avifdec"}},
      {"pngquant.exe", {"pngquant"}},
      {"jxrencapp.exe", {"JxrEncApp"}},
      {"raw_read.exe", {"dcraw_emu"}},
      {"sff.exe", {"sfftobmp"}},
      {"jbig2dec18.exe", {"jbig2dec"}},
      {"dcmdrle.exe", {"dcmdrle"}},
      {"tiff2rgba.exe", {"tiff2rgba"}},
      {"tiffcp.exe", {"tiffcp"}},
      {"flif.exe", {"flif"}},
      {"bpgenc.exe", {"bpgenc"}},
      {"bpgdec.exe", {"bpgdec"}},
      {"heif-convert.exe", {"heif-convert"}},
      {"sfftobmp.exe", {"sfftobmp"}},
      {"apngdis.exe", {"apngdis"}},
      // rare rasters: GraphicsMagick and the netpbm converters of the legacy-format table
      {"gm.exe", {"gm"}},
      {"atktopbm.exe", {"atktopbm"}},
      {"cmuwmtopbm.exe", {"cmuwmtopbm"}},
      {"gemtopnm.exe", {"gemtopnm"}},
      {"ilbmtoppm.exe", {"ilbmtoppm"}},
      {"ppmtoilbm.exe", {"ppmtoilbm"}},
      {"macptopbm.exe", {"macptopbm"}},
      {"mgrtopbm.exe", {"mgrtopbm"}},
      {"mrftopbm.exe", {"mrftopbm"}},
      {"neotoppm.exe", {"neotoppm"}},
      {"qrttoppm.exe", {"qrttoppm"}},
      {"sirtopnm.exe", {"sirtopnm"}},
      {"spctoppm.exe", {"spctoppm"}},
      {"sputoppm.exe", {"sputoppm"}},
      {"st4topgm.exe", {"st4topgm"}},
      {"ximtoppm.exe", {"ximtoppm"}},
      // video, OCR, office, browsers
      {"ffmpeg.exe", {"ffmpeg"}},
      {"tesseract.exe", {"tesseract"}},
      {"soffice.exe", {"soffice", "libreoffice"}},
      {"chrome.exe", {"chromium", "google-chrome", "chromium-browser"}},
      // the sandbox those two and the drawing programs open documents in (tool_sandbox.h)
      {"bwrap.exe", {"bwrap"}},
      {"msedge.exe", {"chromium", "microsoft-edge", "google-chrome"}},
      // vector, CAD, GIS, 3D
      {"inkscape.exe", {"inkscape"}},
      {"rsvgconvert.exe", {"rsvg-convert"}},
      {"resvg.exe", {"resvg"}},
      {"vtracer.exe", {"vtracer"}},
      {"gerbv.exe", {"gerbv"}},
      {"hp2xx.exe", {"hp2xx"}},
      {"ogr2ogr.exe", {"ogr2ogr"}},
      {"ogrinfo.exe", {"ogrinfo"}},
      {"gdal_translate.exe", {"gdal_translate"}},
      {"gpsbabel.exe", {"gpsbabel"}},
      {"assimp.exe", {"assimp"}},
      {"tovec1.exe", {"potrace"}},
      {"tovec2.exe", {"potrace"}},
      {"pavdxf.exe", {"pavdxf"}},
      // STEP tessellation and IGES to STEP: our OpenCASCADE program, run as a child because
      // hostile models can crash the library
      {"stpconvert.exe", {"pavmesh"}},
      {"anyconvert.exe", {"pavmesh"}},
      // the scene, view and extrusion converters of the 3D routes: pavmesh subcommands
      {"stp2x3d.exe", {"pavmesh"}},
      {"steptopng.exe", {"pavmesh"}},
      {"vtk_stl2svg.exe", {"pavmesh"}},
      {"dxf2iges.exe", {"pavmesh"}},
      {"admesh.exe", {"admesh"}},
      {"fig2dev.exe", {"fig2dev"}},
      {"cmx2xhtml.exe", {"cmx2xhtml"}},
      {"cdr2xhtml.exe", {"cdr2xhtml"}},
      // 3D views: the viewer draws on a virtual X server of the job's own
      {"f3d.exe", {"f3d"}},
      {"xvfb.exe", {"Xvfb"}},
      {"sed.exe", {"sed"}},
      // our own programs, next to each other
      {"pavengine8.exe", {"pavengine8"}, true},
      {"pavrunner8.exe", {"pavrunner8"}, true},
      {"pavimagecli.exe", {"pavimagecli"}, true},
      {"pictavo8.exe", {"Pictavo8"}, true},
  };
  return table;
}

const ToolEntry* tool_entry(std::string_view name) {
  if (name.empty()) return nullptr;
  const std::string k = key_of(name);
  for (const ToolEntry& e : tool_table())
    if (e.windows_name == k) return &e;
  return nullptr;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

ToolLookup find_tool(std::string_view name, const fs::path& first_dir, std::string_view path_list) {
  ToolLookup r;
  const ToolEntry* e = tool_entry(name);
  if (!e) {
    r.error = "tool not found: \"" + std::string(name) + "\" is not known on this system";
    return r;
  }
  std::vector<fs::path> dirs;
  if (!first_dir.empty()) dirs.push_back(first_dir);
  for (size_t start = 0; start <= path_list.size();) {
    size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    // An empty entry means the current folder in a shell; a tool must never come from there.
    if (end > start) {
      fs::path d(path_list.substr(start, end - start));
      if (d.is_absolute()) dirs.push_back(d);
    }
    start = end + 1;
  }
  for (const fs::path& d : dirs)
    for (std::string_view prog : e->programs)
      if (fs::path p = d / prog; is_executable_file(p)) {
        r.path = p;
        return r;
      }
  std::string names;
  for (std::string_view prog : e->programs) names += (names.empty() ? "" : ", ") + std::string(prog);
  r.error = "tool not found: " + std::string(e->windows_name) + " (looked for " + names + " in " +
            (first_dir.empty() ? std::string() : first_dir.string() + " and ") + "the PATH)";
  return r;
}

ToolLookup find_tool(std::string_view name) {
  const char* path = std::getenv("PATH");
  const ToolEntry* e = tool_entry(name);
  const fs::path first = (e && e->own_program) ? program_dir() : tools_dir();
  return find_tool(name, first, path ? path : "");
}

}  // namespace pav::platform
