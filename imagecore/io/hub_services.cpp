// Hub services that are not one codec call: stepping between pages and writing an image as text.
#include <cmath>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"

namespace pav {

// Loads only when a file name is given or the page changes, so stepping back from page 0 returns 0
// without reading anything. The index is set before the load so that the load sees the new page.
int TImageIO::Seek(TPxIOSeekDestination Destination, const std::string& FileName) {
  auto& P = *fParams;
  int idx = 0;
  switch (Destination) {
    case pxioSeekFirst: idx = 0; break;
    case pxioSeekPrior: idx = std::max(0, P.ImageIndex() - 1); break;
    case pxioSeekNext: idx = std::min(P.ImageCount() - 1, P.ImageIndex() + 1); break;
    case pxioSeekLast: idx = P.ImageCount() - 1; break;
  }
  const std::string file = FileName.empty() ? P.FileName : FileName;
  if (!FileName.empty() || idx != P.ImageIndex()) {
    P.SetImageIndex(idx);
    LoadFromFile(file, -1);
  }
  return idx;
}

namespace {

// Three bytes form a 24-bit number that is cut into four 6-bit indices. Missing bytes count as
// zero and their places become "=": the single byte 0x4D gives "TQ==".
std::string Base64(const std::vector<std::uint8_t>& d) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    const std::uint32_t n = std::uint32_t(d[i]) << 16 | (i + 1 < d.size() ? std::uint32_t(d[i + 1]) << 8 : 0) |
                            (i + 2 < d.size() ? d[i + 2] : 0);
    out += k[n >> 18 & 63];
    out += k[n >> 12 & 63];
    out += i + 1 < d.size() ? k[n >> 6 & 63] : '=';
    out += i + 2 < d.size() ? k[n & 63] : '=';
  }
  return out;
}

std::string Hex2(std::uint8_t b) {
  static const char* h = "0123456789ABCDEF";
  return {h[b >> 4], h[b & 15]};
}

}  // namespace

// The binary forms encode the whole image into memory first, because its size is written ahead of
// the bytes. ASCII art reads the bitmap directly and does not use ImageFormat.
void TImageIO::SaveToText(const std::string& FileName, int ImageFormat, TPxTextFormat TextFormat) {
  TPxWideFileStream out(FileName, fmCreate);
  if (TextFormat != pxtfASCIIArt) {
    TMemoryStream ms;
    SaveToStream(ms, ImageFormat);
    const auto& d = ms.Data();
    std::string name = FileName;
    // The name becomes an identifier in the Pascal text: photo.jpg gives photo_jpg and
    // photo_jpg_Size.
    if (const auto dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
    const std::string sizeName = name + "_Size";
    if (TextFormat == pxtfPascal) {
      PxWriteLine(out, "const");
      PxWriteLine(out, "  " + sizeName + " = " + std::to_string(d.size()) + ";");
      PxWriteLine(out, "  " + name + " : array [0.." + sizeName + "-1] of byte = (");
      std::string pending;
      // The last byte is left for the closing line, where no comma may follow it. Writing the test
      // as i + 1 < size also avoids the unsigned wrap of size - 1 on empty data.
      for (std::size_t i = 0; i + 1 < d.size(); ++i) {
        pending += "$" + Hex2(d[i]) + ",";
        // Each byte adds four characters, so a line is flushed at 72, after 18 bytes.
        if (pending.size() > 70) PxWriteLine(out, "    " + pending), pending.clear();
      }
      PxWriteLine(out, "    " + pending + "$" + (d.empty() ? std::string("00") : Hex2(d.back())) + ");");
    } else if (TextFormat == pxtfHex) {
      PxWriteLine(out, "\\\\ Size=" + std::to_string(d.size()));
      std::string pending;
      for (std::size_t i = 0; i + 1 < d.size(); ++i) {
        pending += "0x" + Hex2(d[i]) + ",";
        // Five characters a byte here, so a line is flushed at 75, after 15 bytes.
        if (pending.size() > 70) PxWriteLine(out, pending), pending.clear();
      }
      PxWriteLine(out, pending + "0x" + (d.empty() ? std::string("00") : Hex2(d.back())));
    } else {
      const std::string b = Base64(d);
      // 76 is a multiple of 4, so no group of four is split; a full line stands for 57 bytes.
      for (std::size_t i = 0; i < b.size(); i += 76) PxWriteLine(out, b.substr(i, 76));
    }
  } else if (fPxBitmap && fPxBitmap->GetPixelFormat() == px24RGB) {
    const auto& gs = GlobalSettingsInstance();
    static const char kRamp[] = "W@#*+:.,  ";
    for (int y = 0; y < fPxBitmap->GetHeight(); ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(fPxBitmap->GetScanLine(y));
      std::string line(static_cast<std::size_t>(fPxBitmap->GetWidth()), ' ');
      for (int x = 0; x < fPxBitmap->GetWidth(); ++x) {
        // The coefficients are percentages; when they add up to 100, grey stays within 0 to 255.
        const int grey = (row[x].r * gs.RedToGrayCoef + row[x].g * gs.GreenToGrayCoef + row[x].b * gs.BlueToGrayCoef) / 100;
        // Dark pixels take the dense characters: 0 gives "W", 128 gives 4.5, cut to 4, "+", and
        // only 255 reaches index 9. The clamp keeps the index inside the ramp if the coefficients
        // do not add up to 100.
        const int idx = std::clamp(static_cast<int>(std::trunc(grey / 255.0 * 9)), 0, 9);
        line[static_cast<std::size_t>(x)] = kRamp[idx];
      }
      PxWriteLine(out, line);
    }
  }
  // Seek with an empty name reads this field, so it uses this path from here on.
  fParams->FileName = FileName;
}

}  // namespace pav
