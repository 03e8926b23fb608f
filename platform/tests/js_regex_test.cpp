/*
 * Pins the behaviour of slash-delimited expressions through tables: how the text splits into
 * pattern and flags, where a match starts, and what a replacement template expands to. The match
 * table sends each case through a TJSRegexMatcher and through the free functions, so both routes
 * must agree. The other tests fix the failure rule, by which a bad pattern or an exhausted match
 * counts as no match and leaves the input unchanged, and check that one const matcher can serve
 * several threads.
 */
#include "platform/js_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pav::platform {
namespace {

// Without a leading slash the whole text is the pattern, as "abc/i" shows. With one, the last
// slash that has no backslash before it closes the pattern, so "/a/b/m" gives a/b and the flag m.
// Flags are kept as written, even unknown ones, but just a lower-case g makes the matcher global.
TEST(JSRegex, ExpressionTextParsing) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* flags;
    bool global;
  };
  const Case cases[] = {
      {"/a\\/b/i", "a\\/b", "i", false},
      {"/abc", "abc", "", false},
      {"/", "", "", false},
      {"//", "", "", false},
      {"abc/i", "abc/i", "", false},
      {"/x/gq", "x", "gq", true},
      {"/x/G", "x", "G", false},
      {"  /a/g \t", "a", "g", true},
      {"/a\\\\/b", "a\\\\/b", "", false},  // a "/" after a backslash is never the closing one
      {"/a/b/m", "a/b", "m", false},
  };
  for (const auto& c : cases) {
    const TJSRegexMatcher m(c.text);
    EXPECT_EQ(m.pattern(), c.pattern) << c.text;
    EXPECT_EQ(m.flags(), c.flags) << c.text;
    EXPECT_EQ(m.global(), c.global) << c.text;
  }
}

TEST(JSRegex, MatchAndSearch) {
  struct Case {
    const char* expression;
    const char* input;
    long long position;  // -1: no match
  };
  // In the digit case the x takes one unit and the emoji two, so the match is at 3, where a byte
  // offset would be 5.
  const Case cases[] = {
      {"/a\\/b/i", "A/B", 0},
      {"/abc", "xxabc", 2},
      {"/", "anything", 0},
      {"/", "", 0},
      {"abc/i", "ABC/i", -1},
      {"abc/i", "abc/i", 0},
      {"/B/", "abc", -1},
      {"/B/i", "abc", 1},
      {"/^b/", "a\nb", -1},
      {"/^b/m", "a\nb", 2},
      {"/^b/m", "a\r\nb", 3},     // any line break is a newline
      {"/^b/m", "a\xE2\x80\xA8" "b", 2},  // U+2028 too
      {"/a.b/", "a\nb", -1},
      {"/a.b/s", "a\nb", 0},
      {"/\\d+/", "x\xF0\x9F\x98\x80" "42", 3},  // positions in UTF-16 code units: the emoji is two
      {"/\xC3\xA9/i", "\xC3\x89", 0},           // caseless outside ASCII (UTF semantics)
      {"/^.$/", "\xF0\x9F\x98\x80", 0},         // one character, not two code units
      {"/(/", "(", -1},
  };
  for (const auto& c : cases) {
    const TJSRegexMatcher m(c.expression);
    EXPECT_EQ(m.Search(c.input), c.position) << c.expression << " on " << c.input;
    // Position 0 is a match too, so the comparison is with "not negative" and not with "non-zero".
    EXPECT_EQ(m.IsMatch(c.input), c.position >= 0) << c.expression << " on " << c.input;
    EXPECT_EQ(JSRegexSearch(c.input, c.expression), c.position);
    EXPECT_EQ(JSRegexIsMatch(c.input, c.expression), c.position >= 0);
  }
}

TEST(JSRegex, InvalidPatternIsAnErrorNotACrash) {
  // In order: an open group, an open class, a reversed count, a repeated group name and a pattern
  // that ends in a backslash.
  for (const char* bad : {"/(/", "/[a-/", "/a{2,1}/", "/(?<n>a)(?<n>b)/", "/a\\"}) {
    const TJSRegexMatcher m(bad);
    EXPECT_FALSE(m.is_valid()) << bad;
    EXPECT_FALSE(m.error_message().empty()) << bad;
    // The input holds the same brackets as the patterns, so falling back to a plain text search
    // would be noticed.
    EXPECT_EQ(m.Search("anything ( [ a"), -1);
    EXPECT_FALSE(m.IsMatch("anything ( [ a"));
    EXPECT_EQ(m.Replace("keep ( me", "x"), "keep ( me");
  }
  EXPECT_TRUE(TJSRegexMatcher("/a/").is_valid());
  EXPECT_TRUE(TJSRegexMatcher("/a/").error_message().empty());
}

