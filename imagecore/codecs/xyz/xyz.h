#pragma once
// XYZ picture: "XYZ1", width and height (32-bit little endian), then RGB rows top to bottom.
#include "imagecore/io/codec.h"

namespace pav {

inline constexpr TPxIOFileFormatId iofXYZ = kPxFormatIdCount + 1;

void XYZReadImageStream(TPxReadContext& ctx);
void XYZWriteImageStream(TPxWriteContext& ctx);
bool XYZTryImageStream(TStream& Stream);
void PxRegisterXYZFormat();

}  // namespace pav
