#pragma once
// ICO and CUR codec: Windows icon and cursor files (and bare icon and cursor resources) with
// device-independent bitmaps of 1, 4, 8, 24 and 32 bits and their AND masks, or PNG entries in
// icons. Writes icons with one entry per requested size and bit depth.
#include <vector>

#include "imagecore/io/codec.h"
#include "imagecore/io/io_params.h"

namespace pav {

// A directory header (reserved 0, type 1 or 2, count above 0) whose entries have a reserved byte
// 0, a byte count above 0 and an offset beyond the directory. Both accept icons and cursors.
bool ICOTryImageStream(TStream& Stream);
bool CURTryImageStream(TStream& Stream);
// The count of the directory header at the stream's position; the position is restored.
int ICOImageCount(TStream& Stream);

// Read entry ICO_ImageIndex (CUR_ImageIndex) into ctx.Bitmap; the transparency comes back in
// ctx.Mask (an icon's only when it is not fully opaque). An index outside the directory fails.
void ICOReadImageStream(TPxReadContext& ctx);
void CURReadImageStream(TPxReadContext& ctx);

// One entry per element of Sizes, with the bit count of BitCounts at the same index (0: from
// SamplesPerPixel and BitsPerSample; 1, 4, 8, 32; others 24).
void ICOWriteImageStream(TPxWriteContext& ctx, const std::vector<TPxIconSize>& Sizes, const std::vector<int>& BitCounts);
// The same with the first entries of ICO_Sizes whose width is above 0 and their ICO_BitCount.
void ICOWriteImageStream(TPxWriteContext& ctx);

void PxRegisterICOFormat();
void PxRegisterCURFormat();

}  // namespace pav
