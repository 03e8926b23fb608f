#pragma once
// Every dialog codec by the names it reads: a saved line finds its codec, and tests, the golden
// actions file and the engine contract walk the whole list.
#include <string>
#include <string_view>
#include <vector>

namespace pav::gui {

struct DialogCodec {
  std::string_view form_class;            // "TfResize"
  std::vector<std::string_view> written;  // keywords as written, the default's first
  std::vector<std::string_view> reads;    // lower-case names the dialog loads
  std::string (*default_command)(char separator);
  // A new dialog loads the line and writes its command back.
  std::string (*reload)(std::string_view line, char separator);
};

const std::vector<DialogCodec>& dialog_codecs();
// The codec of a command name (any case), or null.
const DialogCodec* dialog_codec_for(std::string_view name);
const DialogCodec* dialog_codec_of_class(std::string_view form_class);

}  // namespace pav::gui
