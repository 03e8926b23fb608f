/*
 * Sets one line of text in a font with Pango and either measures it or draws it through Cairo. The
 * constructor does all the font and layout work and stores the size, so Show and the size getters
 * just use the finished layout. PxMeasureTextLine builds a layout without a Cairo context, while
 * PxRenderTextMask builds one per non-empty line on a shared 8-bit surface and then copies that
 * surface into a bitmap.
 */
#include "imagecore/proc/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

namespace pav {

namespace {

// The calling thread's font map, made at its first text and released when the thread ends.
PangoFontMap* thread_font_map() {
  struct TMap {
    PangoFontMap* p = pango_cairo_font_map_new();
    ~TMap() {
      if (p) g_object_unref(p);
    }
  };
  thread_local TMap map;
  return map.p;
}

}  // namespace

// Owns the Pango objects and the font options, and releases whichever were made. cr is borrowed:
// the caller destroys it, and it must outlive the layout if Show is to be called.
struct TPxTextLayout::TState {
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* desc = nullptr;
  cairo_font_options_t* options = nullptr;
  cairo_t* cr = nullptr;
  ~TState() {
    if (layout) g_object_unref(layout);
    if (context) g_object_unref(context);
    if (desc) pango_font_description_free(desc);
    if (options) cairo_font_options_destroy(options);
  }
};

TPxTextLayout::TPxTextLayout(const std::string& Text, const TPxTextFont& Font, double Dpi, bool AntiAlias, cairo_t* Cr)
    : fState(std::make_unique<TState>()) {
  TState& s = *fState;
  s.cr = Cr;
  s.context = pango_font_map_create_context(thread_font_map());
  if (Cr) pango_cairo_update_context(Cr, s.context);
  s.options = cairo_font_options_create();
  cairo_font_options_set_antialias(s.options, AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(s.options, CAIRO_HINT_STYLE_FULL);
  // Options set on the context override those pango_cairo_update_context took from the surface, so
  // the caller's AntiAlias choice decides.
  pango_cairo_context_set_font_options(s.context, s.options);
  s.layout = pango_layout_new(s.context);
  // The family by name alone: words such as "Bold" or a number in a name stay part of the name.
  s.desc = pango_font_description_new();
  pango_font_description_set_family(s.desc, Font.Name.empty() ? "Sans" : Font.Name.c_str());
  // An absolute size leaves the context's own resolution out of it: 12 points at 96 dpi give 12 *
  // 96 / 72 = 16 pixels, or 16384 Pango units. Sizes below 1 count as 1.
  pango_font_description_set_absolute_size(s.desc, std::max(1, Font.Size) * Dpi / 72.0 * PANGO_SCALE);
  pango_font_description_set_weight(s.desc, Font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(s.desc, Font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(s.layout, s.desc);
  pango_layout_set_text(s.layout, Text.c_str(), -1);
  PangoAttrList* attrs = pango_attr_list_new();
  if (Font.Underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (Font.StrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(s.layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_context_changed(s.layout);
  pango_layout_get_pixel_size(s.layout, &fWidth, &fHeight);
}

// Defaulted here because unique_ptr needs the complete TState to delete it.
TPxTextLayout::~TPxTextLayout() = default;

void TPxTextLayout::Show() {
  if (fState->cr) pango_cairo_show_layout(fState->cr, fState->layout);
}

void PxMeasureTextLine(const std::string& Text, const TPxTextFont& Font, double Dpi, bool AntiAlias, int& Width,
                       int& Height) {
  const TPxTextLayout layout(Text, Font, Dpi, AntiAlias);
  Width = layout.Width();
  Height = layout.Height();
}

std::unique_ptr<TPxBitmap> PxRenderTextMask(int W, int H, const std::vector<TPxTextLine>& Lines,
                                            const TPxTextFont& Font, double Dpi, bool AntiAlias) {
  auto mask = std::make_unique<TPxBitmap>();
  if (W < 1 || H < 1 || !mask->Allocate(W, H, px8g)) return mask;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    mask->FreeImage();
    return mask;
  }
  cairo_t* cr = cairo_create(surface);
  // An A8 surface stores alpha alone, so the opaque source writes the coverage and its colour has
  // no effect.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_antialias(cr, AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  for (const TPxTextLine& line : Lines) {
    if (line.Text.empty()) continue;
    TPxTextLayout layout(line.Text, Font, Dpi, AntiAlias, cr);
    cairo_move_to(cr, line.X, line.Y);
    layout.Show();
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo may pad its rows, so source rows are stride bytes apart while W bytes are copied.
  for (int y = 0; y < H; ++y) std::memcpy(mask->GetScanLine(y), data + static_cast<std::ptrdiff_t>(y) * stride, W);
  cairo_surface_destroy(surface);
  return mask;
}

}  // namespace pav
