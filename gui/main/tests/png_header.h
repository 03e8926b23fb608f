#pragma once
// A PNG that is all header: an IHDR claiming any size over a few bytes of pixel data, for
// the cases where a file's header promises more than any reader should allocate.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace pav::gui::test {

inline void write_png_header(const std::filesystem::path& p, std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const std::string body = std::string(type, 4) + data;
    out += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    out += {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  };
  std::string ihdr = {char(width >> 24), char(width >> 16), char(width >> 8), char(width),
                      char(height >> 24), char(height >> 16), char(height >> 8), char(height),
                      8, 2, 0, 0, 0};
  chunk("IHDR", ihdr);
  // A few compressed bytes: a reader stops at the first data chunk when it only wants the size.
  const std::string row(16, '\0');
  std::string z(64, '\0');
  uLongf zn = z.size();
  compress(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(row.data()), row.size());
  chunk("IDAT", z.substr(0, zn));
  chunk("IEND", "");
  std::ofstream(p, std::ios::binary) << out;
}

}  // namespace pav::gui::test
