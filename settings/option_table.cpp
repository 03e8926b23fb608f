#include "settings/option_table.h"

#include <atomic>
#include <type_traits>
#include <variant>

#include "imagecore/io/format_ids.h"
#include "imagecore/io/io_params.h"

namespace pav::options {
namespace {

using T = TMainSettings;
using namespace settings_keys::make;
using P = TPxIOParams;
constexpr unsigned N3 = settings_keys::kNot3;

TPxIOJPEGColorspace jpeg_space(int v) {
  switch (v) {
    case 1: return ioJPEG_CMYK;
    case 2: return ioJPEG_RGB;
    case 3: return ioJPEG_YCbCrK;
    case 4: return ioJPEG_GRAYLEV;
    default: return ioJPEG_YCbCr;
  }
}

TPxIOTIFFCompression tiff_compression(int v) {
  switch (v) {
    case 1: return ioTIFF_CCITT1D;
    case 2: return ioTIFF_PACKBITS;
    case 3: return ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G3FAX2D;
    case 5: return ioTIFF_G4FAX;
    case 6: return ioTIFF_JPEG;
    case 7: return ioTIFF_LZW;
    default: return ioTIFF_UNCOMPRESSED;
  }
}

Control spin(const char* page, const char* name, const char* label_name, const char* caption, int lo, int hi,
             const char* after, const char* suffix_name = "", const char* suffix = "") {
  return Control{Control::Spin, page, name, label_name, caption, suffix_name, suffix, lo, hi, {}, after};
}
Control check(const char* page, const char* name, const char* caption, const char* after) {
  return Control{Control::Check, page, name, "", caption, "", "", 0, 0, {}, after};
}
Control combo(const char* page, const char* name, const char* label_name, const char* caption,
              std::vector<const char*> items, const char* after) {
  return Control{Control::Combo, page, name, label_name, caption, "", "", 0, 0, std::move(items), after};
}

// A section's rows stand in the order the file writes them.
std::vector<OptionRow> make_rows() {
  const char* const pct = "%";
  // One option a row (two lines where it is long), as a table reads best.
  // clang-format off
  return {
      // ---- Writers run as outside tools: no hub parameter ----
      {k("Jxl_write", "Quality", &T::jxl_quality, N(80), N3), {},
       spin("JXL", "SpinBox1", "Label49", "JXL quality", 1, 100, "")},
      {k("Jxl_write", "Progressive", &T::jxl_progressive, kFalse, N3), {},
       check("JXL", "CheckBox18", "Create a progressive JXL", nullptr)},
      {k("Avif_write", "Quality", &T::avif_quality, N(85), N3, N(80)), {},
       spin("AVIF", "eAvifQuality", "Label50", "AVIF quality", 1, 100, "")},
      {k("Bpg_write", "Quality", &T::bpg_quality, N(80), N3), {},
       spin("BPG", "eBPGQuality", "Label48", "BPG quality", 1, 100, "")},
      {k("Jxr_write", "Quality", &T::jxr_quality, N(80), N3), {},
       spin("JXR", "eJXRQuality", "Label12", "JPEG XR quality", 1, 100, "")},
      {k("WebP_write", "Quality", &T::webp_quality, N(80), N3), {},
       spin("WebP", "eWebpQuality", "Label13", "WebP quality", 1, 100, "", "Label14", pct)},
      {k("WebP_write", "Delay", &T::webp_delay, N(50), N3, N(1)), {},
       spin("WebP", "eWebpDelay", "Label38", "Animation delay time (1/100 s)", 1, 9999, "Label14")},
      {k("WebP_write", "Lossless", &T::webp_lossless, kFalse, N3), {}, {}},  // follows the quality on the page

      // ---- GIF ----
      {k("GIF", "Transparent", &T::gif_transpar, kFalse, N3), {},
       check("GIF", "cbGIFTrans", "Make a transparent GIF", "")},
      {k("GIF", "Auto_transp", &T::gif_auto, kTrue, N3), {}, {}},
      {k("GIF", "Color_red", &T::gif_color_red, N(255), N3), {}, {}},
      {k("GIF", "Color_green", &T::gif_color_green, N(255), N3), {}, {}},
      {k("GIF", "Color_blue", &T::gif_color_blue, N(255), N3), {}, {}},
      {k("GIF", "Interlaced", &T::gif_interlaced, kFalse, N3), {{iofGIF, [](P& p, int v) { p.GIF_Interlaced = v != 0; }}},
       check("GIF", "cbGIFInter", "Create an interlaced GIF", "btnGIFColor")},
      {k("GIF", "Delay_time", &T::gif_delay, N(50), N3, N(1)), {{iofGIF, [](P& p, int v) { p.GIF_DelayTime = v; }}},
       spin("GIF", "eGIFDelay", "Label47", "Animation delay time (1/100 s)", 1, 9999, "cbGIFInter")},
      {k("GIF", "Loop", &T::gif_loop, kTrue, N3), {}, check("GIF", "cbGIFLoop", "Loop forever", "eGIFDelay")},

      // ---- JPG ----
      {k("JPG", "Improve", &T::jpg_improve, kTrue, N3 | settings_keys::kEngineNoWrite, kFalse), {}, {}},
      {k("JPG", "Use_quality", &T::jpg_use_quality, kFalse, N3), {}, {}},
      {k("JPG", "Quality", &T::jpg_quality, N(80), N3), {{iofJPEG, [](P& p, int v) { p.JPEG_Quality = v; }}},
       spin("JPG", "eJPGQuality", "Label3", "JPG quality", 1, 100, "", "Label4", pct)},
      {k("JPG", "Size", &T::jpg_size, N(50), N3), {}, {}},
      {k("JPG", "Progressive", &T::jpg_progressive, kFalse, N3),
       {{iofJPEG, [](P& p, int v) { p.JPEG_Progressive = v != 0; }}},
       check("JPG", "cbJPGProgress", "Create a progressive JPG", "cmbJPGColor")},
      // The colour model also gives the JPEG inside a TIFF its colour space.
      {k("JPG", "Color_space", &T::jpg_color_space, N(0), N3, kSame, clamp(0, 4)),
       {{iofJPEG, [](P& p, int v) { p.JPEG_ColorSpace = jpeg_space(v); }},
        {iofTIFF, [](P& p, int v) { p.TIFF_JPEGColorSpace = jpeg_space(v); }}},
       combo("JPG", "cmbJPGColor", "Label5", "Color model", {"YCbCr", "CMYK", "RGB", "YCbCrK", "GRAY"}, "Label4")},
      {k("JPG", "Save_jpeg", &T::jpg_save_jpeg, kFalse, N3), {}, {}},

      // ---- TIF ----
      {k("TIF", "Compression", &T::tif_compr, N(0), N3, N(7), clamp(0, 7)),
       {{iofTIFF, [](P& p, int v) { p.TIFF_Compression = tiff_compression(v); }}},
       combo("TIF", "cmbTIFCompressioin", "Label7", "Compression type",
             {"No compression", "Huffman", "PackBits (RLE)", "CCITT Group 3, 1D", "CCITT Group 3, 2D",
              "CCITT Group 4, 2D", "JPEG", "LZW"},
             "")},
      {k("TIF", "Save_in_cmyk", &T::tif_cmyk, kFalse, N3), {},
       check("TIF", "cbTifCMYK", "Save TIF file in CMYK color space", "Label9")},
      {k("TIF", "JPG_Quality", &T::tif_jpg_quality, N(80), N3), {{iofTIFF, [](P& p, int v) { p.TIFF_JPEGQuality = v; }}},
       spin("TIF", "eTIFJPGQuality", "Label8", "JPEG quality", 1, 100, "cmbTIFCompressioin", "Label9", pct)},
      {k("TIF", "Save_tiff", &T::tif_save_tiff, kFalse, N3), {}, {}},

      // ---- PNG ----
      {k("PNG", "Transparent", &T::png_transpar, kFalse, N3), {},
       check("PNG", "cbPNGTrans", "Make a transparent PNG", "")},
      {k("PNG", "Auto_transp", &T::png_auto, kTrue, N3), {}, {}},
      {k("PNG", "Color_red", &T::png_color_red, N(255), N3), {}, {}},
      {k("PNG", "Color_green", &T::png_color_green, N(255), N3), {}, {}},
      {k("PNG", "Color_blue", &T::png_color_blue, N(255), N3), {}, {}},
      {k("PNG", "Interlaced", &T::png_interlaced, kFalse, N3), {{iofPNG, [](P& p, int v) { p.PNG_Interlaced = v != 0; }}},
       check("PNG", "cbPNGInter", "Create an interlaced PNG", "cbPNGOptimized")},
      {k("PNG", "Compression", &T::png_compression, N(9), N3), {{iofPNG, [](P& p, int v) { p.PNG_Compression = v; }}},
       spin("PNG", "ePNGLevel", "Label1", "PNG compression level", 0, 9, "btnPNGColor")},
      {k("PNG", "Animated", &T::png_animated, kFalse, N3), {},
       check("PNG", "cbPNGAnimated", "Create animated PNG", "cbPNGInter")},
      {k("PNG", "Delay", &T::png_delay, N(50), N3, N(1)), {},
       spin("PNG", "ePNGDelay", "Label2", "Animation delay time (1/100 s)", 1, 9999, "cbPNGAnimated")},
      {k("PNG", "Optimized", &T::png_optimized, kFalse, N3), {},
       check("PNG", "cbPNGOptimized", "Create optimized PNG", "ePNGLevel")},

      // ---- One-option formats ----
      {k("BMP", "Compression", &T::bmp_compressed, kFalse, N3),
       {{iofBMP, [](P& p, int v) { p.BMP_Compression = v ? ioBMP_RLE : ioBMP_UNCOMPRESSED; }}},
       check("BMP", "cbBMPCompressed", "Create a compressed BMP", "")},
      {k("PCX", "Compression", &T::pcx_compressed, kFalse, N3),
       {{iofPCX, [](P& p, int v) { p.PCX_Compression = v ? ioPCX_RLE : ioPCX_UNCOMPRESSED; }}},
       check("PCX", "cbPCXCompressed", "Create a compressed PCX", "")},
      {k("TGA", "Compression", &T::tga_compressed, kFalse, N3), {{iofTGA, [](P& p, int v) { p.TGA_Compressed = v != 0; }}},
       check("TGA", "cbTGACompressed", "Create a compressed TGA", "")},
      // The dialog's percentage is the codec's rate.
      {k("JP2", "Quality", &T::j2000_rate, N(80), N3),
       {{iofJP2, [](P& p, int v) { p.J2000_Rate = v / 100.0; }}, {iofJ2K, [](P& p, int v) { p.J2000_Rate = v / 100.0; }}},
       spin("JP2", "eJP2Quality", "Label11", "JPEG 2000 quality", 1, 100, "")},

      // ---- Vector and special writers ----
      {k("EPS_write", "Save_in_cmyk", &T::eps_cmyk, kFalse, N3), {},
       check("EPS/PS", "cbEPSCMYK", "Save EPS/PS file in CMYK color space", "")},
      {k("EPS_write", "Create_preview", &T::eps_preview, kFalse, N3), {},
       check("EPS/PS", "cbEPSPreview", "Create EPS with preview", "cbEPSCMYK")},
      {k("SWF", "Quality", &T::swf_quality, N(85), N3), {},
       spin("SWF", "AdvSpinEdit4", "Label29", "Quality of embedded images", 1, 100, "AdvSpinEdit5", "Label37", pct)},
      {k("SWF", "Animated", &T::swf_animated, kTrue, N3), {}, check("SWF", "CheckBox6", "Create animated SWF", "")},
      {k("SWF", "Frame_rate", &T::swf_frame_rate, N(1), N3), {},
       spin("SWF", "AdvSpinEdit5", "Label27", "Animation frame rate (frames/sec)", 1, 100, "CheckBox6")},
      {k("X3D", "Html", &T::x3d_html, kFalse, N3), {}, check("X3D", "CheckBox19", "Save as HTML", "")},
      {k("GBR", "Raster", &T::gbr_raster, kFalse, N3), {},
       check("GBR", "cbGBRRaster", "Create GBR using raster to vector conversion", "ComboBox10")},
      {k("GBR", "type", &T::gbr_type, N(0), N3), {},
       combo("GBR", "ComboBox10", "Label26", "GBR type", {"Gerber", "Gimp brush"}, "")},

      // ---- ICO: the sizes of a multiple size icon ----
      {k("ICO", "create_multi_size", &T::ico_create_multi_size, kTrue, N3), {},
       check("ICO", "cbICO", "Create multiple size icon", "")},
      {k("ICO", "256p", &T::ico_256p, kTrue, N3), {}, check("ICO", "cbICO256p", "256 x 256 pixels", "cbICO")},
      {k("ICO", "128p", &T::ico_128p, kTrue, N3), {}, check("ICO", "cbICO128p", "128 x 128 pixels", "cbICO256p")},
      {k("ICO", "64p", &T::ico_64p, kTrue, N3), {}, check("ICO", "cbICO64p", "64 x 64 pixels", "cbICO128p")},
      {k("ICO", "48p", &T::ico_48p, kTrue, N3), {}, check("ICO", "cbICO48p", "48 x 48 pixels", "cbICO64p")},
      {k("ICO", "32p", &T::ico_32p, kTrue, N3), {}, check("ICO", "cbICO32p", "32 x 32 pixels", "cbICO48p")},
      {k("ICO", "24p", &T::ico_24p, kTrue, N3), {}, check("ICO", "cbICO24p", "24 x 24 pixels", "cbICO32p")},
      {k("ICO", "16p", &T::ico_16p, kTrue, N3), {}, check("ICO", "cbICO16p", "16 x 16 pixels", "cbICO24p")},
  };
  // clang-format on
}

std::vector<OptionRow>& rows() {
  static std::vector<OptionRow> r = make_rows();
  return r;
}

std::atomic<unsigned> gen{0};

}  // namespace

std::span<const OptionRow> option_rows() { return rows(); }

unsigned generation() { return gen.load(); }

int value(const TMainSettings& s, const OptionRow& row) {
  return std::visit(
      [&](auto f) -> int {
        using F = decltype(f);
        if constexpr (std::is_same_v<F, std::monostate> || std::is_same_v<F, std::string T::*>) return 0;
        else return static_cast<int>(s.*f);
      },
      row.key.field);
}

int jpeg_quality(const TMainSettings& s) { return s.jpg_quality; }

ScopedTestRow::ScopedTestRow(OptionRow row) {
  rows().push_back(std::move(row));
  ++gen;
}

ScopedTestRow::~ScopedTestRow() {
  rows().pop_back();
  ++gen;
}

}  // namespace pav::options
