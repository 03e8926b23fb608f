#pragma once
// Byte encoders of the PostScript and PDF page writers (ASCII85 and PackBits), and the PackBits
// decoder of the formats that store rows that way.
#include <cstddef>
#include <cstdint>

namespace pav {

// ASCII85 with "z" for zero groups, CR LF once a line passes 74 characters (Chars counts the
// line across calls), "~>" CR LF at the end. Dest needs Count * 5 / 4 + Count / 30 + 12 bytes.
std::int32_t PxEncodeASCII85(const std::uint8_t*& Source, std::int32_t Count, std::uint8_t*& Dest,
                             std::int32_t& Chars);
// RunLengthDecode-style PackBits ending with 128. Literals stop before a pair of equal bytes, so
// short literals cost a header each: Dest needs Count * 3 / 2 + 2 bytes.
std::int32_t PxEncodePackBits(const std::uint8_t* Source, std::int32_t Count, std::uint8_t* Dest);
// PackBits: n 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n times, -128 is
// nothing. Reads no more than Count bytes and writes no more than DestLen (the rest of the
// output is dropped; output the data does not reach stays 0). The bytes written.
std::size_t PxDecodePackBits(const std::uint8_t* Source, std::size_t Count, std::uint8_t* Dest, std::size_t DestLen);

}  // namespace pav
