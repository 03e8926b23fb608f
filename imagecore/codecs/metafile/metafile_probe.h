#pragma once
// Content tests of Windows metafiles (WMF, with or without the placeable header) and enhanced
// metafiles (EMF). Both leave the stream position where it was.
#include "imagecore/container/stream.h"

namespace pav {

bool EMFTryImageStream(TStream& Stream);
bool WMFTryImageStream(TStream& Stream);

}  // namespace pav
