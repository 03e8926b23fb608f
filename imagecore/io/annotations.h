#pragma once
// TPxImagingAnnot: the imaging annotations of one TIFF page (private tag 32932): lines, freehand
// strokes, rectangles, text notes and embedded images, held as a list of marks and converted
// from and to the tag's block. The parameter record owns one (TPxIOParams::ImagingAnnot()).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

class TPxIOParams;

// A Windows LOGFONTA as stored in the block (60 bytes).
struct TPxAnnotFont {
  std::int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  std::uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
               lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  std::array<char, 32> lfFaceName{};
  friend bool operator==(const TPxAnnotFont&, const TPxAnnotFont&) = default;
};

// OIAN_MARK_ATTRIBUTES (164 bytes, little-endian in the block).
struct OIAN_MARK_ATTRIBUTES {
  std::uint32_t uType = 0;
  std::int32_t lrBounds[4] = {};  // left, top, right, bottom
  std::uint8_t rgbColor1[4] = {}, rgbColor2[4] = {};  // blue, green, red, 0
  std::uint32_t bHighlighting = 0, bTransparent = 0, uLineSize = 0, uReserved1 = 0, uReserved2 = 0;
  TPxAnnotFont lfFont;
  std::uint32_t bReserved3 = 0, Time = 0, bVisible = 0, dwReserved4 = 0;
  std::int32_t lReserved[10] = {};
  friend bool operator==(const OIAN_MARK_ATTRIBUTES&, const OIAN_MARK_ATTRIBUTES&) = default;
};
constexpr int kOIANAttributesSize = 164;

// Mark types.
enum : std::uint32_t {
  pxiaImage = 1, pxiaLine = 3, pxiaFreehand = 4, pxiaHollowRect = 5, pxiaFilledRect = 6, pxiaTextFirst = 7,
  pxiaNote = 10
};

struct TPxImagingObject {
  OIAN_MARK_ATTRIBUTES attrib;
  std::vector<std::pair<std::int32_t, std::int32_t>> points;  // relative to the top left of lrBounds
  std::string text;
  std::unique_ptr<TPxBitmap> image;
  int pointsLen() const { return static_cast<int>(points.size()); }
};

class TPxImagingAnnot {
 public:
  explicit TPxImagingAnnot(TPxIOParams* Parent = nullptr) : fParent(Parent) {}
  void Clear() { fObjects.clear(); }
  void Assign(const TPxImagingAnnot& Source);
  TPxImagingObject& GetObject(int Index) { return *fObjects.at(static_cast<std::size_t>(Index)); }
  TPxImagingObject& Objects(int Index) { return GetObject(Index); }
  int GetObjectsCount() const { return static_cast<int>(fObjects.size()); }
  int ObjectsCount() const { return GetObjectsCount(); }
  // Appends a mark (the list owns it) and returns it.
  TPxImagingObject& AddObject();
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool v) { fUserChanged = v; }
  TPxIOParams* Parent() const { return fParent; }

  // Appends the marks found in a tag 32932 block. Every size in the block is checked against it:
  // a record that would run past the end ends the parse (the marks complete so far stay).
  void LoadFromStandardBuffer(const std::uint8_t* Buffer, std::int64_t BufLen);
  // The block for all marks; empty when there are none.
  std::vector<std::uint8_t> SaveToStandardBuffer() const;

 private:
  TPxIOParams* fParent;
  bool fUserChanged = false;
  std::vector<std::unique_ptr<TPxImagingObject>> fObjects;
};

}  // namespace pav
