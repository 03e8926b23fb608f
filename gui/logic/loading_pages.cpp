/*
 * Describes the loading settings pages as data and moves their values between TMainSettings and
 * the form. make_pages lists the controls of each page with the bindings that tie them to
 * settings, make_rules says how controls enable or change one another, and page_set builds both
 * once and shares the result. The font and pen tables have no binding and travel through Lists
 * instead; write_all stores them before the pages, because the check for pages 9 and 10 looks at
 * the stored rows. The remaining functions format slider texts, filter and explain the video frame
 * rate, and match 3D views to angles.
 */
#include "gui/logic/loading_pages.h"

#include <algorithm>
#include <cmath>

#include "formats/format_sets.h"
#include "gui/logic/utilities.h"
#include "platform/text.h"

namespace pav::gui::loading_pages {

namespace {

using namespace settings_pages::build;
using settings_pages::Binding;
using settings_pages::Encoding;
using settings_pages::Field;
using settings_pages::Missing;
using settings_pages::Rule;
using settings_pages::enable;
using settings_pages::is_checked;
using settings_pages::value_of;
using T = TMainSettings;
using E = Encoding;

// Binds a combo box whose stored numbers differ from its item positions: values[k] belongs to item
// k, so the list must have one number per item, in the order of the combo's items.
Binding mapped(const char* c, std::vector<int> values, Field f) {
  Binding bd = b(E::ValueMap, {c}, f);
  bd.values = std::move(values);
  return bd;
}

// Pages are pushed in the order of their ids, 0 to 19, and categories() and the check in page_set
// refer to them by these numbers. Controls are tied to bindings and rules by name only, so the
// compiler does not notice a misspelt or renamed one; a rename has to be made in the control, its
// binding, make_rules, kFrameControls and slider_text alike.
std::vector<Page> make_pages() {
  const std::vector<const char*> kLevels = {"0 (high)", "1", "2", "3", "4", "5", "6", "7 (low)"};
  std::vector<Page> v;
  // The slider runs from 10 to 100 and its position is the percentage itself, as the labels at its
  // ends and slider_text show it.
  v.push_back({0, "Blank files/pages", "Label_01", "TabItemBlank",
               {check("cbSkipBlank", "Skip blank files/pages"), label("lbAccuracy", "Accuracy:"),
                label("lbAccuracyValue", "80%", true), label("lb10", "10%"), slider("tbAccuracy", 10, 100),
                label("lb100", "100%", true)},
               {b_check("cbSkipBlank", &T::skip_blank), b_spin("tbAccuracy", &T::skip_blank_accuracy)},
               "Blank files and pages", "Allows to avoid processing blank files and pages"});
  // One swatch fills three settings, since the color is stored as separate red, green and blue
  // parts.
  v.push_back({1, "Transparency color", "Label_02", "TabItemTransp",
               {check("cbShowTransp", "Show transparency as"), swatch("pnlTranspColor"), button("btnTranspColor", "...")},
               {b_check("cbShowTransp", &T::show_transp),
                b_swatch("pnlTranspColor", &T::transp_red, &T::transp_green, &T::transp_blue)},
               "Transparency color", "The color that will be displayed instead of transparency"});
  // The brightness slider counts in hundredths: position 100 is shown as "1.00" and the upper end,
  // 500, as "5.00". The white balance numbers start at 1, not 0, so they cannot be taken for
  // positions of the radio buttons.
  v.push_back({2, "RAW formats", "Label_03", "TabItemRaw",
               {label("lbInterpolation", "Interpolation"),
                combo("cmbRawInterpolation",
                      {"Adaptive Homogeneity-Directed", "Variable Number of Gradients", "High speed, low quality bilinear"},
                      true),
                label("lbBrightness", "Brightness"), slider("tbBrightness", 0, 500),
                label("lbBrightnessValue", "1.00", true), group("gbWhiteBalance", " White balance "),
                radio("rbWBNone", "None"), radio("rbWBAuto", "Automatic", 0, true),
                radio("rbWBCamera", "From camera", 0, true), end_group(),
                check("cbRawHalf", "Fast preview (half-size image)"), check("cbRawDenoise", "Apply denoise filter"),
                check("cbRawColor", "Apply color correction"), check("cbRaw16", "Get 16-bit per channel"),
                check("cbRawJpeg", "Load embedded jpeg")},
               {b_index("cmbRawInterpolation", &T::raw_interpolation), b_spin("tbBrightness", &T::raw_brightness),
                b_radio({"rbWBNone", "rbWBAuto", "rbWBCamera"}, {1, 2, 3}, &T::raw_white_balance),
                b_check("cbRawHalf", &T::raw_half_size), b_check("cbRawDenoise", &T::raw_denoise),
                b_check("cbRawColor", &T::raw_auto_color), b_check("cbRaw16", &T::raw_16bit),
                b_check("cbRawJpeg", &T::raw_jpeg)},
               "RAW camera formats", "Settings for reading raw images from digital cameras"});
  v.push_back({3, "Vector formats", "Label_04", "TabItemVector",
               {check("cbRasterize", "Rasterize vector graphics"), check("cbSwfImages", "Extract images from SWF"),
                label("lbVectorZoom", "Resize vector image by"), spin("seVectorZoom", 1, 10000),
                label("lbVectorZoomUnit", "%", true), check("cbEmfXps", "Load EMF using XPS document writer"),
                label("lbEmfXps", "Not available on Linux", true), check("cbSvgRemoveBack", "Remove background in SVG")},
               {b_check("cbRasterize", &T::rasterize_vector), b_check("cbSwfImages", &T::swf_extract_images),
                b_spin("seVectorZoom", &T::vector_zoom), b_check("cbEmfXps", &T::emf_xps),
                b_check("cbSvgRemoveBack", &T::svg_remove_back)},
               "Vectors formats", "Settings for reading vector formats"});
  // The color numbers do not follow the item order: "Auto (every page)" is the second item but
  // stands for 2, while 1 belongs to "1-bit black and white" after it. The other depths use their
  // bit count, 8, 24 or 32. Inserting an item therefore means inserting its number at the same
  // place.
  v.push_back({4, "PDF/EPS/PS/AI/XPS/WPG", "Label_05", "TabItemAdobe",
               {label("lbAdobeRes", "Loading resolution"), spin("seAdobeRes", 1, 10000), label("lbAdobeDpi", "dpi", true),
                label("lbAdobeColor", "Color resolution"),
                combo("cmbAdobeColor",
                      {"Auto (first page)", "Auto (every page)", "1-bit black and white", "8-bit grayscale",
                       "24-bit RGB", "32-bit CMYK"},
                      true),
                check("cbAdobeAA", "Apply anti-aliasing"), check("cbAdobeExtract", "Extract images from PDF "),
                check("cbAdobeAlpha", "Make background transparent"), label("lbFontPath", "Font path"),
                edit("edFontPath"), button("btnFontPath", "...")},
               {b_spin("seAdobeRes", &T::adobe_res), mapped("cmbAdobeColor", {0, 2, 1, 8, 24, 32}, &T::adobe_color_res),
                b_check("cbAdobeAA", &T::adobe_aa), b_check("cbAdobeExtract", &T::adobe_extract_images),
                b_check("cbAdobeAlpha", &T::adobe_alpha), b_text("edFontPath", &T::adobe_font_path)},
               "PDF/EPS/PS/AI/XPS/WPG settings", "Settings for reading PDF, EPS, PS, AI, XPS and WPG files"});
  v.push_back({5, "PSD layers", "Label_06", "TabItemPSD",
               {radio("rbPsdMerged", "Load PSD as a merged image"), radio("rbPsdLayers", "Load PSD as separated layers")},
               {b_radio({"rbPsdMerged", "rbPsdLayers"}, {0, 1}, &T::psd_load_layers)},
               "PSD loading settings", "Settings for reading PSD files"});
  // The order setting is 1 for planar and 2 for interleaved, so a stored 0 matches neither button;
  // the binding passes Missing::Last for such values.
  v.push_back({6, "RAW bitmap", "Label_07", "TabItemRawBitmap",
               {label("lbRawW", "Width"), spin("seRawWidth", 1, 10000), label("lbRawWUnit", "pixels", true),
                label("lbRawH", "Height"), spin("seRawHeight", 1, 10000), label("lbRawHUnit", "pixels", true),
                label("lbRawHeader", "Header size"), spin("seRawHeader", 0, 10000), label("lbRawHeaderUnit", "bytes", true),
                label("lbRawAlign", "Row align"), spin("seRawAlign", 1, 10000), label("lbRawAlignUnit", "bits", true),
                label("lbRawBpc", "Bits per channel"), spin("seRawBpc", 1, 10000), label("lbRawBpcUnit", "bits", true),
                label("lbRawOrder", "Order"), radio("rbPlanar", "Planar (BBB.., GGG.., RRR...)"),
                radio("rbInterleaved", "Interleaved (B,G,R,B,G,R...)")},
               {b_spin("seRawWidth", &T::raw_bmp_width), b_spin("seRawHeight", &T::raw_bmp_height),
                b_spin("seRawHeader", &T::raw_bmp_hsize), b_spin("seRawAlign", &T::raw_bmp_ralign),
                b_spin("seRawBpc", &T::raw_bmp_bpc),
                b_radio({"rbPlanar", "rbInterleaved"}, {1, 2}, &T::raw_bmp_order, Missing::Last)},
               "RAW bitmap", "Settings for reading RAW bitmap files"});
  // The stored view is one higher than the item position: "Isometric view" is item 0 and stored as
  // 1, "Custom view" is item 4 and stored as 5. The rules and angles_for_view work with the
  // position, not with the stored number. The first four items must stay in the order of the angle
  // tables in view_for_angles and angles_for_view.
  v.push_back({7, "3D formats", "Label_08", "TabItem3D",
               {label("lbLod", "Level of detail in 3D conversion:"),
                combo("cmbLod", {"1 (low)", "2", "3", "4", "5", "6", "7 (high)"}, true),
                label("lbRotate", "Rotate 3D image by degrees:"), label("lbX", "X="), spin("seX", 0, 360),
                label("lbY", "Y=", true), spin("seY", 0, 360), label("lbZ", "Z=", true), spin("seZ", 0, 360),
                combo("cmbView", {"Isometric view", "Top view", "Front view", "Side view", "Custom view"}),
                check("cbMultiFrames", "Create multiple frames"), label("lbFrames", "Number of frames"),
                spin("seFrames", 1, 10000), check("cbChangeX", "Change X from"), spin("seXFrom", 0, 360),
                label("lbXTo", "to", true), spin("seXTo", 0, 360), check("cbChangeY", "Change Y from"),
                spin("seYFrom", 0, 360), label("lbYTo", "to", true), spin("seYTo", 0, 360),
                check("cbChangeZ", "Change Z from"), spin("seZFrom", 0, 360), label("lbZTo", "to", true),
                spin("seZTo", 0, 360), check("cbStpShapes", "Load STEP as separated shapes"),
                check("cbStp2d", "Create 2D projection when converting to raster or DXF/DWG formats"),
                label("lbExtrusion", "Extrusion height when converting 2D to 3D"), spin("seExtrusion", 0, 1000),
                label("lbExtrusionUnit", "mm", true)},
               {mapped("cmbLod", {1, 2, 3, 4, 5, 6, 7}, &T::lod_3d), b_spin("seX", &T::stl_x), b_spin("seY", &T::stl_y),
                b_spin("seZ", &T::stl_z), mapped("cmbView", {1, 2, 3, 4, 5}, &T::stp_view),
                b_check("cbMultiFrames", &T::stl_multi_frames), b_spin("seFrames", &T::stl_frames),
                b_check("cbChangeX", &T::stl_change_x), b_spin("seXFrom", &T::stl_x_from), b_spin("seXTo", &T::stl_x_to),
                b_check("cbChangeY", &T::stl_change_y), b_spin("seYFrom", &T::stl_y_from), b_spin("seYTo", &T::stl_y_to),
                b_check("cbChangeZ", &T::stl_change_z), b_spin("seZFrom", &T::stl_z_from), b_spin("seZTo", &T::stl_z_to),
                b_check("cbStpShapes", &T::stp_shapes), b_check("cbStp2d", &T::stp_2d),
                b_spin("seExtrusion", &T::extrusion)},
               "3D formats", "Settings for reading 3D files"});
  v.push_back({8, "EXR/HDR", "Label_09", "TabItemEXR", {check("cbExr24", "Convert EXR/HDR to 24-bit color image")},
               {b_check("cbExr24", &T::exr_hdr_24bit)}, "EXR/HDR loading settings", "Settings for reading EXR/HDR files"});
  // Only the check box has a binding here. The rows of lbSvgFonts are read and written by Lists,
  // so page_set alone does not carry them.
  v.push_back({9, "SVG fonts", "Label_10", "TabItemSVGFonts",
               {check("cbReplaceFonts", "Replace fonts while reading SVG file"),
                list("lbSvgFonts", {"Original font", "Replacement font"}),
                button("btnAddFont", "Add font settings", false), button("btnRemoveFont", "Remove font settings"),
                button("btnEditFont", "Edit pen settings")},
               {b_check("cbReplaceFonts", &T::svg_replace_fonts)}, "SVG loading settings", "Settings for reading SVG files"});
  // As with the fonts, the pen rows go through Lists. The font scale is different: its check box
  // and its number are bound together to the single setting plt_font_scale, so the two controls
  // cannot be stored independently of each other.
  v.push_back({10, "PLT pens", "Label_11", "TabItemPLTPens",
               {check("cbApplyPens", "Apply pens settings while reading PLT files"),
                list("lbPltPens", {"Pen number", "Pen width", "Pen color"}),
                button("btnAddPen", "Add pen settings", false), button("btnRemovePen", "Remove pen settings"),
                button("btnEditPen", "Edit pen settings"), check("cbFontScale", "Font scale"),
                spin("seFontScale", 1, 100000), label("lbFontScaleUnit", "%", true)},
               {b_check("cbApplyPens", &T::plt_apply_pens),
                b(E::SignedSpin, {"cbFontScale", "seFontScale"}, &T::plt_font_scale)},
               "PLT loading settings", "Settings for reading PLT files"});
  // The SCN level is chosen on the next page; this page is kept for its language entries.
  v.push_back({11, "SCN", "Label_12", "TabItemSCN", {label("lbScnLevel11", "Resolution level"), combo("cmbScnLevel11", kLevels, true)},
               {}, "SCN loading settings", "Settings for reading SCN files"});
  v.push_back({12, "SCN/SVS/BigTIFF/BIF", "Label_13", "TabItemSVS",
               {label("lbSvsLevel", "Resolution level"), combo("cmbSvsLevel", kLevels, true)},
               {[] {
                 // The one level box serves two settings. b_index ties it to svs_level and
                 // scn_level is added as a second field, because the box on page 11 has no
                 // binding; without this line's follow-up nothing on these pages would set
                 // scn_level.
                 Binding bd = b_index("cmbSvsLevel", &T::svs_level);
                 bd.fields.push_back(&T::scn_level);
                 return bd;
               }()},
               "SCN/SVS/BigTIFF/BIF loading settings", "Settings for reading SCN/SVS/BigTIFF/BIF files"});
  v.push_back({13, "MrSID resolution", "Label_14", "TabItemSID",
               {label("lbSidLevel", "Resolution level"),
                combo("cmbSidLevel", {"0 (high)", "1", "2", "3", "4", "5", "6", "7 (low)", ""}, true)},
               {b_index("cmbSidLevel", &T::sid_level)}, "MrSID loading settings", "Settings for reading MrSID files"});
  v.push_back({14, "FIT/XISF contrast", "Label_15", "TabItemFIT",
               {label("lbFitOption", "Loading option"), combo("cmbFitOption", {"1 (more contrast)", "2 (less contrast)"}, true)},
               {b_index("cmbFitOption", &T::fit_option)}, "FIT/XISF loading settings", "Settings for reading FIT/XISF files"});
  v.push_back({15, "TXT/PRT/WPD", "Label_16", "TabItemTXT",
               {label("lbTxtPaper", "Page size"), combo("cmbTxtPaper", {"A4", "Letter"}, true),
                label("lbTxtOrientation", "Page orientation"), combo("cmbTxtOrientation", {"Portrait", "Landscape"}, true),
                label("lbTxtFont", "Font size"), spin("seTxtFont", 1, 100)},
               {b_index("cmbTxtPaper", &T::txt_paper), b_index("cmbTxtOrientation", &T::txt_landscape),
                b_spin("seTxtFont", &T::txt_font_size)},
               "TXT/PRT/WPD loading settings", "Settings for reading TXT/PRT/WPD files"});
  // The page holds two independent choices, which pages to load and which pages get the actions.
  // The 1 given to the second pair of radio buttons keeps it apart from the first pair, so picking
  // a button in one does not clear the other. The page limit shares one setting between its check
  // box and its number, like the font scale on page 10.
  v.push_back({16, "Multipage", "Label_17", "TabItemMultipage",
               {radio("rbAllPages", "Convert every page of mutipage files"),
                radio("rbSomePages", "Convert the following page numbers:"), edit("edLoadingPages", "", false),
                label("lbLoadingPagesHint", "Example: 1, 3, 5-12", true),
                radio("rbActAllPages", "Apply actions to every page of mutipage files", 1),
                radio("rbActSomePages", "Apply actions to the following page numbers:", 1),
                edit("edActionPages", "", false), label("lbActionPagesHint", "Example: 1, 3, 5-12", true),
                check("cbPagesLimit", "Maximum number of pages"), spin("sePagesLimit", 1, 10000)},
               {b_radio({"rbAllPages", "rbSomePages"}, {0, 1}, &T::multipage_loading),
                b_text("edLoadingPages", &T::loading_pages),
                b_radio({"rbActAllPages", "rbActSomePages"}, {0, 1}, &T::multipage_actions, Missing::Last),
                b_text("edActionPages", &T::actions_pages),
                b(E::SignedSpin, {"cbPagesLimit", "sePagesLimit"}, &T::pages_limit)},
               "Multipage loading settings", "Settings for reading multipage files"});
  v.push_back({17, "Vector to raster", "Label_18", "TabItemV2R",
               {check("cbV2rImprove", "Improve drawings appearance for:"), check("cbV2rDxf", "DXF/DWG"),
                check("cbV2rDwf", "DWF/CGM", true), check("cbV2rPlt", "PLT/HPGL", true), check("cbV2rGbr", "Gerber"),
                check("cbV2rPdf", "PDF/EPS/PS", true), check("cbV2rSvg", "SVG", true),
                label("lbV2rScale", "Scale to image size:"), label("lbV2rW", "Width"), spin("seV2rWidth", 1, 10000),
                label("lbV2rWUnit", "pixels", true), label("lbV2rH", "Height"), spin("seV2rHeight", 1, 10000),
                label("lbV2rHUnit", "pixels", true), label("lbV2rLine", "Line width"), spin("seV2rLine", 1, 100)},
               {b_check("cbV2rImprove", &T::v2r_improve),
                [] {
                  // Six boxes share the single setting v2r_formats. The texts set below come from
                  // formats::vector_to_raster_boxes(), so a box added, removed or moved here needs
                  // the same change there.
                  Binding bd = b(E::ExtensionList, {"cbV2rDxf", "cbV2rDwf", "cbV2rPlt", "cbV2rGbr", "cbV2rPdf", "cbV2rSvg"},
                                 &T::v2r_formats);
                  bd.texts = formats::vector_to_raster_boxes();
                  return bd;
                }(),
                b_spin("seV2rWidth", &T::v2r_width), b_spin("seV2rHeight", &T::v2r_height),
                b_spin("seV2rLine", &T::v2r_line_width)},
               "Vector to raster", "Settings for converting vector to raster formats"});
  v.push_back({18, "DWG/DXF/DGN/PLT", "Label_19", "TabItemCAD",
               {check("cbDxfGray", "Convert DXF/DWG/DGN/PLT to grayscale"), check("cbDxfUnits", "DXF/DWG units"),
                combo("cmbDxfUnits", {"mm", "inches", "feet", "meters", "cm"}, true),
                check("cbDxfLayers", "Extract layers from DXF/DWG"), group("gbDxfLayout", "DWG/DXF output layout"),
                radio("rbLayoutAll", "All layouts"), radio("rbLayoutModel", "Model space", 0, true),
                radio("rbLayoutPaper", "All paper spaces", 0, true), end_group(),
                label("lbDxfLine", "DXF/DWG line thickness"), spin("seDxfLine", 1, 10000), label("lbDxfLineUnit", "%", true)},
               {b_check("cbDxfGray", &T::dxf_dwg_gray),
                [] {
                  // The check box and the unit list are stored together in dxf_dwg_loading_units,
                  // as the number controls with a check box are, but here the second control is a
                  // list position.
                  Binding bd = b(E::SignedIndexPlusOne, {"cbDxfUnits", "cmbDxfUnits"}, &T::dxf_dwg_loading_units);
                  bd.missing = Missing::First;
                  return bd;
                }(),
                b_check("cbDxfLayers", &T::dxf_dwg_extract_layers),
                b_radio({"rbLayoutAll", "rbLayoutModel", "rbLayoutPaper"}, {0, 1, 2}, &T::dxf_dwg_layout),
                b_spin("seDxfLine", &T::dxf_dwg_line)},
               "DWG/DXF/DGN/PLT settings", "Settings for reading CAD files"});
  // The starting texts agree with each other: at 2.0 Hz one frame comes every 1 / 2.0 = 0.5
  // seconds, which is what rate_label works out when the rate is edited.
  v.push_back({19, "Video", "Label_20", "TabItemVideo",
               {label("lbFrameRate", "Frame rate"), edit("edVideoRate", "2.0"),
                label("lbFrameRateHz", "Hz (1 frame every 0.5 seconds)", true)},
               {b_text("edVideoRate", &T::video_rate)}, "Video", "Settings for reading video files"});
  return v;
}

// The controls on page 7 that make sense only with several frames. cbMultiFrames is left out on
// purpose of the rule below: it is the switch itself, and disabling it with the others would leave
// no way to turn them on again.
const char* const kFrameControls[] = {"lbFrames", "seFrames", "cbChangeX", "seXFrom", "lbXTo", "seXTo",
                                      "cbChangeY", "seYFrom", "lbYTo", "seYTo",  "cbChangeZ", "seZFrom",
                                      "lbZTo",    "seZTo"};

// Each rule names the controls that trigger it and the change it makes to the form state. Most
// only set enabled flags from a check box or radio button; the last two write values, and they are
// the ones that pass false as their final member.
std::vector<Rule> make_rules() {
  std::vector<Rule> r = {
      {{"cbSkipBlank"},
       [](FormState& s) {
         enable(s, {"tbAccuracy", "lbAccuracy", "lb10", "lb100", "lbAccuracyValue"}, is_checked(s, "cbSkipBlank"));
       }},
      // Nothing on this system writes EMF through an XPS printer: the box shows the stored value only.
      {{}, [](FormState& s) { enable(s, {"cbEmfXps"}, false); }},
      {{"cbFontScale"}, [](FormState& s) { enable(s, {"seFontScale", "lbFontScaleUnit"}, is_checked(s, "cbFontScale")); }},
      {{"rbAllPages", "rbSomePages"},
       [](FormState& s) { enable(s, {"edLoadingPages", "lbLoadingPagesHint"}, is_checked(s, "rbSomePages")); }},
      {{"rbActAllPages", "rbActSomePages"},
       [](FormState& s) { enable(s, {"edActionPages", "lbActionPagesHint"}, is_checked(s, "rbActSomePages")); }},
      {{"cbPagesLimit"}, [](FormState& s) { enable(s, {"sePagesLimit"}, is_checked(s, "cbPagesLimit")); }},
      {{"cbV2rImprove"},
       [](FormState& s) {
         enable(s,
                {"cbV2rDxf", "cbV2rDwf", "cbV2rPlt", "cbV2rGbr", "cbV2rPdf", "cbV2rSvg", "lbV2rScale", "lbV2rW",
                 "seV2rWidth", "lbV2rWUnit", "lbV2rH", "seV2rHeight", "lbV2rHUnit", "lbV2rLine", "seV2rLine"},
                is_checked(s, "cbV2rImprove"));
       }},
      {{"cbDxfUnits"}, [](FormState& s) { enable(s, {"cmbDxfUnits"}, is_checked(s, "cbDxfUnits")); }},
      {{"cbMultiFrames", "cbStp2d", "cbStpShapes"},
       [](FormState& s) {
         // Needs several frames switched on and no 2D projection: with both cbMultiFrames and
         // cbStp2d checked, the frame controls are disabled.
         const bool on = is_checked(s, "cbMultiFrames") && !is_checked(s, "cbStp2d");
         for (const char* c : kFrameControls) s[c].enabled = on;
       }},
      // The view box and the three angles follow each other when the user changes one of them.
      {{"cmbView"},
       [](FormState& s) {
         int x = 0, y = 0, z = 0;
         // "Custom view" has no angles of its own, so choosing it leaves the three fields as the
         // user set them.
         if (!angles_for_view(s["cmbView"].index, x, y, z)) return;
         s["seX"].value = x;
         s["seY"].value = y;
         s["seZ"].value = z;
       },
       false},
      {{"seX", "seY", "seZ", "seExtrusion"},
       [](FormState& s) {
         // The fields hold values that may have a fraction, while the view tables hold whole
         // degrees, so each angle is rounded before the comparison. Typing 90, 0, 0 picks item 1,
         // "Top view"; changing one of them to 91 switches to "Custom view".
         s["cmbView"].index = view_for_angles(int(std::nearbyint(value_of(s, "seX"))),
                                              int(std::nearbyint(value_of(s, "seY"))),
                                              int(std::nearbyint(value_of(s, "seZ"))));
       },
       false},
  };
  return r;
}

}  // namespace

// Built on the first call and shared afterwards, so callers may keep the reference. The check
// passed as the last argument sees only the settings, not the form's tables, which is why the rows
// must already be stored in `s` when the pages are written.
const PageSet& page_set() {
  static const PageSet set(make_pages(), make_rules(), {},
                           [](const PageSet&, int page, const FormState&, TMainSettings& s) {
                             // A replacement or pen switch without rows would do nothing but
                             // leave the reader waiting for rows: it is stored off.
                             if (page == 9 && s.svg_fonts.empty()) s.svg_replace_fonts = false;
                             if (page == 10 && s.plt_pens.empty()) s.plt_apply_pens = false;
                           });
  return set;
}

// The order in which the pages are offered, which is not the id order: 18 and 17 come right after
// 3, and 11 is left out because page 12 holds its level. Every id listed must exist in make_pages,
// since the pointer from page(p) is used without a test.
const std::vector<Category>& categories() {
  static const std::vector<Category> list = [] {
    std::vector<Category> c;
    for (int p : {0, 1, 2, 3, 18, 17, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 19})
      c.push_back({p, page_set().page(p)->code});
    return c;
  }();
  return list;
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and drops the top byte:
// 0xFFFF8000 gives "rgb(255, 128, 0)". This is the text form in which Lists::write stores a pen
// color and which Lists::read parses.
std::string rgb_text(std::uint32_t color) {
  return "rgb(" + std::to_string((color >> 16) & 0xFF) + ", " + std::to_string((color >> 8) & 0xFF) + ", " +
         std::to_string(color & 0xFF) + ")";
}

// Fills both tables from the settings, replacing their rows. Font names and pen widths are trimmed
// on the way in, so a later write stores them without the surrounding blanks.
void Lists::read(const TMainSettings& s) {
  std::vector<TSVGReplaceFonts> f;
  for (const TSVGReplaceFonts& p : s.svg_fonts) f.push_back({std::string(platform::trim_blanks(p.font1)), std::string(platform::trim_blanks(p.font2))});
  fonts.fill(std::move(f));
  std::vector<PenRow> p;
  for (const TPLTPens& pen : s.plt_pens) {
    std::uint8_t r = 0, g = 0, bl = 0;
    parse_rgb_text(pen.color, r, g, bl);
    // The parsed parts are packed with a full top byte, so "rgb(255, 0, 0)" becomes 0xFFFF0000;
    // rgb_text ignores that byte when the color goes back.
    p.push_back({std::to_string(pen.num), std::string(platform::trim_blanks(pen.width)), 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | bl});
  }
  pens.fill(std::move(p));
}

// The tables replace the stored rows as a whole, so rows deleted in the form vanish from the
// settings too. The pen number is kept as text while it is edited and turned into a number only
// here.
void Lists::write(TMainSettings& s) const {
  s.svg_fonts = fonts.rows;
  s.plt_pens.clear();
  for (const PenRow& r : pens.rows) s.plt_pens.push_back({str_to_int_or_zero(r.num), r.width, rgb_text(r.color)});
}

void read_all(TMainSettings& settings, FormState& state, Lists& lists) {
  lists.read(settings);
  page_set().read_settings(settings, state);
}

void write_all(const FormState& state, const Lists& lists, TMainSettings& settings) {
  // The rows have to be stored first: the check in page_set switches svg_replace_fonts and
  // plt_apply_pens off when their rows are empty, and with the order reversed it would judge the
  // rows from before the edit.
  lists.write(settings);
  page_set().write_settings(state, settings);
}

// The text beside a slider, or an empty string for a slider that has none.
std::string slider_text(std::string_view slider, int value) {
  if (slider == "tbAccuracy") return std::to_string(value) + "%";
  if (slider == "tbBrightness") {
    char buf[32];
    // Two digits with a leading zero keep hundredths readable: 150 gives "1.50" and 5 gives
    // "0.05", not "0.5".
    std::snprintf(buf, sizeof buf, "%d.%02d", value / 100, value % 100);
    return buf;
  }
  return {};
}

// Reduces typed text to digits and at most one separator, "." or ",", whichever comes first:
// "1.2,5" becomes "1.25". The caret moves back by one for each character dropped before it, so it
// stays beside the same character: "1a2" with the caret at 2 becomes "12" with the caret at 1.
Filtered filter_rate(std::string_view text, int caret) {
  Filtered out;
  out.caret = caret;
  bool separator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool keep = (c >= '0' && c <= '9') || ((c == '.' || c == ',') && !separator);
    if (c == '.' || c == ',') separator |= keep;
    if (keep) {
      out.text += c;
    } else if (int(i) < caret) {
      --out.caret;
    }
  }
  // Covers a caret that was negative or beyond the end of the text when it was passed in.
  out.caret = std::clamp(out.caret, 0, int(out.text.size()));
  return out;
}

// Gives the label beside the frame rate and, through `period`, the seconds between frames. The
// first "XX" in the template is replaced by the period, so a rate of 4 puts 0.25 there; a template
// without "XX" is returned as it is. A rate that is not a positive number gives plain "Hz" and a
// period of 0, which callers can tell from a real one.
std::string rate_label(std::string_view text, std::string_view label_template, double& period) {
  bool valid = false;
  const float rate = str_to_positive_float(text, valid);
  // Written as !(rate > 0) so that a NaN is turned away as well, and the division below never sees
  // zero.
  if (!valid || !(rate > 0)) {
    period = 0;
    return "Hz";
  }
  period = 1.0 / rate;
  std::string label(label_template);
  const auto xx = label.find("XX");
  if (xx != std::string::npos) label.replace(xx, 2, float_to_short_text(period));
  return label;
}

// Returns the position in cmbView whose angles match exactly, or 4, "Custom view". Angles are not
// reduced to one turn: 360, 0, 0 looks like the front view 0, 0, 0 but counts as custom.
int view_for_angles(int x, int y, int z) {
  static const int views[4][3] = {{35, 45, 0}, {90, 0, 0}, {0, 0, 0}, {0, 90, 0}};
  for (int v = 0; v < 4; ++v)
    if (views[v][0] == x && views[v][1] == y && views[v][2] == z) return v;
  return 4;
}

// The reverse of view_for_angles, with the same table; a change to one table has to be made in the
// other, or choosing a view would set angles that are then shown as another view. For a position
// outside 0 to 3 it returns false and leaves x, y and z untouched.
bool angles_for_view(int view, int& x, int& y, int& z) {
  static const int views[4][3] = {{35, 45, 0}, {90, 0, 0}, {0, 0, 0}, {0, 90, 0}};
  if (view < 0 || view > 3) return false;
  x = views[view][0];
  y = views[view][1];
  z = views[view][2];
  return true;
}

}  // namespace pav::gui::loading_pages
