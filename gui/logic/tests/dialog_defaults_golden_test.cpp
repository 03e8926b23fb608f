// The defaults of every dialog as an actions file: read, decode, encode and write give the
// file's bytes back.
#include <gtest/gtest.h>

#include "gui/logic/act_file.h"
#include "gui/logic/actions/dialog_codecs.h"
#include "settings/action_line.h"
#include "platform/text.h"

#include <algorithm>

namespace pav::gui {
namespace {

TEST(DialogDefaultsGolden, ReadDecodeEncodeWriteIsByteEqual) {
  const std::string path = std::string(PAV_SOURCE_DIR) + "/gui/logic/tests/golden/defaults.act";
  const std::string bytes = platform::read_file_bytes(path);
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  std::vector<std::string> written;
  std::vector<std::string_view> seen;
  for (const std::string& line : decode_act(bytes)) {
    const DialogCodec* c = dialog_codec_for(get_command_name(line));
    ASSERT_NE(c, nullptr) << line;
    EXPECT_EQ(line, c->default_command('.'));
    written.push_back(c->reload(line, '.'));
    seen.push_back(c->form_class);
  }
  for (const DialogCodec& c : dialog_codecs())
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.form_class), seen.end()) << c.form_class << " missing";
  EXPECT_EQ(encode_act(written), bytes);
}

}  // namespace
}  // namespace pav::gui
