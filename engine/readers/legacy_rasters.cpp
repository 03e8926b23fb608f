#include "engine/readers/legacy_rasters.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/readers/codec_readers.h"
#include "engine/readers/pattern_8bpt.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/pyramid_tiff.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace {

using K = TLegacyDecoder;

// Extension -> the first outside decoder that reads it, from the read coders of ImageMagick 6
// and GraphicsMagick 1.4 (`-list format`, under the extension or the coder's other name) and
// the netpbm converters of Debian 12. Extensions no decoder knows are left out: they fail with
// a reason. Coders that need a size given (raw RGB, YUV, colour maps) or read a display (X) are
// left out too.
constexpr TLegacyRow kRows[] = {
      {"art", K::Magick, "ART"}, {"atk", K::Netpbm, "atktopbm"}, {"avs", K::Magick, "AVS"}, {"bm", K::Magick, "XBM"},
      {"bw", K::Magick, "SGI"}, {"cin", K::Magick, "CIN"},
      {"cmu", K::Netpbm, "cmuwmtopbm"}, {"cut", K::Magick, "CUT"}, {"dcm", K::Magick, "DCM"},
      {"dcx", K::Magick, "DCX"}, {"dds", K::Magick, "DDS"}, {"dic", K::Magick, "DCM"}, {"dicom", K::Magick, "DCM"},
      {"dpx", K::Magick, "DPX"}, {"exr", K::Magick, "EXR"}, {"fax", K::Magick, "FAX"}, {"fit", K::Magick, "FITS"},
      {"fits", K::Magick, "FITS"}, {"fts", K::Magick, "FTS"}, {"g3", K::Magick, "G3"}, {"g4", K::Magick, "G4"},
      {"hdr", K::Magick, "HDR"}, {"hrz", K::Magick, "HRZ"}, {"icb", K::Magick, "ICB"}, {"ico", K::Magick, "ICO"},
      {"iff", K::Netpbm, "ilbmtoppm"}, {"img", K::Netpbm, "gemtopnm"}, {"iris", K::Magick, "SGI"},
      {"jbg", K::Magick, "JBG"}, {"jpm", K::Magick, "JPM"}, {"jps", K::Magick, "JPS"}, {"jpx", K::Magick, "JP2"},
      {"kdc", K::Magick, "KDC"}, {"lbm", K::Netpbm, "ilbmtoppm"}, {"mac", K::Magick, "MAC"},
      {"mgr", K::Netpbm, "mgrtopbm"}, {"miff", K::Magick, "MIFF"}, {"mng", K::Magick, "MNG"},
      {"mpnt", K::Netpbm, "macptopbm"}, {"mpo", K::Magick, "JPEG"}, {"mrf", K::Netpbm, "mrftopbm"},
      {"mtv", K::Magick, "MTV"}, {"neo", K::Netpbm, "neotoppm"}, {"nrw", K::Magick, "NRW"}, {"p7", K::Gm, "P7"},
      {"pbm", K::Magick, "PBM"}, {"pcc", K::Magick, "PCX"}, {"pcd", K::Magick, "PCD"}, {"pct", K::Magick, "PCT"},
      {"pdb", K::Magick, "PDB"}, {"pict", K::Magick, "PICT"}, {"pix", K::Magick, "PIX"}, {"pm", K::Magick, "XPM"},
      {"psb", K::Magick, "PSB"}, {"pwp", K::Magick, "PWP"}, {"qrt", K::Netpbm, "qrttoppm"},
      {"qtif", K::Magick, "PICT"}, {"ras", K::Magick, "RAS"}, {"rast", K::Magick, "SUN"}, {"rgb", K::Magick, "SGI"},
      {"rla", K::Magick, "RLA"}, {"rle", K::Magick, "RLE"}, {"rs", K::Magick, "SUN"}, {"scr", K::Magick, "SCR"},
      {"sct", K::Magick, "SCT"}, {"sfw", K::Magick, "SFW"}, {"sgi", K::Magick, "SGI"},
      {"sir", K::Netpbm, "sirtopnm"}, {"spc", K::Netpbm, "spctoppm"}, {"spu", K::Netpbm, "sputoppm"},
      {"sr", K::Magick, "SUN"}, {"st4", K::Netpbm, "st4topgm"}, {"sun", K::Magick, "SUN"}, {"tim", K::Magick, "TIM"},
      {"vda", K::Magick, "VDA"}, {"vic", K::Magick, "VICAR"}, {"vicar", K::Magick, "VICAR"},
      {"vid", K::Magick, "VID"}, {"vif", K::Magick, "VIFF"}, {"viff", K::Magick, "VIFF"}, {"vst", K::Magick, "VST"},
      {"x11", K::Magick, "XWD"}, {"xbm", K::Magick, "XBM"}, {"xcf", K::Magick, "XCF"},
      {"xim", K::Netpbm, "ximtoppm"}, {"xpm", K::Magick, "XPM"}, {"xv", K::Magick, "XV"}, {"xwd", K::Magick, "XWD"},
};

