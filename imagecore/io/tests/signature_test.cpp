/*
 * Checks that a signature matches only if its whole span lies inside the byte count given, and
 * that reading a file's head returns no more than the file holds. The head that PxReadFileHead
 * fills can go straight to PxHasSignature.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagecore/io/detect.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Signature, MatchesOnlyWhollyWithinTheBytesGiven) {
  using namespace std::string_literals;
  struct Case {
    // A std::string with the s suffix keeps embedded zeros; a plain literal would end "II*\0"
    // after three characters.
    std::string head;
    std::size_t count;  // bytes the caller vouches for
    TPxSignature sig;
    bool hit;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n rest"s, 13, PxSig::PNG, true},
      {"\x89PNG\r\n\x1A"s, 7, PxSig::PNG, false},           // one byte short
      {"\x89PNG\r\n\x1A\n"s, 7, PxSig::PNG, false},         // there, but past the count
      {"II*\0"s, 4, PxSig::TIFFLittle, true},               // the zero is part of it
      {"II*"s, 3, PxSig::TIFFLittle, false},
      {"RIFF\0\0\0\0WEBP"s, 12, PxSig::WebP, true},        // at an offset
      {"RIFF\0\0\0\0WEB"s, 11, PxSig::WebP, false},
      {"RIFF"s, 4, TPxSignature{100, "x"}, false},          // offset past the end
      {""s, 0, PxSig::BMP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const auto b = bytes(c.head);
    // The count is passed apart from the buffer: the third case has all 8 bytes in memory but
    // vouches for 7, so it must miss.
    EXPECT_EQ(PxHasSignature(b.data(), c.count, c.sig), c.hit);
  }
  EXPECT_FALSE(PxHasSignature(nullptr, 10, PxSig::BMP));
}

TEST(Signature, FileHeadIsWhatTheFileHolds) {
  const std::filesystem::path dir = test::unique_temp_dir("pav_signature");
  const std::filesystem::path f = dir / "short.bin";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the read.
  std::ofstream(f, std::ios::binary) << "BM12";
  std::vector<std::uint8_t> head;
  ASSERT_TRUE(PxReadFileHead(f.string(), 256, head));
  EXPECT_EQ(head, bytes("BM12"));
  EXPECT_TRUE(PxHasSignature(head, PxSig::BMP));
  EXPECT_FALSE(PxReadFileHead((dir / "missing.bin").string(), 16, head));
  // A failed read clears the "BM12" left from the call before.
  EXPECT_TRUE(head.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pav
