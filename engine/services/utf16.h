#pragma once
// UTF-8 <-> UTF-16 for the units that hand text to 16-bit interfaces
// (the regular-expression library, UTF-16 list files).
#include <string>
#include <string_view>

namespace pav {

// Invalid UTF-8 sequences become U+FFFD, so the result is always valid UTF-16.
std::u16string utf8_to_utf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

}  // namespace pav
