/*
 * Maps action names to dialog classes through a fixed table, and keeps a separate list of codecs
 * that dialogs register at run time. A lookup lowers the name once and walks the rows in order
 * until one matches. The codec list is shared by the whole program and holds at most one entry per
 * dialog class.
 */
#include "gui/logic/action_kinds.h"

#include <array>

#include "gui/logic/action_grammar.h"

namespace pav::gui {

namespace {

struct KindRow {
  std::string_view form_class;
  std::string_view names;  // ";"-separated, lower case
};

// Row order matters twice: the first matching row decides a lookup, and action_form_classes()
// returns the classes in this order. Names must be in lower case, because only the name looked up
// is lowered, not the table.
constexpr std::array kRows = {
    KindRow{"TfCrop", "crop"},
    KindRow{"TfImageReplace", "image_replace"},
    KindRow{"TfSeparate", "separate_channels;separate_rgb;separate_cmyk"},
    KindRow{"TfExposure", "exposure"},
    KindRow{"TfUpscale", "upscale"},
    KindRow{"TfSplit", "split"},
    KindRow{"TfJpegResize", "jpeg_resize"},
    KindRow{"TfClone", "clone"},
    KindRow{"TfSquare", "square"},
    KindRow{"TfCanvasSize", "canvas_size;canvas_size2;canvas_size4"},
    KindRow{"TfBlackWhiteNoiseRemove", "remove_noise"},
    KindRow{"TfResize", "resize;resize2"},
    KindRow{"TfAntiAliasing", "antialias"},
    KindRow{"TfJpeg", "jpeg_repair"},
    KindRow{"TfLens", "remove_distortion"},
    KindRow{"TfAutoCrop", "auto_crop"},
    KindRow{"TfAutoRotate", "auto_rotate"},
    KindRow{"TfBackgroundChange", "replace_background"},
    KindRow{"TfStaticBackground", "static_background"},
    KindRow{"TfBC", "bc"},
    KindRow{"TfBlackWhite", "convert_to_black_white"},
    KindRow{"TfBlur", "blur;split_blur;gaussian_blur"},
    KindRow{"TfBorder", "add_border"},
    KindRow{"TfColorBalance", "rgb"},
    KindRow{"TfAutoContrast", "auto_contrast"},
    KindRow{"TfAutoEnhance", "auto_enhance"},
    KindRow{"TfColorDepth", "colordepth"},  // and any name holding "change_to"
    KindRow{"TfGammaCorrection", "gamma"},
    KindRow{"TfHueSaturation", "huesaturation;hls;hue_sat"},
    KindRow{"TfImageWatermark", "watermark;watermark2;watermark3"},
    KindRow{"TfInvert", "invert"},
    KindRow{"TfMirror", "mirror"},
    KindRow{"TfNoise", "noise;color_noise;mono_noise"},
    KindRow{"TfPhotoFilter", "photo_filter"},
    KindRow{"TfRotate", "rotate"},
    KindRow{"TfSelectiveColorChange", "color_replace"},
    KindRow{"TfShadow", "add_shadow"},
    KindRow{"TfSharp", "sharpen;auto_sharp;unsharp_mask"},
    KindRow{"TfStylize",
            "stylize;stylize2;spray;fisheye;mosaic;twist;tile;trace;solorize;posterize;ripple_random;"
            "ripple_tooth;ripple_triangle"},
    KindRow{"TfTextWatermark", "text_watermark;text_watermark2"},
    KindRow{"TfPrimitives", "primitives;point;line;rectangle;ellipse"},
    KindRow{"TfWhiteBalance", "whitebalance;white_balance;auto_white"},
};

bool row_matches(const KindRow& row, std::string_view n) {
  // This row also matches by substring, so a name like "change_to_8" opens it without being
  // listed; a row above that listed the same name would still win.
  if (row.form_class == "TfColorDepth" && n.find("change_to") != std::string_view::npos) return true;
  std::string_view rest = row.names;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    // Whole names are compared, so "split" does not match "split_blur". For "resize2" in
    // "resize;resize2", the first pass compares "resize" and drops 7 characters, and the second
    // finds no ";" and compares all that is left.
    if (rest.substr(0, semi) == n) return true;
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return false;
}

// The list is created on first use, so a codec registered while another file's static objects are
// being built finds it ready, whatever the order of initialization.
std::vector<ActionCodecInfo>& codecs() {
  static std::vector<ActionCodecInfo> list;
  return list;
}

}  // namespace

// The returned view points into the table's string literals, so it stays valid after the lowered
// copy of the name is gone.
std::string_view action_form_class(std::string_view name) {
  const std::string n = lower_ascii(name);
  if (n.empty()) return {};
  for (const KindRow& row : kRows)
    if (row_matches(row, n)) return row.form_class;
  return {};
}

const std::vector<std::string_view>& action_form_classes() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> v;
    for (const KindRow& r : kRows) v.push_back(r.form_class);
    return v;
  }();
  return list;
}

void register_action_codec(ActionCodecInfo info) {
  // Registering a class again replaces its entry in place, which keeps its position and avoids
  // duplicates. A new class may make the vector reallocate, so callers should not hold pointers to
  // entries across a registration.
  for (ActionCodecInfo& c : codecs())
    if (c.form_class == info.form_class) {
      c = std::move(info);
      return;
    }
  codecs().push_back(std::move(info));
}

const std::vector<ActionCodecInfo>& registered_action_codecs() { return codecs(); }

}  // namespace pav::gui
