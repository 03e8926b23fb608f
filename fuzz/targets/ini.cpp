// The settings and job file reader, on bytes in any encoding.
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "platform/ini.h"

PAV_FUZZ_TARGET(ini) {
  pav::platform::IniFile ini;
  ini.parse_bytes(std::string_view(reinterpret_cast<const char*>(Data), Size));
  return 0;
}
