// The job's pre-scan parser beside the command parser, and the tolerant real.
#include "engine/actions/action_language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pav {
namespace {

// One line given to both parsers. A count of -1 marks a line the parser rejects, 0 a bare keyword
// without parentheses.
struct Case {
  std::string line;
  int args_count;                 // parse_action_args
  std::vector<std::string> args;  // its arguments
  int command_count;              // parse_command on the same line
};

TEST(ActionLanguage, PreScanParserBesideCommandParser) {
  const std::vector<Case> cases = {
      {"jpeg_repair(50;60)", 2, {"50", "60"}, 2},
      {"jpeg_repair(50;;60)", 2, {"50", ";60"}, 3},
      {"jpeg_repair(;60)", 1, {";60"}, 2},
      {"jpeg_repair(50;)", 1, {"50"}, 1},
      {"jpeg_repair(f(x))", -1, {}, 1},
      {"jpeg_repair(a\\chr59\\b)", 1, {"a;b"}, 1},
      {"  jpeg_repair  ", 0, {}, 0},
      {"jpeg_repair()", -1, {}, -1},
      {"(50)", -1, {}, -1},
      {"jpeg_repair(50", -1, {}, -1},
      {"jpeg_repair)50(", -1, {}, -1},
  };
  for (const Case& c : cases) {
    Script_com a, b;
    parse_action_args(c.line, a);
    parse_command(c.line, b);
    EXPECT_EQ(a.com_count, c.args_count) << c.line;
    EXPECT_EQ(b.com_count, c.command_count) << c.line;
    // The pre-scan parser turns 50;;60 into 50 and ;60, while the command parser counts three
    // arguments, the empty one included.
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(a.com_args[i], c.args[i]) << c.line << " #" << i;
    if (c.args_count >= 0) EXPECT_EQ(a.com_name, "jpeg_repair") << c.line;
  }
  EXPECT_EQ(parse_action_name("# jpeg_repair(50)"), "null");
  EXPECT_EQ(parse_action_name("JPEG_repair(50)"), "JPEG_repair");
}

TEST(ActionLanguage, TolerantRealAndArgumentKinds) {
  EXPECT_EQ(str_to_float_tolerant("1,5"), 1.5f);
  EXPECT_EQ(str_to_float_tolerant("1.5"), 1.5f);
  EXPECT_EQ(str_to_float_tolerant("x"), 0.0f);
  EXPECT_EQ(str_to_float_tolerant("1.000,5"), 0.0f);
  EXPECT_EQ(str_to_float_tolerant("1.1"), 1.1f);
  // Widening both sides shows the result has float precision: 1.1f becomes 1.10000002.
  EXPECT_EQ(static_cast<double>(str_to_float_tolerant("1.1")), static_cast<double>(1.1f));

  Script_com rec;
  parse_command("f(12;-3;+4;;x;1.5; 7;99999999999;256;-1;0)", rec);
  EXPECT_EQ(action_int(rec, 0), 12);
  EXPECT_EQ(action_int(rec, 1), -3);
  EXPECT_EQ(action_int(rec, 2), 4);
  // In order: empty, a letter, a fraction, a leading space, a number past 32 bits, and an index
  // beyond the eleven arguments.
  for (int bad : {3, 4, 5, 6, 7, 19}) EXPECT_THROW(action_int(rec, bad), TActionArgError) << bad;
  // Reads 256, -1 and 0 as red, green and blue. The low byte of each counts, so they become 0, 255
  // and 0.
  EXPECT_EQ(action_colour(rec, 8), 0x00FF00);
  // Index 11 is one past the last argument: a missing flag reads as false, where a missing integer
  // throws.
  EXPECT_TRUE(action_flag(rec, 11) == false);

  EXPECT_EQ(scale_ratio_from(2.5), 2.5);
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(scale_ratio_from(bad), 1.0) << bad;
}

}  // namespace
}  // namespace pav
