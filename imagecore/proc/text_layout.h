#pragma once
// Text set in a font by name, size and styles with Pango over fontconfig (Windows family names
// resolve through fontconfig's metric aliases), always as plain text, never markup. Each thread
// keeps one font map of its own for its life: a map is not safe to share between threads, and a
// fresh one per call would load every font again. Sizes are points at a given resolution (72 dpi:
// a point is a pixel; 96 dpi: the screen's rule).
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/crop.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace pav {

// One laid-out text in a font, on a Cairo context of the caller's (drawing) or on none (measuring).
class TPxTextLayout {
 public:
  TPxTextLayout(const std::string& Text, const TPxTextFont& Font, double Dpi, bool AntiAlias, cairo_t* Cr = nullptr);
  ~TPxTextLayout();
  TPxTextLayout(const TPxTextLayout&) = delete;
  TPxTextLayout& operator=(const TPxTextLayout&) = delete;
  // Logical size in pixels: the advance width and the line height of the font.
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Draws the text with its top left at the current point of the context given at construction.
  void Show();

 private:
  struct TState;
  std::unique_ptr<TState> fState;
  int fWidth = 0, fHeight = 0;
};

// The logical size of one line of Text (width; height = the font's line height).
void PxMeasureTextLine(const std::string& Text, const TPxTextFont& Font, double Dpi, bool AntiAlias, int& Width,
                       int& Height);

// One line to draw and the position of its top left.
struct TPxTextLine {
  std::string Text;
  int X = 0, Y = 0;
};
// The glyph coverage of the lines in a new px8g image of W x H (0 nothing, 255 fully covered);
// an empty image when it cannot be made. Callers pass the size gate first.
std::unique_ptr<TPxBitmap> PxRenderTextMask(int W, int H, const std::vector<TPxTextLine>& Lines,
                                            const TPxTextFont& Font, double Dpi, bool AntiAlias);

}  // namespace pav
