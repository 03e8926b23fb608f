/*
 * Answers from three fixed tables which outside program or coder reads or writes a file extension.
 * Two of the lookups first bring the extension to lower case without its leading dot, while the
 * legacy one compares it exactly as given. Each walks its table from the top and stops at the
 * first match. The results point into constants, so callers never free them and may keep them for
 * the whole run. An unknown extension gives null or an empty view, not an error.
 */
#include "formats/tool_coders.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace pav::formats {

namespace {

using D = TOutsideDecoder;

// Extension -> the first outside decoder that reads it, from the read coders of ImageMagick 6
// and GraphicsMagick 1.4 (`-list format`, under the extension or the coder's other name) and
// the netpbm converters of Debian 12. Extensions no decoder knows are left out: they fail with
// a reason. Coders that need a size given (raw RGB, YUV, colour maps) or read a display (X) are
// left out too.
constexpr TOutsideDecoderRow kDecoders[] = {
      {"art", D::Magick, "ART"}, {"atk", D::Netpbm, "atktopbm"}, {"avs", D::Magick, "AVS"}, {"bm", D::Magick, "XBM"},
      {"bw", D::Magick, "SGI"}, {"cin", D::Magick, "CIN"},
      {"cmu", D::Netpbm, "cmuwmtopbm"}, {"cut", D::Magick, "CUT"}, {"dcm", D::Magick, "DCM"},
      {"dcx", D::Magick, "DCX"}, {"dds", D::Magick, "DDS"}, {"dic", D::Magick, "DCM"}, {"dicom", D::Magick, "DCM"},
      {"dpx", D::Magick, "DPX"}, {"exr", D::Magick, "EXR"}, {"fax", D::Magick, "FAX"}, {"fit", D::Magick, "FITS"},
      {"fits", D::Magick, "FITS"}, {"fts", D::Magick, "FTS"}, {"g3", D::Magick, "G3"}, {"g4", D::Magick, "G4"},
      {"hdr", D::Magick, "HDR"}, {"hrz", D::Magick, "HRZ"}, {"icb", D::Magick, "ICB"}, {"ico", D::Magick, "ICO"},
      {"iff", D::Netpbm, "ilbmtoppm"}, {"img", D::Netpbm, "gemtopnm"}, {"iris", D::Magick, "SGI"},
      {"jbg", D::Magick, "JBG"}, {"jpm", D::Magick, "JPM"}, {"jps", D::Magick, "JPS"}, {"jpx", D::Magick, "JP2"},
      {"kdc", D::Magick, "KDC"}, {"lbm", D::Netpbm, "ilbmtoppm"}, {"mac", D::Magick, "MAC"},
      {"mgr", D::Netpbm, "mgrtopbm"}, {"miff", D::Magick, "MIFF"}, {"mng", D::Magick, "MNG"},
      {"mpnt", D::Netpbm, "macptopbm"}, {"mpo", D::Magick, "JPEG"}, {"mrf", D::Netpbm, "mrftopbm"},
      {"mtv", D::Magick, "MTV"}, {"neo", D::Netpbm, "neotoppm"}, {"nrw", D::Magick, "NRW"}, {"p7", D::Gm, "P7"},
      {"pbm", D::Magick, "PBM"}, {"pcc", D::Magick, "PCX"}, {"pcd", D::Magick, "PCD"}, {"pct", D::Magick, "PCT"},
      {"pdb", D::Magick, "PDB"}, {"pict", D::Magick, "PICT"}, {"pix", D::Magick, "PIX"}, {"pm", D::Magick, "XPM"},
      {"psb", D::Magick, "PSB"}, {"pwp", D::Magick, "PWP"}, {"qrt", D::Netpbm, "qrttoppm"},
      {"qtif", D::Magick, "PICT"}, {"ras", D::Magick, "RAS"}, {"rast", D::Magick, "SUN"}, {"rgb", D::Magick, "SGI"},
      {"rla", D::Magick, "RLA"}, {"rle", D::Magick, "RLE"}, {"rs", D::Magick, "SUN"}, {"scr", D::Magick, "SCR"},
      {"sct", D::Magick, "SCT"}, {"sfw", D::Magick, "SFW"}, {"sgi", D::Magick, "SGI"},
      {"sir", D::Netpbm, "sirtopnm"}, {"spc", D::Netpbm, "spctoppm"}, {"spu", D::Netpbm, "sputoppm"},
      {"sr", D::Magick, "SUN"}, {"st4", D::Netpbm, "st4topgm"}, {"sun", D::Magick, "SUN"}, {"tim", D::Magick, "TIM"},
      {"vda", D::Magick, "VDA"}, {"vic", D::Magick, "VICAR"}, {"vicar", D::Magick, "VICAR"},
      {"vid", D::Magick, "VID"}, {"vif", D::Magick, "VIFF"}, {"viff", D::Magick, "VIFF"}, {"vst", D::Magick, "VST"},
      {"x11", D::Magick, "XWD"}, {"xbm", D::Magick, "XBM"}, {"xcf", D::Magick, "XCF"},
      {"xim", D::Netpbm, "ximtoppm"}, {"xpm", D::Magick, "XPM"}, {"xv", D::Magick, "XV"}, {"xwd", D::Magick, "XWD"},
};

// Extension -> the ImageMagick coder that writes it (its name on the command line).
constexpr std::pair<std::string_view, std::string_view> kWriteCoders[] = {
    {"tif", "TIFF"}, {"tiff", "TIFF"}, {"png", "PNG"},   {"jpg", "JPEG"},  {"jpeg", "JPEG"}, {"bmp", "BMP"},
    {"gif", "GIF"},  {"psd", "PSD"},   {"ico", "ICO"},   {"webp", "WEBP"}, {"ppm", "PPM"},   {"pgm", "PGM"},
    {"pbm", "PBM"},  {"pnm", "PNM"},   {"tga", "TGA"},   {"pcx", "PCX"},   {"jp2", "JP2"},   {"dds", "DDS"},
    {"fits", "FITS"}, {"fax", "FAX"},  {"xbm", "XBM"},   {"xpm", "XPM"},   {"wpg", "WPG"},   {"dcm", "DCM"},
    {"heic", "HEIC"}, {"pdd", "PSD"},  {"sgi", "SGI"},   {"dcx", "DCX"},   {"mtv", "MTV"},   {"pict", "PICT"},
};

// A row with an empty coder is still found, so a null test alone does not tell whether the type
// can be written: hru gives a row with no coder, bmp gives null. The coder can differ from the
// extension, as rad is written as HDR. The table stands apart from kWriteCoders: cin has a coder
// here and none there.
constexpr TLegacyWriteType kLegacyTypes[] = {
    {"cin", "CIN", "Cineon"},           {"mtv", "MTV", "MTV ray-tracer"},  {"sgi", "SGI", "SGI"},
    {"rad", "HDR", "Radiance"},         {"iff", "ilbm", "IFF ILBM"},        {"dis", "", "DKB ray-tracer"},
    {"hru", "", "HRU"},                 {"db", "", "DB"},                   {"prc", "", "PRC"},
    {"pic", "", "Rayshade PIC"},        {"rla", "", "Alias/Wavefront RLA"}, {"qrt", "", "QRT ray-tracer"},
    {"wrl", "", "VRML picture"},
};

// The table keys are lower case without a dot, so .TIF must become tif before it can match. Only
// one leading dot is dropped: a file name such as plan.tif, or a doubled dot, stays in the text
// and matches nothing.
std::string lower_no_dot(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string e(ext);
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the unsigned char.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

}  // namespace

// The pointer is to a row of the static table, so it stays valid after the local copy of the
// extension is gone.
const TOutsideDecoderRow* outside_decoder_of(std::string_view ext) {
  const std::string e = lower_no_dot(ext);
  // e is a std::string, so this compares text and not pointers. The first row wins: a second row
  // for the same extension would never be reached.
  for (const TOutsideDecoderRow& row : kDecoders)
    if (e == row.ext) return &row;
  return nullptr;
}

// Does not normalise: cin is found, but CIN and .cin give null, so the caller has to lower the
// case and drop the dot first.
const TLegacyWriteType* legacy_write_type(std::string_view ext) {
  for (const TLegacyWriteType& t : kLegacyTypes)
    if (ext == t.ext) return &t;
  return nullptr;
}

std::string_view magick_write_coder(std::string_view ext) {
  const std::string e = lower_no_dot(ext);
  for (const auto& [name, coder] : kWriteCoders)
    if (e == name) return coder;
  return {};
}

}  // namespace pav::formats
