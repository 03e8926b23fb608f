/*
 * Builds the table that ties each dialog's form class and command names to functions for its
 * model. The codec template turns a model type into two plain function pointers, so callers can
 * handle different models through one DialogCodec type. A saved line's name goes to
 * dialog_codec_for, and the entry found there can reload the line; dialog_codec_of_class finds the
 * same entries by form class. The table is built once and not changed afterwards.
 */
#include "gui/logic/actions/dialog_codecs.h"

#include "gui/logic/action_grammar.h"
#include "gui/logic/actions/canvas_codecs.h"
#include "gui/logic/actions/colour_codecs.h"
#include "gui/logic/actions/geometry_codecs.h"
#include "gui/logic/actions/picture_codecs.h"
#include "gui/logic/actions/shape_codec.h"
#include "gui/logic/actions/slider_codecs.h"
#include "gui/logic/actions/text_watermark_codec.h"
#include "gui/logic/actions/tone_codecs.h"
#include "gui/logic/preview/stylize_codec.h"

namespace pav::gui {

namespace {

// The default command is whatever encode writes for a model with its initial values, so changing a
// member's initializer changes this command as well. A model type used here must be constructible
// without arguments.
template <class M>
std::string default_of(char separator) {
  return encode(M{}, separator);
}

// Loading and writing back brings a line into its current form. For canvas size,
// Canvas_size4(10;20;300;1;1;50;50;0;0;0) has its position on the grid and comes back as
// Canvas_size2(10;20;300;1;1;5;0;0;0).
template <class M>
std::string reload_of(std::string_view line, char separator) {
  M m;
  // The result is ignored on purpose of the format: a line decode leaves untouched, such as Crop
  // with three arguments, gives the default command, and a partly readable one gives its readable
  // values over the defaults.
  decode(line, m);
  return encode(m, separator);
}

// M appears in no parameter, so each entry must name it. The overloads of encode and decode for M
// are what tie the entry to its model; a wrong M would still compile and write another dialog's
// command.
template <class M>
DialogCodec codec(std::string_view form_class, std::vector<std::string_view> written,
                  std::vector<std::string_view> reads) {
  // The values fill DialogCodec by position, so their order must follow its fields.
  return {form_class, std::move(written), std::move(reads), &default_of<M>, &reload_of<M>};
}

}  // namespace

const std::vector<DialogCodec>& dialog_codecs() {
  // Constructed on the first call and const from then on, so pointers to its entries stay valid
  // for the callers of the lookups below. The names are views of string literals, which live as
  // long as the program. A codec may read more names than it writes: "resize" and "hls" are loaded
  // but written under newer or other keywords.
  static const std::vector<DialogCodec> list = {
      codec<CropModel>("TfCrop", {"Crop"}, {"crop"}),
      codec<ResizeModel>("TfResize", {"Resize2"}, {"resize", "resize2"}),
      codec<AutoCropModel>("TfAutoCrop", {"Auto_crop"}, {"auto_crop"}),
      codec<AutoRotateModel>("TfAutoRotate", {"Auto_rotate"}, {"auto_rotate"}),
      codec<MirrorModel>("TfMirror", {"Mirror"}, {"mirror"}),
      codec<SplitModel>("TfSplit", {"Split"}, {"split"}),
      codec<BCModel>("TfBC", {"BC"}, {"bc"}),
      codec<ColorBalanceModel>("TfColorBalance", {"RGB"}, {"rgb"}),
      codec<HueSatModel>("TfHueSaturation", {"Hue_Sat"}, {"hue_sat", "hls"}),
      codec<GammaModel>("TfGammaCorrection", {"Gamma"}, {"gamma"}),
      codec<ColorDepthModel>("TfColorDepth",
                             {"Change_to", "Change_to_True", "Change_to_Gray", "Change_to_Gray24", "Change_to_High",
                              "Change_to_Negative"},
                             {"change_to", "change_to_2", "change_to_4", "change_to_8", "change_to_16", "change_to_32",
                              "change_to_64", "change_to_128", "change_to_256", "change_to_true", "change_to_gray",
                              "change_to_gray24", "change_to_high", "change_to_negative"}),
      codec<BlackWhiteModel>("TfBlackWhite", {"Convert_to_black_white"}, {"convert_to_black_white"}),
      codec<InvertModel>("TfInvert", {"Invert"}, {"invert"}),
      codec<AntiAliasModel>("TfAntiAliasing", {"Antialias"}, {"antialias"}),
      codec<BlurModel>("TfBlur", {"Blur", "Split_blur", "Gaussian_blur"}, {"blur", "split_blur", "gaussian_blur"}),
      codec<BorderModel>("TfBorder", {"Add_border"}, {"add_border"}),
      codec<NoiseModel>("TfNoise", {"Color_noise", "Mono_noise"}, {"color_noise", "mono_noise"}),
      codec<JpegRepairModel>("TfJpeg", {"Jpeg_repair"}, {"jpeg_repair"}),
      codec<StylizeModel>("TfStylize",
                          {"Stylize2", "Stylize", "Spray", "Fisheye", "Mosaic", "Twist", "Tile", "Trace", "Solorize",
                           "Posterize", "Ripple_random", "Ripple_tooth", "Ripple_triangle"},
                          {"stylize", "stylize2", "spray", "fisheye", "mosaic", "twist", "tile", "trace", "solorize",
                           "posterize", "ripple_random", "ripple_tooth", "ripple_triangle"}),
      codec<LensModel>("TfLens", {"Remove_distortion"}, {"remove_distortion"}),
      codec<AutoContrastModel>("TfAutoContrast", {"Auto_contrast"}, {"auto_contrast"}),
      codec<BwNoiseModel>("TfBlackWhiteNoiseRemove", {"remove_noise"}, {"remove_noise"}),
      codec<UpscaleModel>("TfUpscale", {"Upscale"}, {"upscale"}),
      codec<SharpModel>("TfSharp", {"Auto_sharp", "Sharpen", "Unsharp_mask"}, {"auto_sharp", "sharpen", "unsharp_mask"}),
      codec<JpegResizeModel>("TfJpegResize", {"Jpeg_Resize"}, {"jpeg_resize"}),
      codec<ExposureModel>("TfExposure", {"Exposure"}, {"exposure"}),
      codec<SeparateModel>("TfSeparate", {"Separate_rgb", "Separate_cmyk"}, {"separate_rgb", "separate_cmyk"}),
      codec<AutoEnhanceModel>("TfAutoEnhance", {"Auto_enhance"}, {"auto_enhance"}),
      codec<ImageWatermarkModel>("TfImageWatermark", {"Watermark3"}, {"watermark", "watermark2", "watermark3"}),
      codec<BackgroundChangeModel>("TfBackgroundChange", {"Replace_background"}, {"replace_background"}),
      codec<TextWatermarkModel>("TfTextWatermark", {"Text_watermark2"}, {"text_watermark", "text_watermark2"}),
      codec<CanvasModel>("TfCanvasSize", {"Canvas_size2", "Canvas_size4"},
                         {"canvas_size", "canvas_size2", "canvas_size4"}),
      codec<ShapeModel>("TfPrimitives", {"Point", "Line", "Rectangle", "Ellipse"},
                        {"point", "line", "rectangle", "ellipse"}),
      codec<StaticBackgroundModel>("TfStaticBackground", {"Static_background"}, {"static_background"}),
      codec<ImageReplaceModel>("TfImageReplace", {"Image_replace"}, {"image_replace"}),
      codec<CloneModel>("TfClone", {"Clone"}, {"clone"}),
      codec<RotateModel>("TfRotate", {"Rotate"}, {"rotate"}),
      codec<SquareModel>("TfSquare", {"Square"}, {"square"}),
      codec<PhotoFilterModel>("TfPhotoFilter", {"Photo_filter"}, {"photo_filter"}),
      codec<ColorReplaceModel>("TfSelectiveColorChange", {"Color_replace"}, {"color_replace"}),
      codec<ShadowModel>("TfShadow", {"Add_shadow"}, {"add_shadow"}),
      codec<WhiteBalanceModel>("TfWhiteBalance", {"Auto_white", "White_balance"}, {"auto_white", "white_balance"}),
  };
  return list;
}

const DialogCodec* dialog_codec_for(std::string_view name) {
  // Only the requested name is lowered, so names in `reads` must be lower case in the table or
  // they would never match. "RESIZE" becomes "resize" and finds TfResize.
  const std::string n = lower_ascii(name);
  // The search goes in table order and returns the first hit, so a name must belong to one codec
  // only.
  for (const DialogCodec& c : dialog_codecs())
    for (std::string_view r : c.reads)
      if (r == n) return &c;
  return nullptr;
}

const DialogCodec* dialog_codec_of_class(std::string_view form_class) {
  // Unlike command names, the class is compared with its case: "tfcrop" finds nothing.
  for (const DialogCodec& c : dialog_codecs())
    if (c.form_class == form_class) return &c;
  return nullptr;
}

}  // namespace pav::gui
