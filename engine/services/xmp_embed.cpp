/*
 * Adds an XMP packet to a PNG or TIFF file by building the complete new file in memory and then
 * replacing the old one atomically. embed_xmp_packet picks the format by the first bytes, not by
 * the file's name. PNG is handled directly on its chunks, TIFF through the tag editor. Every
 * failure, exceptions from reading or writing included, comes back as plain false.
 */
#include "engine/services/xmp_embed.h"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "imagecore/codecs/tiff/tiff_tag_editor.h"
#include "imagecore/container/stream.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

constexpr std::uint16_t kXmpTag = 700;
// Files held whole in memory while their metadata is rewritten; larger ones keep the tool.
constexpr std::size_t kMaxFileBytes = std::size_t(512) << 20;

std::uint32_t be32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put_be32(std::string& s, std::uint32_t v) {
  for (int k = 24; k >= 0; k -= 8) s += char((v >> k) & 0xFF);
}

bool replace_with(const std::string& file, const std::string& bytes) {
  try {
    platform::write_file_atomic(file, bytes);
    return true;
  } catch (...) {
    return false;
  }
}

bool embed_png(const std::string& file, const std::string& png, const std::string& packet) {
  static const char kKeyword[] = "XML:com.adobe.xmp";
  std::size_t at = 8;
  // Twelve bytes are the least a chunk can take: length, type and CRC four each. The loop
  // condition also keeps the subtraction in the length check below from wrapping.
  while (at + 12 <= png.size()) {
    const std::uint32_t len = be32(png, at);
    if (len > png.size() - at - 12) return false;
    const std::string_view type(png.data() + at + 4, 4);
    // sizeof counts the keyword's ending zero, 18 bytes in all, so a longer keyword that merely
    // begins the same does not match.
    if (type == "iTXt" && png.compare(at + 8, sizeof kKeyword, kKeyword, sizeof kKeyword) == 0) return false;
    if (type == "IDAT") {
      // iTXt: keyword, zero, no compression (flag and method 0), empty language and translated
      // keyword, each ending in a zero, then the packet as it is.
      std::string data(kKeyword, sizeof kKeyword);
      data.append("\0\0\0\0", 4);
      data += packet;
      // PNG limits a chunk's length to 2^31 - 1. The caller's limit on the packet alone does not
      // ensure this, as 22 bytes come before the packet.
      if (data.size() > 0x7FFFFFFFu) return false;
      std::string chunk;
      put_be32(chunk, std::uint32_t(data.size()));
      chunk += "iTXt";
      chunk += data;
      // The CRC starts at the type, so the four length bytes at the front are left out.
      const std::uint32_t crc = std::uint32_t(
          ::crc32(0L, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4)));
      put_be32(chunk, crc);
      return replace_with(file, png.substr(0, at) + chunk + png.substr(at));
    }
    // An IHDR at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
    at += 12 + std::size_t(len);
  }
  return false;
}

bool embed_tiff(const std::string& file, const std::string& packet) {
  TPxTIFFHandler tiff;
  if (!tiff.ReadFile(file) || tiff.GetPagesCount() < 1 || tiff.FindTag(0, kXmpTag) >= 0) return false;
  // The cast to int cannot overflow: embed_xmp_packet refuses packets above 0x7FFFFFF0 bytes.
  tiff.SetValueRAW(0, kXmpTag, ttByte, static_cast<int>(packet.size()), packet.data());
  TMemoryStream out;
  tiff.WriteStream(out);
  const std::vector<std::uint8_t>& data = out.Data();
  return !data.empty() && replace_with(file, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

bool embed_xmp_packet(const std::string& file, const std::string& packet) {
  if (packet.empty() || packet.size() > 0x7FFFFFF0u) return false;
  std::string bytes;
  try {
    bytes = platform::read_file_bytes(file);
  } catch (...) {
    return false;
  }
  if (bytes.size() < 8 || bytes.size() > kMaxFileBytes) return false;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return embed_png(file, bytes, packet);
  // The explicit length 4 takes in the zero byte of each mark. BigTIFF, which has 43 in place of
  // 42 ('*'), matches neither and gives false.
  if (bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0) {
    bytes.clear();
    return embed_tiff(file, packet);
  }
  return false;
}

}  // namespace pav
