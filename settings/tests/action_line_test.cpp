/*
 * Checks how one line of an action script is split into a command name and its semicolon-separated
 * arguments. A table sends each line through get_command_name and parse_command side by side,
 * because the two give different answers for comment lines and for some malformed ones. Two more
 * tests cover a record that is parsed into twice and a line with far more arguments than a record
 * holds.
 */
#include "settings/action_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace pav {
namespace {

struct LineCase {
  std::string line;
  std::string name;                // get_command_name
  // -1 marks a line that does not parse, such as f() or the unclosed f(a, while a bare name gives
  // 0.
  int count;                       // parse_command com_count
  std::string parsed_name;         // com_name after parse (when count >= 0)
  std::vector<std::string> args;   // the first com_count arguments
};

// Gives many(1;2;...;25), five arguments more than the table expects back.
std::string args_of_25() {
  std::string s = "many(";
  for (int i = 1; i <= 25; ++i) s += std::to_string(i) + (i < 25 ? ";" : ")");
  return s;
}

std::vector<std::string> first_n(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::to_string(i));
  return v;
}

TEST(ActionLine, GrammarTable) {
  const std::vector<LineCase> cases = {
      {"resize(800;600)", "resize", 2, "resize", {"800", "600"}},
      {"blur", "blur", 0, "blur", {}},
      {"  \tblur \r\n", "blur", 0, "blur", {}},
      {"text( a ; b )", "text", 2, "text", {" a ", " b "}},
      {"f(a;;b)", "f", 3, "f", {"a", "", "b"}},
      {"f(a;b;)", "f", 2, "f", {"a", "b"}},
      {"f(;)", "f", 1, "f", {""}},
      {"f()", "null", -1, "", {}},
      {"f(a", "null", -1, "", {}},
      {"(a)", "null", -1, "", {}},
      {"f(a)x", "null", -1, "", {}},
      {"f(a)(b)", "f", 1, "f", {"a)(b"}},
      {"f(x\\chr59\\y)", "f", 1, "f", {"x;y"}},
      {"f(\\chr59\\\\chr59\\;z)", "f", 2, "f", {";;", "z"}},
      {"// note(1)", "null", 1, "// note", {"1"}},
      {"# comment", "null", 0, "# comment", {}},
      {"#", "#", 0, "#", {}},
      {"abc)", "", -1, "", {}},
      {"", "null", -1, "", {}},
      {"   ", "null", -1, "", {}},
      {args_of_25(), "many", 20, "many", first_n(20)},
      {"twenty(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20)", "twenty", 20, "twenty", first_n(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line: [" + c.line + "]");
    EXPECT_EQ(get_command_name(c.line), c.name);
    Script_com rec;
    rec.com_name = "untouched";
    parse_command(c.line, rec);
    // Has to stop the test on a mismatch: the loop below uses the count to index c.args, which
    // holds just the expected arguments.
    ASSERT_EQ(rec.com_count, c.count);
    if (c.count < 0) {
      EXPECT_EQ(rec.com_name, "untouched");  // a malformed line leaves the record alone
      continue;
    }
    EXPECT_EQ(rec.com_name, c.parsed_name);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(rec.com_args[i], c.args[i]) << "argument " << i;
  }
}

// Parsing fills the slots it needs and clears none, so a caller must go by com_count: after b(x)
// slots 1 and 2 still hold the 2 and 3 of the first line.
TEST(ActionLine, LaterSlotsKeepWhatTheyHeld) {
  Script_com rec;
  parse_command("a(1;2;3)", rec);
  parse_command("b(x)", rec);
  EXPECT_EQ(rec.com_count, 1);
  EXPECT_EQ(rec.com_args[0], "x");
  EXPECT_EQ(rec.com_args[1], "2");
  EXPECT_EQ(rec.com_args[2], "3");
}

TEST(ActionLine, VeryLongLineStopsAtTwentyArguments) {
  std::string line = "big(";
  for (int i = 0; i < 100000; ++i) line += "x;";
  line += "y)";
  Script_com rec;
  parse_command(line, rec);
  EXPECT_EQ(rec.com_count, kMaxCommandArgs);
  EXPECT_EQ(rec.com_args[19], "x");
}

}  // namespace
}  // namespace pav
