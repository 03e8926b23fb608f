/*
 * Keeps a set of extensions in one string and answers membership questions by searching for the
 * extension together with its enclosing semicolons. Lower case is applied only on adding, so the
 * queries expect words already in lower case.
 */
#include "gui/logic/ext_set.h"

#include <cctype>

namespace pav::gui {

namespace {

std::string enclosed(std::string_view ext) { return ";" + std::string(ext) + ";"; }

bool contains(std::string_view list, std::string_view ext) {
  // An empty extension would become ";;", which is no element, so it is turned down before the
  // search.
  return !ext.empty() && list.find(enclosed(ext)) != std::string_view::npos;
}

// Calls `f` with each element of a ";"-separated text until it returns true.
template <typename F>
bool any_element(std::string_view words, F f) {
  for (std::size_t start = 0; start <= words.size();) {
    std::size_t end = words.find(';', start);
    if (end == std::string_view::npos) end = words.size();
    if (end > start && f(words.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool blank(std::string_view s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

void add_to_ext_list(std::string& ext_list, std::string_view ext) {
  std::string e;
  for (char c : ext)
    if (c != ';') e += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e.empty()) return;
  // Repairs the enclosure first, because the search relies on it: "jpg" plus "PNG" becomes ";jpg;"
  // and then ";jpg;png;".
  if (ext_list.empty() || ext_list.front() != ';') ext_list.insert(0, ";");
  if (ext_list.back() != ';') ext_list += ';';
  if (!contains(ext_list, e)) ext_list += e + ";";
}

bool in1(std::string_view ext_list, std::string_view ext) { return contains(ext_list, ext); }

bool in2(std::string_view ext_list, std::string_view words) {
  return any_element(words, [&](std::string_view w) { return contains(ext_list, w); });
}

bool in3(std::string_view ext_list, std::string_view words) {
  // The padding lets a list without outer semicolons match too: ";jpg;pdf;" against "jpg" is true
  // because of pdf.
  const std::string padded = ";" + std::string(words) + ";";
  return any_element(ext_list, [&](std::string_view e) { return !blank(e) && !contains(padded, e); });
}

bool any_in(std::string_view ext_list, const std::function<bool(std::string_view ext)>& test) {
  return any_element(ext_list, [&](std::string_view e) { return !blank(e) && test(e); });
}

}  // namespace pav::gui
