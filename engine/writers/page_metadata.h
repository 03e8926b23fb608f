#pragma once
// The job's metadata rules on a page's parameter record just before it is written, for every
// writer of the image core and the library writers alike: the source's tags kept or dropped,
// orientation upright, the job's own title, author, copyright ... in their place. The tags travel
// in the record from the read to the writer; no outside tool copies them afterwards.
#include <cstdint>
#include <string>
#include <vector>

namespace pav {

class TMainSettings;
class TPxIOParams;

// `copy_rules`: the output is of a format whose tags the source's reader did not model before
// (PNG, JPEG XL, AVIF): the copy also takes the original date as the creation date and, for an
// sRGB output profile, leaves the source's colour-space tag out.
void apply_job_metadata(TPxIOParams& p, const TMainSettings& s, bool copy_rules);

// A page's metadata as the library writers take it: EXIF as a bare TIFF structure, the ICC
// profile when it still describes the pixels, the XMP packet.
struct TPageMetadata {
  std::vector<std::uint8_t> exif, icc;
  std::string xmp;
};
TPageMetadata page_metadata(TPxIOParams& p);

}  // namespace pav
