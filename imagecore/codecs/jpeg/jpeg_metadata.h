#pragma once
// Metadata segments of JPEG files as the parameter record holds them: reading EXIF out of the
// marker list after a decode, putting EXIF, XMP and IPTC into it before an encode, and merging a
// new IPTC dataset block into an existing Photoshop (APP13) segment.
#include <cstdint>
#include <vector>

namespace pav {

class TPxIOParams;

// After a JPEG read filled Params.JPEG_MarkerList: the EXIF fields from the first APP1 that holds
// an EXIF block. A DPI of exactly 1 x 1 (no JFIF density) becomes the EXIF resolution (per inch;
// per centimetre times 2.54). Returns true when an EXIF block was read.
bool JPEGReadEXIFMarkers(TPxIOParams& Params);

// Before a JPEG write: the resolution resource of the first APP13, the IPTC list (when changed),
// the EXIF block (when Params has EXIF data) and the XMP packet go into Params.JPEG_MarkerList.
void JPEGPrepareMarkers(TPxIOParams& Params);

// The APP13 payload that results from putting the IPTC resource of NewIPTC (a payload of
// TPxIPTCInfoList::SaveToStandardBuffer(true), or empty to remove IPTC) into the Photoshop
// payload Old: every other image resource of Old (resolution, clipping paths ...) is kept, in its
// place. Empty when nothing remains. A damaged Old keeps the resources read before the damage.
std::vector<std::uint8_t> PxMergeAPP13IPTC(const std::uint8_t* Old, std::int64_t OldSize,
                                           const std::vector<std::uint8_t>& NewIPTC);

}  // namespace pav
