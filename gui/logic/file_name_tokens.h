#pragma once
// The token menu of the output-name masks: which text each menu item inserts (a fixed table, so
// a translated label never changes a token) and where it goes in the field.
#include <string>
#include <string_view>
#include <vector>


namespace pav::gui::file_name_tokens {

enum class Menu { Main, Date, Time, Exif, Xmp };

struct Token {
  Menu menu;
  const char* item;     // object name of the menu item
  const char* caption;  // the design text
  const char* token;    // inserted; empty for an item that opens a submenu
  bool separator_before = false;
};

// Every item in menu order.
const std::vector<Token>& tokens();
// The token of a menu item (by object name); empty for none.
std::string token_of(std::string_view item);

// The fields a token can go into: 1 name prefix, 2 name, 3 name suffix, 4 thumbnail mask.
inline bool valid_target(int target) { return target >= 1 && target <= 4; }

// The token goes in at the selection start (a selection is not replaced: it follows the
// token); the caret ends after the token. Positions count UTF-16 units, as the edit does.
struct Inserted {
  std::u16string text;
  int caret = 0;
};
Inserted insert_token(std::u16string_view text, int selection_start, std::u16string_view token);

}  // namespace pav::gui::file_name_tokens
