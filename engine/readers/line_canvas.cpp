#include "engine/readers/line_canvas.h"

#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"

namespace pav {

TLineCanvas::TLineCanvas(int W, int H) : w_(W), h_(H) {
  if (!PxCheckImageSize(W, H, 32, &reason_)) return;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    reason_ = "not enough memory for the drawing";
    return;
  }
  cr_ = cairo_create(surface_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  set_pen(0, 0, 0, 1);
}

TLineCanvas::~TLineCanvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void TLineCanvas::set_pen(std::uint8_t r, std::uint8_t g, std::uint8_t b, int width) {
  if (!cr_) return;
  pen_ = width < 1 ? 1 : width;
  cairo_set_source_rgb(cr_, r / 255.0, g / 255.0, b / 255.0);
  cairo_set_line_width(cr_, pen_);
  // A one-pixel pen sets the pixels from the first end up to the last one, which it leaves out;
  // wider pens are round as a system pen's.
  cairo_set_line_cap(cr_, pen_ == 1 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
}

void TLineCanvas::line(double x1, double y1, double x2, double y2) {
  if (!cr_) return;
  // Pixel centres: an odd pen on whole positions covers whole pixels.
  const double c = pen_ % 2 ? 0.5 : 0.0;
  cairo_move_to(cr_, x1 + c, y1 + c);
  cairo_line_to(cr_, x2 + c, y2 + c);
  cairo_stroke(cr_);
}

std::unique_ptr<TPxBitmap> TLineCanvas::to_bitmap() {
  if (!cr_) return nullptr;
  cairo_surface_flush(surface_);
  auto out = TPxBitmap::CreateSized(w_, h_, px24RGB);
  if (!out || out->IsEmpty()) return nullptr;
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < h_; ++y) {
    const auto* s = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    std::uint8_t* d = out->GetScanLine(y);
    for (int x = 0; x < w_; ++x, d += 3) {
      const std::uint32_t v = s[x];  // 0x00RRGGBB
      d[0] = std::uint8_t(v), d[1] = std::uint8_t(v >> 8), d[2] = std::uint8_t(v >> 16);
    }
  }
  return out;
}

}  // namespace pav
