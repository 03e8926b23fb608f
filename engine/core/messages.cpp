/*
 * Overwrites the default message texts with those found in a language file, through one table that
 * ties each key to the member it fills.
 */
#include "engine/core/messages.h"

#include <utility>

#include "platform/ini.h"

namespace pav {

bool TJobMessages::load_language(const std::filesystem::path& lng_file) {
  platform::IniFile ini(platform::TextEncoding::Utf16LE);
  try {
    // Nothing is assigned before the load succeeds, so a failed or throwing load leaves all texts
    // as they were.
    if (!ini.load(lng_file, platform::TextEncoding::Ansi)) return false;
  } catch (...) {
    return false;
  }
  // Keys with and without "_new" are separate: "Label10_new.Text" fills temp_warning1,
  // "Label10.Text" fills unsupported. The pointers lead into this object, so writing through them
  // changes its members.
  const std::pair<const char*, std::string*> keys[] = {
      {"Label1.Text", &starting},        {"Label2.Text", &completed},
      {"Label3.Text", &of},              {"Label4.Text", &files_processed},
      {"Label10_new.Text", &temp_warning1}, {"Label11_new.Text", &temp_warning2},
      {"Label12_new.Text", &temp_warning3}, {"Label13_new.Text", &temp_warning4},
      {"Label31.Text", &total_time},     {"Label32.Text", &minutes},
      {"Label33.Text", &seconds},        {"Label8.Text", &reading},
      {"Label10.Text", &unsupported},    {"Label11.Text", &fail},
      {"Label12.Text", &error},          {"Label13.Text", &applying},
      {"Label14.Text", &converting_to},  {"Label15.Text", &done},
      {"Label16.Text", &saving_result},  {"Label17.Text", &was_skipped},
      {"Label18.Text", &converting_from}, {"Label19.Text", &to},
      {"Label20.Text", &moving},         {"Label21.Text", &deleting},
      {"Label22.Text", &file},           {"Label23.Text", &skipped},
      {"Label24.Text", &page},           {"Label25.Text", &could_not_read},
      {"Label26.Text", &could_not_edit}, {"Label27.Text", &could_not_convert},
      {"Label28.Text", &saving_thumb},   {"Label29.Text", &file_info},
      {"Label30.Text", &processing_time},
  };
  for (const auto& [key, field] : keys)
    if (auto v = ini.get("fConvert", key)) *field = *v;
  // True means the file was loaded, even when it held none of the keys.
  return true;
}

}  // namespace pav
