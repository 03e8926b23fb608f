#pragma once
// WebP through libwebp: stills and animations in (every frame composed on the canvas), stills
// out with the options of the WebP command-line encoder, and frames joined into an animation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

// Every frame of a WebP file (one for a still). False with the reason on bad data or a size
// beyond the gate.
bool PxWebPDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason);
// The same, each frame handed to Take as it is decoded (Take may fail with a reason). With a
// budget above 0, a canvas whose decoding needs more, or an animation whose frames add up to
// more than four budgets, is refused with the reason before anything is decoded.
using TPxFrameTaker = std::function<bool(TPxDecodedFrame&, std::string*)>;
bool PxWebPDecodeEach(const std::uint8_t* Data, std::size_t Size, std::int64_t BudgetBytes, const TPxFrameTaker& Take,
                      std::string* Reason);

struct TPxWebPOptions {
  int Quality = 75;         // 0..100
  int AlphaQuality = 100;   // 0..100
  bool Lossless = false;
};
// One still as the command-line encoder writes it from a PNG of the same pixels with
// "-q Quality -alpha_q AlphaQuality" (or "-lossless"): the same options, the same bytes. The
// alpha channel goes in when the bitmap has one.
bool PxWebPEncode(TPxBitmap& Bitmap, const TPxWebPOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason);

// An animation of encoded stills, each shown DurationMs at 0,0, disposed to the background,
// looping forever on a white background.
struct TPxWebPFrame {
  std::vector<std::uint8_t> Bytes;  // a still WebP file
  int DurationMs = 0;
};
bool PxWebPAnimate(const std::vector<TPxWebPFrame>& Frames, std::vector<std::uint8_t>& Out, std::string* Reason);
// The frames of a WebP file (one for a still), each as a still WebP file with its duration, so
// that they can join another animation without being encoded again.
bool PxWebPFramesOf(const std::uint8_t* Data, std::size_t Size, std::vector<TPxWebPFrame>& Frames, std::string* Reason);

// Metadata chunks for a WebP file, each written when not empty: EXIF (a bare TIFF structure),
// ICCP and "XMP ".
struct TPxWebPMetadata {
  std::vector<std::uint8_t> Exif, Icc;
  std::string Xmp;
  bool Empty() const { return Exif.empty() && Icc.empty() && Xmp.empty(); }
};
// Puts the chunks into File (a still or an animation), replacing chunks of the same kinds.
bool PxWebPSetMetadata(std::vector<std::uint8_t>& File, const TPxWebPMetadata& Metadata, std::string* Reason);

}  // namespace pav
