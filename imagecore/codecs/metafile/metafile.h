#pragma once
// Rasterising Windows metafiles: WMF through libwmf and EMF through libemf2svg, both turned into
// SVG and drawn by librsvg onto a Cairo surface. The size rule of the hub's ImportMetafile is here.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"

namespace pav {

struct TPxMetafileSize {
  int Width = 0, Height = 0;  // the metafile's own size in pixels (96 per inch)
  bool Enhanced = false;      // EMF
};

// The own size of a WMF or EMF in memory; false when the data is neither.
bool PxMetafileSize(const std::vector<std::uint8_t>& Data, TPxMetafileSize& Size);

// The drawing size for a request: Width, Height >= 1 as given; one negative side follows the
// other by the aspect; both negative: the own size; the longer side at most MaxSide.
void PxMetafileTargetSize(int OwnWidth, int OwnHeight, int Width, int Height, int MaxSide, int& OutWidth, int& OutHeight);

// Draws the metafile at OutWidth x OutHeight into Target (px24RGB) over Background; with Alpha,
// Target gets an alpha channel that is 0 where nothing was drawn. Returns false (Error set) when
// the metafile cannot be converted.
bool PxRasterizeMetafile(const std::vector<std::uint8_t>& Data, int OutWidth, int OutHeight, TColor Background,
                         bool Alpha, TPxBitmap& Target, std::string& Error);

// The metafile as SVG drawn at its own size (Size), for renderers that keep it as vectors; false
// (Error set) when the data is no metafile of any size or cannot be converted.
bool PxMetafileToSvg(const std::vector<std::uint8_t>& Data, std::string& Svg, TPxMetafileSize& Size, std::string& Error);

// Registers WMF and EMF: content tests, parameter reads and drawing at a requested size.
void PxRegisterMetafileFormats();

}  // namespace pav