// CALS raster under its several names: our own decoder, not ImageMagick's, which makes a whole
// page of a file whose coded data end early.
constexpr std::string_view kOwnCals = ";cal;cals;cg4;gp4;";

int run_decoder(TPavRead& r, const TLegacyRow& row) {
  const std::string out = make_temp_name() + (row.decoder == K::Netpbm ? ".ppm" : ".tif");
  const ScopedFile guard(out);
  switch (row.decoder) {
    case K::Magick: {
      ToolCommand cmd("convert.exe", {std::string(row.name) + ":" + r.s_file});
      // Cineon scans hold printing densities: ImageMagick reads them into its log colour space and
      // writes them to TIFF as they stand, washed out, unless asked for sRGB.
      if (std::string_view(row.name) == "CIN") cmd.arg("-colorspace").arg("sRGB");
      return run_and_take(r, cmd.arg("TIFF:" + out), out, "ImageMagick");
    }
    case K::Gm:
      return run_and_take(
          r, ToolCommand("gm.exe", {"convert", std::string(row.name) + ":" + r.s_file, "TIFF:" + out}), out,
          "GraphicsMagick");
    case K::Netpbm:
      return run_and_take(r, ToolCommand(std::string(row.name) + ".exe", {r.s_file}).to(out), out, row.name);
  }
  return kReadFailed;
}

}  // namespace

const TLegacyRow* legacy_decoder_of(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string e(ext);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const TLegacyRow& row : kRows)
    if (e == row.ext) return &row;
  return nullptr;
}

int f300_plus(TPavRead& r, int arg) {
  const std::string key = extension_key(r.s_file);
  if (key == ";pat;" || key == ";pat_cad;") {
    if (new_pat_read(r, arg) == 0) return 0;
  }
  // A ".ppp" project: the picture behind its "lsdf" header, else the images of its archive.
  if (key == ";ppp;") {
    const TReaderSet& set = r.reader_set();
    for (const char* name : {"new_ppp_read", "new_new_ppp_read"}) {
      const auto it = set.find(name);
      if (it == set.end()) continue;
      try {
        if (it->second(r, 0) == 0) return 0;
      } catch (...) {
        r.error_text = current_failure_reason();
      }
    }
  }
  if (key_in_list(key, std::string(kOwnCals)) && cals_read(r) == 0) return 0;
  const std::string ext = key.size() > 2 ? key.substr(1, key.size() - 2) : std::string();
  // The image hub where it has the format (a ".dcm" its DICOM reader refused goes on to the next).
  if (const int id = hub_format_of_ext(ext); id != 0 && hub_reads(id) && r.hub_load(id) == 0) return 0;
  const TLegacyRow* row = legacy_decoder_of(ext);
  if (!row) {
    if (r.error_text.empty()) r.error_text = "no decoder of this system reads \"." + ext + "\" files";
    return kReadFailed;
  }
  return run_decoder(r, *row);
}

}  // namespace pav
