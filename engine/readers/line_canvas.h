#pragma once
// A white 24-bit drawing surface for the readers that draw lines (hatch patterns, stitch
// paths): Cairo with the look of a plain pixel pen, copied into a TPxBitmap when done.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pav {

class TPxBitmap;

class TLineCanvas {
 public:
  // W x H white pixels; false from ok() when the size fails the image size gate (reason()).
  TLineCanvas(int W, int H);
  ~TLineCanvas();
  TLineCanvas(const TLineCanvas&) = delete;
  TLineCanvas& operator=(const TLineCanvas&) = delete;

  bool ok() const { return cr_ != nullptr; }
  const std::string& reason() const { return reason_; }
  int width() const { return w_; }
  int height() const { return h_; }

  // Pen of Width pixels (at least 1), round caps and joins, no smoothing: the pixels a system
  // pen would set.
  void set_pen(std::uint8_t r, std::uint8_t g, std::uint8_t b, int width);
  // A line between pixel positions (column, row); a one-pixel pen leaves the last pixel out.
  void line(double x1, double y1, double x2, double y2);
  // The drawing as a px24RGB image, or null when there is no memory for it.
  std::unique_ptr<TPxBitmap> to_bitmap();

 private:
  int w_ = 0, h_ = 0, pen_ = 1;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string reason_;
};

}  // namespace pav
