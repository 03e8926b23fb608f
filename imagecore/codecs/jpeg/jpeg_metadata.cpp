/*
 * Moves metadata between the parameter record and its list of JPEG markers. After a read, the EXIF
 * fields and, where the file gave no real density, the DPI are taken from the list. Before a
 * write, the list is edited in place: first the resolution resource, then IPTC, EXIF and XMP.
 * Photoshop payloads are cut into whole resources, so a merge can swap the IPTC one and copy the
 * others byte for byte.
 */
#include "imagecore/codecs/jpeg/jpeg_metadata.h"

#include <cmath>
#include <cstring>
#include <string>

#include "imagecore/container/numbers.h"
#include "imagecore/container/xmp_packet.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {

using namespace tiffbytes;

namespace {

const char kPhotoshop[] = "Photoshop 3.0";  // with its zero byte: 14 bytes

struct Resource {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> bytes;  // the whole resource as stored (with padding)
};

// The 8BIM resources of a Photoshop payload; stops quietly at the first damaged one.
std::vector<Resource> ParseResources(const std::uint8_t* d, std::int64_t n) {
  std::vector<Resource> out;
  if (!d || n < 14 || std::memcmp(d, kPhotoshop, 14) != 0) return out;
  const Span s{d, static_cast<std::uint64_t>(n)};
  std::uint64_t p = 14;
  while (s.Has(p, 7) && std::memcmp(d + p, "8BIM", 4) == 0) {
    const std::uint64_t start = p;
    Resource r;
    r.id = Get16(d + p + 4, true);
    // The name is a length byte plus text, padded to an even total. An empty name gives 0 + 1 = 1,
    // rounded up to 2, so the size field then stands 8 bytes after the start of the resource.
    std::uint64_t nameLen = d[p + 6] + 1u;
    nameLen += nameLen & 1;
    p += 6 + nameLen;
    if (!s.Has(p, 4)) break;
    std::uint64_t size = Get32(d + p, true);
    p += 4;
    size += size & 1;
    if (!s.Has(p, size)) {
      // An odd last resource may lack its pad byte.
      if (s.Has(p, size - 1) && p + size - 1 == s.Size) size -= 1;
      else break;
    }
    p += size;
    r.bytes.assign(d + start, d + p);
    out.push_back(std::move(r));
  }
  return out;
}

void UpdateAPP13Resolution(TPxIOParams& P) {
  const int idx = P.JPEG_MarkerList.IndexOf(0xED);
  if (idx < 0) return;
  // The edit is made on a copy, which goes back into the list only once the whole resource is
  // known to fit; each early return leaves the marker as it was.
  std::vector<std::uint8_t> d(P.JPEG_MarkerList.MarkerData(idx),
                              P.JPEG_MarkerList.MarkerData(idx) + P.JPEG_MarkerList.MarkerLength(idx));
  const std::uint8_t sig[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  const Span s{d.data(), d.size()};
  for (std::uint64_t i = 0; s.Has(i, 6); ++i) {
    if (std::memcmp(d.data() + i, sig, 6) != 0) continue;
    std::uint64_t p = i + 6;
    if (!s.Has(p, 2)) return;
    p += 2 + Get16(d.data() + p, true);
    if (!s.Has(p, 4)) return;
    const std::uint32_t size = Get32(d.data() + p, true);
    p += 4;
    if (size < 16 || !s.Has(p, 16)) return;
    std::uint8_t* r = d.data() + p;
    // Resolutions are 16.16 fixed point, high byte first: 300 DPI is stored as 01 2C 00 00.
    Set32(r, static_cast<std::uint32_t>(P.DpiX()) * 65536u, true);
    Set16(r + 4, 1, true), Set16(r + 6, 1, true);
    Set32(r + 8, static_cast<std::uint32_t>(P.DpiY()) * 65536u, true);
    Set16(r + 12, 1, true), Set16(r + 14, 1, true);
    P.JPEG_MarkerList.SetMarker(idx, 0xED, d.data(), static_cast<std::int64_t>(d.size()));
    return;
  }
}

int FirstExifAPP1(const TPxMarkerList& L) {
  // APP1 segments carry XMP as well as EXIF, so the marker type alone does not decide.
  for (int i = 0; i < L.Count(); ++i)
    if (L.MarkerType(i) == 0xE1 && IsEXIFBuffer(L.MarkerData(i), L.MarkerLength(i))) return i;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> PxMergeAPP13IPTC(const std::uint8_t* Old, std::int64_t OldSize,
                                           const std::vector<std::uint8_t>& NewIPTC) {
  const auto fresh = ParseResources(NewIPTC.data(), static_cast<std::int64_t>(NewIPTC.size()));
  const auto old = ParseResources(Old, OldSize);
  std::vector<std::uint8_t> out(kPhotoshop, kPhotoshop + 14);
  bool placed = false;
  // With no fresh resources this adds nothing but still sets placed, which is how an empty NewIPTC
  // removes the old IPTC.
  auto putNew = [&]() {
    for (const auto& r : fresh) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    placed = true;
  };
  bool any = false;
  for (const auto& r : old) {
    // The first old IPTC resource gives its place to the new ones; further ones are dropped, so
    // none survives beside the new data.
    if (r.id == 0x0404) {
      if (!placed) putNew();
      continue;
    }
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    any = true;
  }
  if (!placed) putNew();
  // A bare 14-byte header is not worth a segment; the empty result makes JPEGPrepareMarkers delete
  // the marker.
  if (!any && fresh.empty()) return {};
  return out;
}

bool JPEGReadEXIFMarkers(TPxIOParams& P) {
  // Kept from before the EXIF load, because the else branch puts these values back whatever the
  // load did to the DPI.
  const int dx = P.DpiX(), dy = P.DpiY();
  bool read = false;
  for (int i = 0; i < P.JPEG_MarkerList.Count() && !read; ++i)
    if (P.JPEG_MarkerList.MarkerType(i) == 0xE1)
      read = EXIFLoadFromBuffer(P.JPEG_MarkerList.MarkerData(i), P.JPEG_MarkerList.MarkerLength(i), P);
  if (read && dx == 1 && dy == 1) {
    // Unit 3 is per centimetre: 118 gives 118 * 2.54 = 299.72, cut to 299.
    const double f = P.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    const double xr = P.EXIF_XResolution(), yr = P.EXIF_YResolution();
    P.SetDpiX(PxFileDpi(std::trunc(xr * f), dx));
    P.SetDpiY(PxFileDpi(std::trunc(yr * f), dy));
  } else {
    P.SetDpiX(dx), P.SetDpiY(dy);
  }
  return read;
}

void JPEGPrepareMarkers(TPxIOParams& P) {
  TPxMarkerList& L = P.JPEG_MarkerList;
  UpdateAPP13Resolution(P);
  // An unchanged list is also written when there are no markers at all, since then no old APP13
  // can carry it.
  if (P.IPTC_Info.UserChanged() || (P.IPTC_Info.Count() > 0 && L.Count() == 0)) {
    const auto fresh = P.IPTC_Info.SaveToStandardBuffer(true);
    const int idx = L.IndexOf(0xED);
    const auto merged = idx >= 0 ? PxMergeAPP13IPTC(L.MarkerData(idx), L.MarkerLength(idx), fresh) : fresh;
    if (merged.empty()) {
      if (idx >= 0) L.DeleteMarker(idx);
    } else if (idx >= 0) {
      L.SetMarker(idx, 0xED, merged.data(), static_cast<std::int64_t>(merged.size()));
    } else {
      L.AddMarker(0xED, merged.data(), static_cast<std::int64_t>(merged.size()));
    }
  }
  if (P.EXIF_HasEXIFData) {
    const auto block = EXIFSaveToBuffer(P, true);
    if (const int i = FirstExifAPP1(L); i >= 0) L.DeleteMarker(i);
    // A block over one segment's size is left out whole (the old one is gone with it).
    L.AddMarker(0xE1, block.data(), static_cast<std::int64_t>(block.size()));
  }
  // The old XMP packet goes even when XMP_Info is empty, so clearing the field removes it from the
  // file. The loop ends after one deletion, as the indexes behind it have shifted.
  for (int i = 0; i < L.Count(); ++i)
    if (L.MarkerType(i) == 0xE1 && PxFindXMPData(L.MarkerData(i), L.MarkerLength(i))) {
      L.DeleteMarker(i);
      break;
    }
  std::vector<std::uint8_t> xmp;
  if (!P.XMP_Info.empty() && PxBuildXMPAPP1(P.XMP_Info, xmp))
    L.AddMarker(0xE1, xmp.data(), static_cast<std::int64_t>(xmp.size()));
}

}  // namespace pav
