#pragma once
// Tests that need an outside tool (ImageMagick, libtiff tools, exiftool, ...) end with
//   if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
// A developer's machine without the tool skips the test; with PAV_REQUIRE_TOOLS=1 (CI sets it)
// the same test fails, so a missing tool can never hide a check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>


namespace pav::test {

inline bool tools_required() {
  const char* v = std::getenv("PAV_REQUIRE_TOOLS");
  return v && *v && std::strcmp(v, "0") != 0;
}

inline ::testing::TestPartResult::Type missing_tool_result() {
  return tools_required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

}  // namespace pav::test

// Ends the test as GTEST_SKIP() does, or as a failure under PAV_REQUIRE_TOOLS; takes `<< text`.
#define PAV_SKIP_WITHOUT_TOOL() \
  return GTEST_MESSAGE_("a tool this test needs is missing", ::pav::test::missing_tool_result())
