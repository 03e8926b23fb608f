// The Flash picture reader on files built here: the lossless pixel layouts, and damaged or
// hostile files that must end in a clear reason or a skipped definition, never a crash.
#include "engine/readers/swf_pictures.h"

#include <gtest/gtest.h>

#include "engine/readers/tests/swf_fixture.h"

namespace {

using pav::test::Bytes;
using pav::test::SwfTag;

// Builds the body of a lossless bitmap tag, for codes 20 and 36 alike. The size of
// table_and_pixels is not checked against w and h, so the damaged cases below can state a size
// their data does not fill. The character id is 1 in each body.
Bytes lossless_tag_body(int format, int w, int h, const Bytes& table_and_pixels, int colours = 0) {
  Bytes rest = {std::uint8_t(format)};
  pav::test::put16(rest, unsigned(w));
  pav::test::put16(rest, unsigned(h));
  // The table size is stored less one: 2 colours become 1. Format 3 therefore needs colours of at
  // least 1, as the default 0 would wrap to 255.
  if (format == 3) rest.push_back(std::uint8_t(colours - 1));
  const Bytes packed = pav::test::zlib_pack(table_and_pixels);
  rest.insert(rest.end(), packed.begin(), packed.end());
  return pav::test::with_id(1, rest);
}

TEST(SwfPictures, LosslessLayoutsDecodeOntoWhite) {
  // Colour-mapped, rows padded to 4 bytes: 3 pixels + 1 pad byte a row, an index past the table.
  const Bytes mapped = {255, 0, 0, 0, 0, 255, /* rows */ 0, 1, 7, 9, 1, 0, 0, 9};
  // 15-bit, big-endian 0RRRRRGGGGGBBBBB, rows padded: pure green and white.
  const Bytes pix15 = {0x03, 0xE0, 0x7F, 0xFF};
  // With alpha: a half-transparent red stored premultiplied (128, 0, 0 at alpha 128), and a
  // transparent table entry.
  const Bytes mapped_alpha = {128, 0, 0, 128, 0, 0, 0, 0, /* row */ 0, 1, 0, 0};
  // All three definitions share id 1 and must still come out as three pictures, in file order.
  const Bytes file = pav::test::swf_file({{20, lossless_tag_body(3, 3, 2, mapped, 2)},
                                          {20, lossless_tag_body(4, 2, 1, pix15)},
                                          {36, lossless_tag_body(3, 2, 1, mapped_alpha, 2)}},
                                         true);
  pav::TSwfPictures swf;
  std::string why;
  ASSERT_TRUE(pav::read_swf_pictures(file, swf, why)) << why;
  ASSERT_EQ(swf.pictures.size(), 3u) << swf.skipped_reason;
  // Row one is indices 0, 1, 7: red, blue, and black for the index past the two-entry table. The 9
  // is padding and must not become a pixel. Row two is 1, 0, 0.
  EXPECT_EQ(swf.pictures[0].rgb, (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0}));
  EXPECT_EQ(swf.pictures[1].rgb, (Bytes{0, 255, 0, 255, 255, 255}));
  // Premultiplied colour over white adds 255 - alpha to each channel: 128 + 127 = 255 and 0 + 127
  // = 127. The fully transparent entry gives 0 + 255, plain white.
  EXPECT_EQ(swf.pictures[2].rgb, (Bytes{255, 127, 127, 255, 255, 255}));
}

TEST(SwfPictures, DamagedFilesEndClearly) {
  Bytes cut_long = pav::test::swf_file({pav::test::lossless_rgb(1, 4, 4, Bytes(48, 9))}, false);
  // The end tag takes 2 of these 10 bytes; the other 8 come off the bitmap's body, whose tag still
  // states the full length.
  cut_long.resize(cut_long.size() - 10);
  Bytes huge_length = pav::test::swf_file({}, true);
  // Bytes 4 to 7 hold the file length, here 0xFFFFFFFF.
  huge_length[4] = huge_length[5] = huge_length[6] = huge_length[7] = 0xFF;
  // 100 x 100 pixels of 4 bytes need 40000 bytes; the stream unpacks to 40.
  Bytes short_pixels = pav::test::swf_file({{20, lossless_tag_body(5, 100, 100, Bytes(40, 1))}}, false);
  Bytes giant = pav::test::swf_file({{20, lossless_tag_body(5, 65535, 65535, Bytes(16, 1))}}, false);
  // The alpha offset reads 0x0000FFFF, 65535, little-endian, with only 3 bytes after it.
  Bytes alpha_past = pav::test::swf_file({{35, pav::test::with_id(1, {0xFF, 0xFF, 0, 0, 0xFF, 0xD8, 0xFF})}}, false);
  Bytes unknown = pav::test::swf_file({{20, lossless_tag_body(7, 2, 2, Bytes(16, 1))}}, false);
  std::vector<SwfTag> many(20000, SwfTag{21, pav::test::with_id(1, {0x89, 'P', 'N', 'G'})});
  Bytes too_many = pav::test::swf_file(many, true);
  Bytes cws_cut = pav::test::swf_file({pav::test::lossless_rgb(1, 64, 64, Bytes(64 * 64 * 3, 200))}, true);
  // Leaves the 8-byte file header and the 2-byte zlib header, with no packed data.
  cws_cut.resize(10);
  struct {
    const char* name;
    Bytes file;
    bool read;
    std::size_t pictures;
    const char* reason;  // the call's reason, else the first skipped definition's
  } cases[] = {
      {"no Flash file", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false, 0, "the file is no Flash file"},
      {"LZMA", Bytes{'Z', 'W', 'S', 13, 20, 0, 0, 0, 0, 0}, false, 0, "LZMA-compressed Flash files are not read here"},
      {"length beyond the cap", huge_length, false, 0, "the Flash file states a length beyond 256 MB"},
      {"header only", Bytes{'F', 'W', 'S', 8, 9, 0, 0, 0, 0xF8}, false, 0, "the Flash file's header is cut short"},
      {"cut compressed stream", cws_cut, false, 0, "the compressed Flash file is damaged"},
      {"definition past the end", cut_long, true, 0, "a definition runs past the end of the file"},
      {"pixels shorter than stated", short_pixels, true, 0, "a lossless bitmap's pixels are damaged"},
      {"bitmap over 1 GB", giant, true, 0, "a lossless bitmap is larger than 1 GB"},
      {"alpha past the end", alpha_past, true, 0, "a JPEG definition's alpha lies past its end"},
      {"unknown layout", unknown, true, 0, "a lossless bitmap has the unknown format 7"},
      {"20000 definitions", too_many, true, 10000, "more than 10000 pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pav::TSwfPictures swf;
    std::string why;
    // A skipped definition does not fail the call: it returns true with fewer pictures.
    EXPECT_EQ(pav::read_swf_pictures(c.file, swf, why), c.read);
    EXPECT_EQ(swf.pictures.size(), c.pictures);
    EXPECT_EQ(c.read ? swf.skipped_reason : why, c.reason);
  }
}

}  // namespace
