#pragma once
// Which categories the saving and loading panels offer for an output format and the extensions
// of the listed files. A category is its label number in the panel's store (Label_01 = 1), and
// the result lists them in store order.
#include <string>
#include <string_view>
#include <vector>

namespace pav::gui {

// `dest_ext`: the output format, any case; `ext_list`: ";jpg;pdf;".
std::vector<int> saving_categories(std::string_view dest_ext, std::string_view ext_list);
std::vector<int> loading_categories(std::string_view dest_ext, std::string_view ext_list);

// The captions of the categories, by label number (1-based); empty outside the store.
std::string saving_category_name(int label);
std::string loading_category_name(int label);

}  // namespace pav::gui
