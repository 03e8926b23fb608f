/*
 * Looks up the English log name of an action keyword in a constant table. The keyword is
 * lower-cased and compared with the keys, and several keywords can share one display name, as
 * "hue_sat" and "hls" do. Nothing here decides whether an action exists: a keyword without a row
 * is still logged, under its own spelling.
 */
#include "engine/actions/action_log_names.h"

#include <utility>

#include "engine/services/text_utils.h"

namespace pav {

namespace {

// Keyword (lower case) -> display name. "canvas_size3" names no action but keeps its row, so a
// list written by an older GUI still reads well in the log.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"point", "Point"},
    {"line", "Line"},
    {"rectangle", "Rectangle"},
    {"ellipse", "Ellipse"},
    {"stylize", "Stylize"},
    {"stylize2", "Stylize"},
    {"auto_rotate", "Auto Rotate"},
    {"auto_crop", "Auto Crop"},
    {"auto_colors", "Auto Color Correction"},
    {"invert", "Invert"},
    {"canvas_size", "Canvas Size"},
    {"canvas_size2", "Canvas Size"},
    {"canvas_size3", "Canvas Size"},
    {"canvas_size4", "Canvas Size"},
    {"resize", "Resize"},
    {"resize2", "Resize"},
    {"bc", "Brightness/Contrast"},
    {"gamma", "Gamma Correction"},
    {"blur", "Blur"},
    {"add_border", "Border"},
    {"color_replace", "Selective Color Change"},
    {"crop", "Crop"},
    {"hue_sat", "Hue/Saturation"},
    {"hls", "Hue/Saturation"},
    {"hsv", "HSV"},
    {"mirror", "Mirror"},
    {"rgb", "Color Balance"},
    {"rotate", "Rotate"},
    {"add_shadow", "Shadow"},
    {"add_shadow2", "Shadow"},
    {"sharpen", "Sharpen"},
    {"auto_sharp", "Sharpen"},
    {"unsharp_mask", "Sharpen"},
    {"auto_white", "White Balance (Auto)"},
    {"white_balance", "White Balance"},
    {"convert_to_black_white", "Black & White"},
    {"remove_distortion", "Lens Correction"},
    {"jpeg_repair", "JPEG Artifacts Remove"},
    {"photo_filter", "Photo Filter"},
    {"replace_background", "Background Change"},
    {"gaussian_blur", "Gaussian Blur"},
    {"split_blur", "Split Blur"},
    {"color_noise", "Color Noise"},
    {"mono_noise", "Mono Noise"},
    {"antialias", "Anti-aliasing"},
    {"fisheye", "Fisheye"},
    {"lightness", "Lightness"},
    {"darkness", "Darkness"},
    {"mosaic", "Mosaic"},
    {"twist", "Twist"},
    {"tile", "Tile"},
    {"trace", "Trace"},
    {"solorize", "Solorize"},
    {"posterize", "Posterize"},
    {"ripple_random", "Ripple Random"},
    {"ripple_tooth", "Ripple Tooth"},
    {"ripple_triangle", "Ripple Triangle"},
    {"spray", "Spray"},
    {"watermark", "Image Watermark"},
    {"watermark2", "Image Watermark"},
    {"watermark3", "Image Watermark"},
    {"text_watermark", "Text Watermark"},
    {"text_watermark2", "Text Watermark"},
    {"remove_noise", "Black & White Noise Remove"},
    {"square", "Auto Square"},
    {"static_background", "Static Background"},
    {"split", "Split"},
    {"upscale", "Upscale"},
    {"jpeg_resize", "Jpeg Resize"},
    {"clone", "Clone"},
    {"separate_rgb", "Separate RGB"},
    {"separate_cmyk", "Separate CMYK"},
    {"auto_enhance", "Auto Enhance"},
    {"image_replace", "Image replace"},
};

}  // namespace

std::string action_log_name(std::string_view keyword) {
  const std::string k = lower_ascii(keyword);
  // The whole change_to family is answered here by its prefix, since the table has no rows for it;
  // without this test "change_to_gray" would be logged as the bare keyword.
  if (k.starts_with("change_to")) return "Color Depth";
  // The keys have to be lower case, because k is: a key with a capital letter would never match.
  // "RESIZE2" becomes "resize2" and gives "Resize".
  for (const auto& [key, name] : kNames)
    if (k == key) return std::string(name);
  // Returns the text as it was passed in and not the lower-cased k, so "Exposure" keeps its
  // capital letter in the log.
  return std::string(keyword);
}

}  // namespace pav
