// TIFF writer (placeholder until it lands).
#include "imagecore/codecs/tiff/tiff.h"
namespace pav {
int TIFFWriteImageStream(TStream&, bool, TPxBitmap*, TPxIOParams&, TProgressRec& Progress, std::string* Error) {
  if (Error) *Error = "TIFF writing is not available";
  Progress.Abort();
  return 0;
}
}  // namespace pav
