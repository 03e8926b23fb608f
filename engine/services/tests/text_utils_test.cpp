/*
 * Checks the number, padding, path, byte, Base64 and polygon helpers against literal inputs and
 * their expected results. One table of number texts is run twice, first in the locale the process
 * already has and then under a German one, which the second test may have to compile into a
 * temporary folder. The locale and LOCPATH belong to the whole process, so that test puts the old
 * locale back once the table has run. The Base64 tests go from fixed vectors to round trips and
 * then to files on disk.
 */
#include "engine/services/text_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/services/base64.h"
#include "engine/services/gerber_geometry.h"

namespace pav {
namespace {

void expect_numbers() {
  struct Case {
    const char* text;
    float value;
    bool ok;
  };
  // A single separator of either kind is the decimal point, but both in one text, as in "1,234.5",
  // are refused rather than read as grouped thousands. 1e99 is beyond the range of float and fails
  // like text that is no number; each failure yields 0.
  const Case cases[] = {
      {"1.5", 1.5f, true},   {"1,5", 1.5f, true},   {"-2,25", -2.25f, true}, {" 3.75 ", 3.75f, true},
      {"+4", 4.0f, true},    {"1e3", 1000.0f, true}, {"1,234.5", 0.0f, false}, {"abc", 0.0f, false},
      {"", 0.0f, false},     {"1.2.3", 0.0f, false}, {"inf", 0.0f, false},     {"nan", 0.0f, false},
      {"1e99", 0.0f, false}, {"12", 12.0f, true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so a function that never sets it fails the
    // check.
    bool ok = !c.ok;
    EXPECT_FLOAT_EQ(str_to_float_ok(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_FLOAT_EQ(str_to_float_any(c.text), c.value) << c.text;
  }
}

TEST(NumberText, BothSeparatorsInTheCLocale) { expect_numbers(); }

// The locale's decimal comma must not change what a number text means.
TEST(NumberText, BothSeparatorsUnderADecimalCommaLocale) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  bool have = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  std::string locpath;
  if (!have && std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
    // Build the locale privately when the system has its source but not the compiled form.
    char tmpl[] = "/tmp/pav_locale_XXXXXX";
    if (mkdtemp(tmpl)) {
      locpath = tmpl;
      const std::string cmd = "localedef -i de_DE -f UTF-8 " + locpath + "/de_DE.UTF-8 >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) {
        // The C library looks for compiled locales under LOCPATH, so this has to be set before the
        // second attempt.
        setenv("LOCPATH", locpath.c_str(), 1);
        have = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
      }
    }
  }
  if (!have) {
    // GTEST_SKIP returns from the test, so the folder has to be removed before it.
    if (!locpath.empty()) std::filesystem::remove_all(locpath);
    GTEST_SKIP() << "no locale with a decimal comma available";
  }
  // Proves that the comma is in force; otherwise the table could pass without testing the locale
  // at all.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  expect_numbers();
  std::setlocale(LC_ALL, old.c_str());
  unsetenv("LOCPATH");
  if (!locpath.empty()) std::filesystem::remove_all(locpath);
}

TEST(TextUtils, ZeroPadKeepsTheSignInFront) {
  EXPECT_EQ(zero_pad(7, 3), "007");
  EXPECT_EQ(zero_pad(1234, 3), "1234");
  // The width counts the sign: -5 in three places gets one zero, not two.
  EXPECT_EQ(zero_pad(-5, 3), "-05");
  EXPECT_EQ(zero_pad(-5, 1), "-5");
  EXPECT_EQ(zero_pad(-123, 3), "-123");
  EXPECT_EQ(zero_pad(0, 4), "0000");
  EXPECT_EQ(zero_pad(5, 0), "5");
  // The smallest 64-bit value has no positive counterpart, so padding must not simply negate it.
  // With its sign it takes 20 characters, and width 21 adds one zero.
  EXPECT_EQ(zero_pad(-9223372036854775807LL - 1, 21), "-09223372036854775808");
}

TEST(TextUtils, CountScaleAndPaths) {
  // Matches do not overlap: "aaaa" holds two, at 0 and 2, and the last "a" of "aaa" is left over.
  EXPECT_EQ(count_substring("aa", "aaaa"), 2);
  EXPECT_EQ(count_substring("aa", "aaa"), 1);
  EXPECT_EQ(count_substring("", "aaa"), 0);
  EXPECT_EQ(count_substring("a", ""), 0);
  EXPECT_EQ(scale_size_text("100,50", 1.5f), "150,75");
  // 50.5 goes down to 50 and 25.5 goes up to 26.
  EXPECT_EQ(scale_size_text("101,51", 0.5f), "50,26");  // halves to the even neighbour
  // Text that is not two whole numbers around a comma comes back unchanged, and so does a pair
  // whose scaled value would not fit in 64 bits.
  EXPECT_EQ(scale_size_text("100x50", 2.0f), "100x50");
  EXPECT_EQ(scale_size_text("1.5,2", 2.0f), "1.5,2");
  EXPECT_EQ(scale_size_text("9000000000000000000,1", 4.0f), "9000000000000000000,1");
  EXPECT_EQ(include_backslash("/tmp/a"), "/tmp/a/");
  EXPECT_EQ(include_backslash("/tmp/a/"), "/tmp/a/");
  // An empty path stays empty; a slash added here would turn it into the root folder.
  EXPECT_EQ(include_backslash(""), "");
  EXPECT_GE(processor_count(), 1);
}

TEST(TextUtils, ExtensionOfTheLastPathElementOnly) {
  struct Case {
    const char* path;
    const char* ext;
    const char* key;
  };
  // The extension keeps its dot and is lower-cased, while the key drops the dot and stands between
  // semicolons. A lone final dot is therefore "." as an extension but ";;" as a key.
  const Case cases[] = {
      {"/a/b.JPG", ".jpg", ";jpg;"},    {"/a.dir/file", "", ";;"},     {"/a/file.", ".", ";;"},
      {"/a/x.tar.GZ", ".gz", ";gz;"},   {"name.Tiff", ".tiff", ";tiff;"}, {"", "", ";;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(own_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(extension_key(c.path), c.key) << c.path;
  }
  EXPECT_TRUE(key_in_list(";png;", ";jpg;png;"));
  // "pn" begins "png", but the closing semicolon keeps part of an entry from matching.
  EXPECT_FALSE(key_in_list(";pn;", ";jpg;png;"));
}

TEST(TextUtils, BytesToInt64IsLittleEndianAndBounded) {
  const std::uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
  EXPECT_EQ(bytes_to_int64(b, 0), 0u);
  EXPECT_EQ(bytes_to_int64(b, 2), 0x0201u);
  EXPECT_EQ(bytes_to_int64(b, 8), 0x0807060504030201u);
  EXPECT_EQ(bytes_to_int64(b, 12), 0x0807060504030201u);  // never more than 8 bytes
  EXPECT_EQ(bytes_to_int64(std::span(b, 3), 8), 0x030201u);  // never past the buffer
  EXPECT_EQ(bytes_to_int64(b, -1), 0u);
}

TEST(Base64, KnownVectors) {
  // The lengths cover both paddings and none. The last vector splits into the six-bit values 62,
  // 63, 62, 63, which reach the two symbols that are neither letters nor digits.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"a", "YQ=="},         {"ab", "YWI="},         {"abc", "YWJj"},
      {"f", "Zg=="},    {"fo", "Zm8="},        {"foo", "Zm9v"},        {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded) << coded;
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back) << coded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain) << coded;
  }
}

TEST(Base64, RoundTripOfEveryByteAndBadInput) {
  std::vector<std::uint8_t> all;
  for (int rep = 0; rep < 3; ++rep)
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Lengths 0 to 9 meet each remainder of division by three several times, so each form of padding
  // is round-tripped.
  for (size_t len = 0; len < 10; ++len) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<long>(len));
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << len;
  }
  const std::string coded = base64_encode(all);
  // The 768 bytes become 1024 characters, and the encoder puts them all on one line.
  EXPECT_EQ(coded.find('\n'), std::string::npos);
  EXPECT_EQ(base64_decode(coded), all);
  // Line breaks of wrapped Base64 are skipped.
  EXPECT_EQ(base64_decode(coded.substr(0, 76) + "\r\n" + coded.substr(76)), all);
  EXPECT_FALSE(base64_decode("YW*j"));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64_decode("Y"));

  char tmpl[] = "/tmp/pav_b64_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::filesystem::path dir = tmpl;
  EXPECT_TRUE(save_base64_to_file("Zm9vYmFy", dir / "out.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 6u);
  // Bad text must fail without leaving a file behind, not even an empty one.
  EXPECT_FALSE(save_base64_to_file("Zm9v!", dir / "bad.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.bin"));
  EXPECT_FALSE(save_base64_to_file("Zm9v", dir / "no" / "such" / "x.bin"));
  std::filesystem::remove_all(dir);
}

TEST(GerberGeometry, PointInPolygonAndHelpers) {
  const std::vector<PointF> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(point_in_polygon(square, {5, 5}));
  EXPECT_FALSE(point_in_polygon(square, {15, 5}));
  EXPECT_FALSE(point_in_polygon(square, {10, 5}));  // on an edge: outside
  std::vector<PointF> closed = square;
  closed.push_back(square.front());
  EXPECT_TRUE(point_in_polygon(closed, {5, 5}));
  // A concave U: the notch is outside.
  const std::vector<PointF> u = {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
  // At height 6 the shape covers x from 0 to 3 and from 6 to 9, so 4.5 lies in the gap and 1.5 in
  // the left arm.
  EXPECT_FALSE(point_in_polygon(u, {4.5f, 6}));
  EXPECT_TRUE(point_in_polygon(u, {1.5f, 6}));
  EXPECT_FALSE(point_in_polygon({}, {0, 0}));

  float x = 0;
  float y = 0;
  EXPECT_TRUE(parse_point_pair(" 1,5 , 2.5", x, y));  // first "," splits
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);  // "5 , 2.5" is no number
  EXPECT_TRUE(parse_point_pair("3.5, -4", x, y));
  EXPECT_FLOAT_EQ(x, 3.5f);
  EXPECT_FLOAT_EQ(y, -4.0f);
  // A second part that is missing fails, unlike one that is there but is no number.
  EXPECT_FALSE(parse_point_pair("1,", x, y));
  EXPECT_FALSE(parse_point_pair("12 34", x, y));

  const ValuedLines lines = {{"a", 3}, {"b", 7}};
  // The result is positive when the first value is the smaller, 3 against 7 here, which sorts
  // larger values to the front.
  EXPECT_GT(compare_objects_desc(lines, 0, 1), 0);
  EXPECT_LT(compare_objects_desc(lines, 1, 0), 0);
  EXPECT_EQ(compare_objects_desc(lines, 1, 1), 0);

  // The second argument is divided by the first, scaled by 10000 and rounded to the nearest: -2 /
  // 3 gives -6667. A zero divisor yields 0.
  EXPECT_EQ(gerber_units(2.0f, 1.0f), 5000);
  EXPECT_EQ(gerber_units(3.0f, 1.0f), 3333);
  EXPECT_EQ(gerber_units(3.0f, -2.0f), -6667);
  EXPECT_EQ(gerber_units(0.0f, 1.0f), 0);
}

}  // namespace
}  // namespace pav
