#include "imagecore/codecs/tiff/tiff.h"
namespace pav {
int TIFFDeletePages(TStream&, const std::vector<int>&) { return 0; }
int TIFFDeleteImage(TStream& Stream, int Index) { return TIFFDeletePages(Stream, {Index}); }
}  // namespace pav
