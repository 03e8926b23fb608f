#pragma once
// Row layouts that codecs hand to the colour converter and the ICC transforms.
#include <cstdint>

namespace pav {

enum TPxColorSpace : std::uint8_t {
  pxcmsRGB,       // red, green, blue bytes
  pxcmsBGR,       // blue, green, red bytes: the container's order
  pxcmsCMYK,      // 4 bytes, each stored complemented (255 - ink)
  pxcmsCMYK6,     // 6 bytes: C, M, Y, K as inks (not complemented), 2 bytes ignored
  pxcmsCIELab,    // TCIELab: L* x 2.55, signed a*, signed b*
  pxcmsGray8,     // one grey byte
  pxcmsRGB48,     // red, green, blue words, little-endian
  pxcmsRGB48_SE,  // the same words big-endian
  pxcmsYCBCR,     // Y, Cb, Cr bytes
};

// Bytes a pixel of each layout takes.
inline int PxColorSpaceBytes(TPxColorSpace s) {
  switch (s) {
    case pxcmsCMYK: return 4;
    case pxcmsCMYK6: case pxcmsRGB48: case pxcmsRGB48_SE: return 6;
    case pxcmsGray8: return 1;
    default: return 3;
  }
}

}  // namespace pav
