#pragma once
// A Cairo drawing canvas over the system bitmap of a pxTBitmap image.
// 32-bit bitmaps are drawn on directly; 1-, 8- and 24-bit bitmaps through an RGB24 copy that
// Flush() (and destruction) writes back into the bitmap.
#include <cairo.h>

#include "imagecore/container/sys_bitmap.h"

namespace pav {

class TPxCanvas {
 public:
  explicit TPxCanvas(TPxSysBitmap* bitmap);
  ~TPxCanvas();
  TPxCanvas(const TPxCanvas&) = delete;
  TPxCanvas& operator=(const TPxCanvas&) = delete;

  cairo_t* Context() { return fCr; }
  cairo_surface_t* Surface() { return fSurface; }
  bool IsDirect() const { return fDirect; }
  // Brings what was drawn into the bitmap's pixels.
  void Flush();
  // Reloads the drawing copy from the bitmap after its pixels changed elsewhere.
  void Reload();

 private:
  TPxSysBitmap* fBitmap;
  cairo_surface_t* fSurface = nullptr;
  cairo_t* fCr = nullptr;
  bool fDirect = false;
};

}  // namespace pav
