#pragma once
// The entries of a ";"-list (";a;b;;c;" gives a, b, "", c), for tests that walk a routing row's
// own sources and destinations.
#include <string>
#include <string_view>
#include <vector>

namespace pav::test {

inline std::vector<std::string> list_entries(std::string_view list) {
  std::vector<std::string> r;
  for (std::size_t i = 0; i + 1 < list.size();) {
    const std::size_t j = list.find(';', i + 1);
    if (j == std::string_view::npos) break;
    r.emplace_back(list.substr(i + 1, j - i - 1));
    i = j;
  }
  return r;
}

}  // namespace pav::test
