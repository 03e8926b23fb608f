#pragma once
// A dialog codec checked against a table: its default, and what it writes back after each line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/logic/actions/dialog_codecs.h"
#include "settings/action_line.h"

namespace pav::gui {

struct Row {
  const char* line;
  const char* written;  // nullptr: the default, unchanged
};

inline void check(std::string_view form_class, const std::string& default_line, const std::vector<Row>& rows) {
  const DialogCodec* c = dialog_codec_of_class(form_class);
  ASSERT_NE(c, nullptr) << form_class;
  EXPECT_EQ(c->default_command('.'), default_line) << form_class;
  for (const Row& r : rows) {
    const DialogCodec* by_name = dialog_codec_for(get_command_name(r.line));
    if (by_name) {
      EXPECT_EQ(by_name, c) << r.line;
    }
    EXPECT_EQ(c->reload(r.line, '.'), r.written ? std::string(r.written) : default_line) << r.line;
  }
}

}  // namespace pav::gui
