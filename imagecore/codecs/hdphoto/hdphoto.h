#pragma once
// HD Photo (JPEG XR) through jxrlib: a reader of one frame and a writer of one frame, with the
// pixel formats of the HD Photo row. The library stays inside hdphoto.cpp. Decoding runs in a
// process of its own, the program kHDPDecoderProgram beside ours (platform/isolated_process.h).
#include <string>

#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"

namespace pav {

// Encoder options of one frame. Quality and Lossless come from the parameter record
// (HDP_ImageQuality, HDP_Lossless); the others keep their defaults unless a caller sets them.
struct TPxHDPWriteOptions {
  double DpiX = 300, DpiY = 300;
  double ImageQuality = -1;  // 0..1, quantisers as JxrEncApp -q; 1 is lossless; below 0: 0.9
  bool Lossless = false;
  bool UseCodecOptions = false;  // then Quality, Overlap and Subsampling apply
  int Quality = 1;               // quantiser 1 (lossless) .. 255
  int Overlap = 1;               // 0 none, 1 one level, 2 two levels
  int Subsampling = 3;           // 0 grey only, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int HorizontalTileSlices = 0, VerticalTileSlices = 0;
  bool FrequencyOrder = true;
};

// Reads frame ctx.Params.ImageIndex() of the HD Photo stream at ctx.Stream's position into
// ctx.Bitmap (also with ctx.Preview: the frame is decoded either way) and fills ctx.Params.
// IsNativePixelFormat keeps 1-bit, 8/16-bit grey, 48-bit RGB and CMYK; otherwise everything but
// 1-bit becomes px24RGB. A failure goes through ctx.Fail with its reason.
void HDPReadImage(TPxReadContext& ctx);
// Writes ctx.Bitmap as one frame with the record's HDP_ImageQuality, HDP_Lossless and resolution.
void HDPWriteImage(TPxWriteContext& ctx);
// The same with encoder options of the caller's own. Pixel formats the encoder does not take are
// converted first (palette, float grey, Lab and 32-bit RGBA become px24RGB). A failure goes
// through ctx.Fail with its reason; the EXIF block comes from ctx.Params.
void HDPWriteFrame(TPxWriteContext& ctx, const TPxHDPWriteOptions& Options);
// Frames of the stream; 0 when it is not HD Photo.
int HDPImageCountOfStream(TStream& Stream);
int HDPImageCountOfFile(const std::string& FileName);
// The content test, HDPTryImageStream, lives with the TIFF directory access (io/tiff_structure.h).

void PxRegisterHDPCodec();

// The decoder's program and its main: `pavhdpdecode FRAME` with the file's bytes on its standard
// input; sends the frame's header, then its rows, on the reply pipe.
inline constexpr const char* kHDPDecoderProgram = "pavhdpdecode";
int HDPDecoderMain(int argc, char** argv);

}  // namespace pav
