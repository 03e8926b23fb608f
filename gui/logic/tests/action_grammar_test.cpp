#include "gui/logic/action_grammar.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/logic/utilities.h"

namespace pav::gui {
namespace {

std::string with_args(int n) {
  std::string s = "f(";
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + (i < n ? ";" : ")");
  return s;
}

TEST(ActionGrammar, BothReadersSplitLinesAlike) {
  struct Case {
    std::string line;
    int first, last;  // com_count with the first / the last ")" closing
    std::string name;
  };
  const std::vector<Case> cases = {
      {"Resize2(100;100;300;4;1;4;2;1)", 8, 8, "Resize2"},
      {"f(a;)", 1, 1, "f"},
      {"f(;a)", 2, 2, "f"},
      {"f(a;;)", 2, 2, "f"},
      {"f()", -1, -1, ""},
      {"Invert", 0, 0, "Invert"},
      {"  Invert \r", 0, 0, "Invert"},
      {"Watermark3(/a(1).png;10;10;100;100;0;0)", -1, 7, "Watermark3"},
      {"f(a)(b)", -1, 1, "f"},
      {with_args(20), 20, 20, "f"},
      {with_args(21), -1, -1, ""},
      {with_args(20) .substr(0, with_args(20).size() - 1) + ";)", 20, 20, "f"},
      {"(a)", -1, -1, ""},
      {"f(a", -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Script_com first = parse_dialog_command(c.line, CloseAt::First);
    const Script_com last = parse_dialog_command(c.line, CloseAt::Last);
    EXPECT_EQ(first.com_count, c.first);
    EXPECT_EQ(last.com_count, c.last);
    if (c.first >= 0) EXPECT_EQ(first.com_name, c.name);
    if (c.last >= 0) EXPECT_EQ(last.com_name, c.name);
  }
  const Script_com w = parse_dialog_command("Watermark3(/a(1).png;10;10;100;100;0;0)", CloseAt::Last);
  EXPECT_EQ(w.com_args[0], "/a(1).png");
  EXPECT_EQ(w.com_args[6], "0");
  const Script_com e = parse_dialog_command("f(;a)", CloseAt::First);
  EXPECT_EQ(e.com_args[0], "");
  EXPECT_EQ(e.com_args[1], "a");
}

TEST(ActionGrammar, CommandNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"// c", "null"}, {"#x", "null"}, {"abc)d", "null"}, {"f()", "null"},
      {"#", "#"},       {"abc)", ""},   {"Resize2(1;2)", "Resize2"}, {" Invert ", "Invert"},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(get_command_name(line), name) << line;
}

TEST(ActionGrammar, SemicolonsInTextArguments) {
  EXPECT_EQ(escape_semicolons("a;b"), "a\\chr59\\b");
  EXPECT_EQ(unescape_semicolons("a\\chr59\\b"), "a;b");
  EXPECT_EQ(escape_semicolons("plain"), "plain");
  // A file name with ";" written by a dialog comes back whole, through the engine's reader too.
  const std::string line = "Text_watermark2(" + escape_semicolons("/x/a;b.png") + ";12)";
  Script_com engine;
  parse_command(line, engine);
  ASSERT_EQ(engine.com_count, 2);
  EXPECT_EQ(engine.com_args[0], "/x/a;b.png");
  for (CloseAt at : {CloseAt::First, CloseAt::Last}) {
    const Script_com gui = parse_dialog_command(line, at);
    ASSERT_EQ(gui.com_count, 2);
    EXPECT_EQ(gui.com_args[0], "/x/a;b.png");
    const Script_com raw = parse_dialog_command(line, at, false);
    EXPECT_EQ(raw.com_args[0], "/x/a\\chr59\\b.png");
  }
  EXPECT_EQ(parse_command_keep_chr59(line).com_args[0], "/x/a\\chr59\\b.png");
}

TEST(ActionGrammar, StrToFloatUnderEitherSeparator) {
  struct Case {
    const char* text;
    float value;
  };
  const std::vector<Case> cases = {
      {"1,5", 1.5f}, {"1.5", 1.5f}, {"1,000", 1.0f}, {"1.000,5", 0.0f}, {"abc", 0.0f}, {"", 0.0f},
      {"-2.25", -2.25f}, {" 3 ", 3.0f}, {"1e2", 100.0f}, {"inf", 0.0f}, {"nan", 0.0f}, {"1,2,3", 0.0f},
      {"1 000", 0.0f}, {"0x10", 0.0f}, {".5", 0.5f}, {"-", 0.0f},
  };
  for (char sep : {'.', ','})
    for (const Case& c : cases) EXPECT_FLOAT_EQ(str_to_float(c.text, sep), c.value) << c.text << " sep " << sep;
}

}  // namespace
}  // namespace pav::gui