TEST(JSRegex, ReplacementTable) {
  struct Case {
    const char* input;
    const char* expression;
    const char* replacement;
    const char* result;
  };
  // The empty-match rows show how a global replace moves on: "aaa" with a* matches once at 0 and
  // once more, empty, at the end, which gives two dashes. After an empty match the step is one
  // whole character, so an emoji is not split, and a CR LF pair counts as a single line end.
  const Case cases[] = {
      {"2024-05-01", "/(\\d+)-(\\d+)-(\\d+)/", "$3.$2.$1", "01.05.2024"},
      {"2024-05-01", "/\\d/g", "#", "####-##-##"},
      {"2024-05-01", "/\\d/", "#", "#024-05-01"},
      {"abc", "/b/", "$$1", "a$1c"},
      {"abc", "/b/", "x$", "ax$c"},
      {"abc", "/b/", "[$&]", "a[b]c"},
      {"abc", "/b/", "[$0]", "a[b]c"},
      {"abc", "/b/", "[$`|$']", "a[a|c]c"},
      {"abc", "/b/", "[$_]", "a[abc]c"},
      {"abc", "/(a)(b)/", "[$+]", "[b]c"},
      {"abc", "/b/", "[$+]", "a[]c"},
      {"abc", "/b/", "[$x]", "a[$x]c"},
      {"abc", "/(b)/", "[$12]", "a[b2]c"},     // group 12 does not exist: group 1, then "2"
      {"abc", "/(b)/", "[$2]", "a[]c"},        // above the number of groups: empty
      {"abcdefghijkl", "/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)/", "$12$11$1", "lka"},
      {"ab", "/(x)?b/", "[$1]", "a[]"},        // a group that did not take part: empty
      {"2024-05", "/(?<year>\\d+)-(?<m>\\d+)/", "$<m>/$<year>", "05/2024"},
      {"2024", "/(?<year>\\d+)/", "$<nope>", "${nope}"},
      {"2024", "/(?<year>\\d+)/", "[$<year", "[2024"},  // no closing bracket: the name runs to the end
      {"abc", "/b/", "\\\\|\\$|\\&|\\0", "a\\|$|b|bc"},
      {"abc", "/(b)/", "\\1\\`\\'\\+", "abacbc"},
      {"abc", "/b/", "\\n\\", "a\\n\\c"},
      {"aaa", "/a*/g", "-", "--"},
      {"abc", "/x*/g", "-", "-a-b-c-"},
      {"a\r\nb", "/$/gm", "|", "a|\r\nb|"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "/(?:)/g", "-", "-\xF0\x9F\x98\x80-\xF0\x9F\x98\x80-"},
      {"Hello World", "/o/gi", "0", "Hell0 W0rld"},
      {"no match here", "/zzz/g", "x", "no match here"},
      {"abc", "/(/", "x", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSRegexReplace(c.input, c.expression, c.replacement), c.result)
        << c.input << " " << c.expression << " " << c.replacement;
  }
}

TEST(JSRegex, CatastrophicPatternEndsAsNoMatch) {
  // Nested quantifiers on a long non-matching input hit the library's match limit;
  // that is a matching error, reported as no match, in bounded time.
  const TJSRegexMatcher m("/^(a+)+$/");
  // Forty letters can be divided among the nested quantifiers in 2^39 ways, and the final "!"
  // makes each of them fail.
  const std::string input = std::string(40, 'a') + "!";
  EXPECT_EQ(m.Search(input), -1);
  EXPECT_EQ(m.Replace(input, "x"), input);
}

TEST(JSRegex, OneMatcherOnManyThreads) {
  const TJSRegexMatcher m("/(\\d+)/g");
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector keeps its size, so no lock is needed.
  std::vector<int> wrong(8, 0);
  // The loop goes on changing t while threads run, so the lambda copies it and takes the rest by
  // reference.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The changing number at the end makes each input differ: for i = 7, "a1b22c7" must give
      // "a<1>b<22>c<7>", and a result mixed up between threads would show.
      for (int i = 0; i < 500; ++i)
        if (m.Replace("a1b22c" + std::to_string(i), "<$1>") != "a<1>b<22>c<" + std::to_string(i) + ">") ++wrong[t];
    });
  // The counters may be read only after the joins.
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace pav::platform
