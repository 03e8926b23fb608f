/*
 * Finds, extracts and builds the XMP payload of an APP1 segment, which is an identifier, a zero
 * byte and then the text.
 */
#include "imagecore/container/xmp_packet.h"

#include <algorithm>
#include <cstring>

namespace pav {

const char kPxXMPIdentifier[29] = "http://ns.adobe.com/xap/1.0/";

// The result points into Data, just past the first zero byte, and equals the end of the data when
// that zero is the last byte.
const std::uint8_t* PxFindXMPData(const std::uint8_t* Data, std::int64_t Length) {
  if (!Data || Length < 30 || std::memcmp(Data, kPxXMPIdentifier, 24) != 0) return nullptr;
  const void* zero = std::memchr(Data, 0, static_cast<std::size_t>(Length));
  return zero ? static_cast<const std::uint8_t*>(zero) + 1 : nullptr;
}

bool PxReadXMPFromAPP1(const std::uint8_t* Data, std::int64_t Length, std::string& XMP_Info) {
  const std::uint8_t* p = PxFindXMPData(Data, Length);
  if (!p) return false;
  XMP_Info.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(Data + Length - p));
  return true;
}

bool PxBuildXMPAPP1(const std::string& XMP_Info, std::vector<std::uint8_t>& Buffer) {
  Buffer.clear();
  // A segment length is 16 bits and counts its own two bytes.
  if (XMP_Info.size() + sizeof kPxXMPIdentifier > 65533) return false;
  // Copies the terminating zero too, which the reader searches for.
  Buffer.assign(kPxXMPIdentifier, kPxXMPIdentifier + sizeof kPxXMPIdentifier);
  Buffer.insert(Buffer.end(), XMP_Info.begin(), XMP_Info.end());
  return true;
}

}  // namespace pav
