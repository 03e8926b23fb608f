#pragma once
// The extensions of the listed files as one text ";jpg;pdf;": each lower case, once, enclosed by
// ";" so that "tif" is never found inside "tiff" nor "ps" inside "eps".
#include <functional>
#include <string>
#include <string_view>

namespace pav::gui {

// Adds `ext` (lower-cased) unless it is already an element.
void add_to_ext_list(std::string& ext_list, std::string_view ext);
// `ext` is an element of `ext_list`.
bool in1(std::string_view ext_list, std::string_view ext);
// Some element of `words` (written ";a;b;c;") is an element of `ext_list`.
bool in2(std::string_view ext_list, std::string_view words);
// Some non-blank element of `ext_list` is missing from `words`.
bool in3(std::string_view ext_list, std::string_view words);
// Some non-blank element of `ext_list` passes `test` (a question to the format catalogue).
bool any_in(std::string_view ext_list, const std::function<bool(std::string_view ext)>& test);

}  // namespace pav::gui
