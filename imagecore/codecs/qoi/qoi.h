#pragma once
// QOI codec ("Quite OK Image", format 1.0): a decoder and an encoder between QOI byte streams and
// 32-bit pixels, and the hub's read, write and probe slots for the extension "QOI".
//
// Where it parts from the reference coder:
//  - every decode gives four bytes a pixel; transparency comes from the pixels (an RGBA chunk with
//    an alpha below 255), not from the header's channel byte;
//  - the decoder stops after width x height pixels and does not look for the end marker;
//  - the encoder writes channels 4 only when the image has transparency, colour space 0, and takes
//    DIFF and LUMA differences without wrapping (255 -> 0 is an RGB chunk). The files stay valid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/io/codec.h"

namespace pav {

inline constexpr TPxIOFileFormatId iofQOI = kPxFormatIdCount;

// One pixel in memory order B, G, R, A.
struct TARGB {
  std::uint8_t b, g, r, a;
  friend bool operator==(const TARGB&, const TARGB&) = default;
};
using TArrayOfARGB = std::vector<TARGB>;

struct TQoiHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t channels = 0, colorspace = 0;
};
inline constexpr std::size_t kQoiHeaderSize = 14, kQoiEndSize = 8;

// A decoded image: Width x Height pixels, rows top to bottom.
struct TQoiImageRec {
  int Width = 0, Height = 0;
  bool HasTransparency = false;
  TArrayOfARGB Pixels;
};

// Reads and checks the header of a QOI stream of Size bytes (Data holds its first 14 bytes when
// Size allows): at least 22 bytes with the end marker, magic "qoif", no side 0, channels 3 or 4,
// colour space 0 or 1. False with a reason otherwise.
bool qoi_read_header(const std::uint8_t* Data, std::int64_t Size, TQoiHeader& Header, std::string* Reason = nullptr);

// Decodes the chunks that follow the header, a row at a time. State carries from row to row.
class TQoiDecoder {
 public:
  TQoiDecoder(const std::uint8_t* Chunks, std::size_t Size) : p_(Chunks), end_(Chunks + Size) {}
  // The next Width pixels into Row. False once the data has ended: the pixels it could not
  // decode repeat the last decoded one (nothing past the data is read).
  bool DecodeRow(TARGB* Row, int Width);
  // An RGBA chunk carried an alpha below 255.
  bool Transparent() const { return transparent_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  TARGB px_{0, 0, 0, 255};
  TARGB table_[64] = {};
  int run_ = 0;
  bool transparent_ = false;
};

// Encodes rows of pixels after a header; Finish writes a pending run and the end marker.
class TQoiEncoder {
 public:
  TQoiEncoder(std::vector<std::uint8_t>& Out, const TQoiHeader& Header);
  void EncodeRow(const TARGB* Row, int Width);
  void Finish();

 private:
  std::vector<std::uint8_t>& out_;
  TARGB prev_{0, 0, 0, 255};
  TARGB table_[64] = {};
  int run_ = 0;
};

// Whole-buffer forms. qoi_bytes_to_image gives an empty record (0 x 0) for data that is not QOI
// or whose size does not pass the size gate, with the reason in Reason.
bool qoi_bytes_to_image(const std::uint8_t* Data, std::size_t Size, TQoiImageRec& Image, std::string* Reason = nullptr);
// Header "qoif", the size, channels 4 when HasTransparency else 3, colour space 0; then the chunks.
std::vector<std::uint8_t> qoi_image_to_bytes(const TQoiImageRec& Image);
// HasTransparency := false and every alpha 255.
void qoi_make_opaque(TQoiImageRec& Image);
// True when some alpha lies strictly between 0 and 255, or both 0 and 255 occur (and for an empty
// image); false when every alpha is 0 or every alpha is 255.
bool qoi_has_alpha(const TQoiImageRec& Image);

// Hub slots: px24RGB with ctx.Mask when the pixels carry transparency; the writer takes the
// alpha channel (or ctx.Mask) and writes an opaque file when it holds no real transparency.
void QOIReadImageStream(TPxReadContext& ctx);
void QOIWriteImageStream(TPxWriteContext& ctx);
bool QOITryImageStream(TStream& Stream);

void PxRegisterQOIFormat();

}  // namespace pav
