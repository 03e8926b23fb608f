/*
 * Swaps the image data of a PNG for an empty chunk and later puts them back, copying chunks as raw
 * byte ranges without decoding a pixel. Both directions first read the files into a table of chunk
 * offsets, which also checks their structure, and then find the IDAT run in that table. Output
 * goes through an AtomicFile committed as the last step, after every copy has succeeded. CRCs of
 * copied chunks are carried along, not verified.
 */
#include "engine/services/png_image_data.h"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/atomic_file.h"

namespace pav {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The size is the length plus 12, and type has no terminating null, so it must be compared by its
// four bytes.
struct Chunk {
  char type[4];
  std::uint64_t at = 0, size = 0;  // whole chunk: length, type, data, CRC
  std::uint32_t length = 0;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The chunks of a PNG from the signature to IEND, which must end the file; each one inside it.
bool read_chunks(std::ifstream& f, std::vector<Chunk>& out) {
  f.seekg(0, std::ios::end);
  const auto end = static_cast<std::uint64_t>(f.tellg());
  f.seekg(0);
  std::array<unsigned char, 8> sig{};
  if (!f.read(reinterpret_cast<char*>(sig.data()), 8) || sig != kSignature) return false;
  for (std::uint64_t at = 8; at < end;) {
    unsigned char h[8];
    f.seekg(static_cast<std::streamoff>(at));
    // Even a chunk without data takes 12 bytes, so a shorter rest cannot hold one.
    if (end - at < 12 || !f.read(reinterpret_cast<char*>(h), 8)) return false;
    Chunk c;
    c.length = std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
    if (c.length > 0x7FFFFFFFu) return false;
    std::memcpy(c.type, h + 4, 4);
    c.at = at;
    c.size = 12 + std::uint64_t(c.length);
    // This bound also keeps at from passing end, so end - at cannot wrap on the next round.
    if (c.size > end - at) return false;
    out.push_back(c);
    at += c.size;
    if (c.is("IEND")) return at == end;
  }
  return false;
}

// The one unbroken run of IDAT chunks: [first, last] as indices.
bool idat_run(const std::vector<Chunk>& chunks, std::size_t& first, std::size_t& last) {
  std::size_t n = 0;
  // With IDAT at indices 3, 4 and 6, last is 4 when i reaches 6, and 5 != 6 refuses the file.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (!chunks[i].is("IDAT")) continue;
    if (n == 0) first = i;
    else if (last + 1 != i) return false;
    last = i, ++n;
  }
  return n > 0;
}

// Appends bytes [at, at + size) of f to out.
bool copy_range(std::ifstream& f, std::uint64_t at, std::uint64_t size, platform::AtomicFile& out) {
  std::vector<char> buf(std::size_t(1) << 20);
  f.clear();
  f.seekg(static_cast<std::streamoff>(at));
  while (size > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf.size()));
    // AtomicFile::write gives a true value on failure, the reverse of read.
    if (!f.read(buf.data(), static_cast<std::streamsize>(k)) || out.write(buf.data(), k)) return false;
    size -= k;
  }
  return true;
}

}  // namespace

bool png_write_stand_in(const std::string& png, const std::string& stand_in) {
  std::ifstream f(png, std::ios::binary);
  std::vector<Chunk> chunks;
  std::size_t first = 0, last = 0;
  if (!f || !read_chunks(f, chunks) || !idat_run(chunks, first, last)) return false;
  platform::AtomicFile out(stand_in, 0600);
  if (!out.ok() || out.write(kSignature.data(), kSignature.size())) return false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i == first) {
      // A PNG CRC covers type and data but not the length; with no data it is taken over the four
      // letters alone and stored high byte first.
      unsigned char empty[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
      const uLong crc = crc32(0, empty + 4, 4);
      for (int k = 0; k < 4; ++k) empty[8 + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
      if (out.write(empty, sizeof empty)) return false;
    } else if (i < first || i > last) {
      if (!copy_range(f, chunks[i].at, chunks[i].size, out)) return false;
    }
  }
  return !out.commit();
}

bool png_take_back_image_data(const std::string& stand_in, const std::string& png) {
  std::ifstream s(stand_in, std::ios::binary), f(png, std::ios::binary);
  std::vector<Chunk> outer, image;
  std::size_t hole = 0, hole_end = 0, first = 0, last = 0;
  if (!s || !f || !read_chunks(s, outer) || !idat_run(outer, hole, hole_end) || hole != hole_end ||
      outer[hole].length != 0 || !read_chunks(f, image) || !idat_run(image, first, last))
    return false;
  // The result keeps the permissions the image file had.
  struct stat st {};
  const unsigned mode = ::stat(png.c_str(), &st) == 0 ? st.st_mode & 07777 : 0600;
  platform::AtomicFile out(png, mode);
  // The run is one range with its chunk headers: a first chunk at 100 and a last one at 8300 of
  // size 212 give 8412 bytes.
  const std::uint64_t run_at = image[first].at, run_size = image[last].at + image[last].size - run_at;
  const std::uint64_t after = outer[hole].at + outer[hole].size;
  const std::uint64_t tail = outer.back().at + outer.back().size - after;
  // The old png is still being read here while its replacement is written, so commit must stay
  // after the last copy.
  if (!out.ok() || !copy_range(s, 0, outer[hole].at, out) || !copy_range(f, run_at, run_size, out) ||
      !copy_range(s, after, tail, out))
    return false;
  return !out.commit();
}

}  // namespace pav
