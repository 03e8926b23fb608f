/*
 * Turns a bitmap into a GIMP brush held in memory. The pixels come as RGB or RGBA rows, a scan
 * picks mask or RGBA output, and header, name and pixels then go to Out in file order. Out is
 * cleared first and filled only after the last check, so a failed call leaves it empty.
 */
#include "imagecore/codecs/gbr/gbr.h"

#include <algorithm>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

}  // namespace

bool PxGBREncode(TPxBitmap& Bitmap, const std::string& Name, int Spacing, std::vector<std::uint8_t>& Out,
                 std::string* Reason) {
  Out.clear();
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  if (w <= 0 || h <= 0) {
    if (Reason) *Reason = "the brush has no pixels";
    return false;
  }
  // The name is text of the header: no zero byte inside, and a bound on its length.
  std::string name = Name.substr(0, 255);
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty()) name = "brush";
  const TPxRGBAPixels px = PxBitmapToRGBA(Bitmap, true);
  if (px.Data.empty()) {
    if (Reason) *Reason = "not enough memory for the brush";
    return false;
  }
  // Opaque pixels that are all grey make a mask, whatever form the page was held in.
  bool mask = px.Channels == 3;
  // Stops at the first coloured pixel. The step of 3 holds because mask starts true only for three
  // channels.
  for (std::size_t i = 0; mask && i < px.Data.size(); i += 3) mask = px.Data[i] == px.Data[i + 1] && px.Data[i] == px.Data[i + 2];
  // Seven 4-byte fields, then the name with its zero byte: "brush" gives 28 + 5 + 1 = 34.
  const std::uint32_t header = 28 + std::uint32_t(name.size()) + 1;
  put_be32(Out, header);
  put_be32(Out, 2);
  put_be32(Out, std::uint32_t(w));
  put_be32(Out, std::uint32_t(h));
  put_be32(Out, mask ? 1 : 4);
  Out.insert(Out.end(), {'G', 'I', 'M', 'P'});
  put_be32(Out, std::uint32_t(std::clamp(Spacing, 1, 1000)));
  Out.insert(Out.end(), name.begin(), name.end());
  Out.push_back(0);
  Out.reserve(Out.size() + std::size_t(w) * h * (mask ? 1 : 4));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = px.Data.data() + std::size_t(y) * px.Stride();
    for (int x = 0; x < w; ++x, p += px.Channels) {
      if (mask) {
        Out.push_back(std::uint8_t(255 - p[0]));
      } else {
        Out.insert(Out.end(), {p[0], p[1], p[2], px.Channels == 4 ? p[3] : std::uint8_t(255)});
      }
    }
  }
  return true;
}

}  // namespace pav
