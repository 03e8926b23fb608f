#include "platform/file_masks.h"

#include <gtest/gtest.h>

namespace pav::platform {
namespace {

TEST(Masks, MatchTable) {
  struct C {
    const char* file;
    const char* list;
    bool match;
  };
  const C cases[] = {
      {"/w/IMG_12.PNG", "*.jpg,/^img_\\d+\\.png$/i", true},
      {"/w/a.gif", "*.jpg,/^img_\\d+\\.png$/i", false},
      {"/w/a.b", "a.b", true},
      {"/w/axb", "a.b", true},  // no wildcard match, but a regular expression one
      {"/w/Photo.JPG", " *.jpg ", true},
      {"/w/b1.png", "[!a]?.png", true},
      {"/w/a1.gif", "[!a]?.png", false},
      {"/w/a.png", "/(/", false},
      {"/w/a.png", ",,", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_match(c.file, c.list), c.match) << c.file << " " << c.list;
  // A broken expression does not stop the entries after it.
  EXPECT_TRUE(mask_match("/w/y.png", "/(/, *.png"));
  EXPECT_FALSE(mask_match("/w/y.png", "   "));
}

TEST(Masks, SplitList) {
  EXPECT_EQ(split_mask_list(" *.pdf ,, /^a,b/ "), (std::vector<std::string>{"*.pdf", "/^a", "b/"}));
  EXPECT_TRUE(split_mask_list(" , ").empty());
}

}  // namespace
}  // namespace pav::platform
