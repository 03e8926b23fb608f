#pragma once
// Portable maps of the Netpbm family: PBM (P1 plain, P4 raw), PGM (P2, P5) and PPM (P3, P6),
// with 8- and 16-bit samples. Header comments travel in PXM_Comments.
#include <string>

#include "imagecore/io/codec.h"

namespace pav {

// The next header token of the stream: a run of letters and digits (the byte after it is
// consumed), or "#" and a comment's text without its outer blanks; empty at the end.
std::string PXMReadToken(TStream& Stream);
// A portable-map header with a width and a height above 0 within the first 501 tokens.
bool PXMTryImageStream(TStream& Stream);
// P1/P4 give px1g; P2/P3/P5/P6 px24RGB, or px16g/px48RGB for 16-bit samples with
// IsNativePixelFormat. Data that ends early gives zero rows, flagged.
void PXMReadImageStream(TPxReadContext& ctx);
// P4 for px1g or 1-bit parameters, P5 for 8-bit grey parameters, P6 otherwise (maxval 65535 for
// a px48RGB image or 16-bit parameters).
void PXMWriteImageStream(TPxWriteContext& ctx);

void PxRegisterPXMCodec();

}  // namespace pav
