#pragma once
// The XMP packet of a JPEG APP1 segment: found, read and built.
#include <cstdint>
#include <string>
#include <vector>

namespace pav {

// The XMP namespace with its zero: the 29 bytes that open an XMP APP1 segment.
extern const char kPxXMPIdentifier[29];
// The packet after the identifier's zero, or null.
const std::uint8_t* PxFindXMPData(const std::uint8_t* Data, std::int64_t Length);
bool PxReadXMPFromAPP1(const std::uint8_t* Data, std::int64_t Length, std::string& XMP_Info);
// The APP1 payload: identifier + packet. False (Buffer empty) when it does not fit one segment
// (65533 payload bytes).
bool PxBuildXMPAPP1(const std::string& XMP_Info, std::vector<std::uint8_t>& Buffer);

}  // namespace pav
