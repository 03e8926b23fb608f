/*
 * Builds the table of mask tokens once and serves both lookups and insertion from it. Fixed
 * entries come first; the time and date entries are then generated from format lists, each format
 * giving one plain token and one for the original file. The table holds bare character pointers,
 * so the generated texts need an owner that lives as long as the table does.
 */
#include "gui/logic/file_name_tokens.h"

#include <algorithm>
#include <deque>


namespace pav::gui::file_name_tokens {

namespace {

std::vector<Token> make_tokens() {
  std::vector<Token> t = {
      {Menu::Main, "miFilename", "Original filename", "<filename>"},
      {Menu::Main, "miExt", "Original extension", "<EXT>"},
      {Menu::Main, "miPage", "Multipage counter", "<PAGE:page_##>"},
      {Menu::Main, "miCounter", "Counter", "#"},
      {Menu::Main, "miDate", "Date", ""},
      {Menu::Main, "miTime", "Time", ""},
      {Menu::Main, "miExif", "EXIF", ""},
      {Menu::Main, "miXmp", "XMP", ""},
      {Menu::Main, "miOrientation", "Image orientation", "<ORIENTATION>"},
      {Menu::Main, "miTifTag", "TIF tag", "<TIF_TAG:#>"},
      {Menu::Main, "miExifDateTime", "EXIF date time", "<EXIF_DATE_TIME>"},
      {Menu::Main, "miSubname", "Substring of filename", "<SUBNAME:position;length>"},
      {Menu::Main, "miFirst", "First characters", "<FIRST:length>"},
      {Menu::Main, "miLast", "Last characters", "<LAST:length>"},
      {Menu::Main, "miSubfolder", "Subfolder", "<SUBFOLDER:level>"},
      {Menu::Main, "miSkipFirst", "Skip first characters", "<SKIPFIRST:length>"},
      {Menu::Main, "miSkipLast", "Skip last characters", "<SKIPLAST:length>"},
      {Menu::Exif, "miExifCopyright", "Copyright", "<EXIF_COPYRIGHT>"},
      {Menu::Exif, "miExifMake", "Camera Make", "<EXIF_MAKE>"},
      {Menu::Exif, "miExifModel", "Camera Model", "<EXIF_MODEL>"},
      {Menu::Exif, "miExifTaken", "Date Time Picture Taken", "<EXIF_DATE_TIME>"},
      {Menu::Xmp, "miXmpSubject", "Subject", "<XMP_SUBJECT>"},
      {Menu::Xmp, "miXmpDescription", "Description", "<XMP_DESCRIPTION>"},
  };
  // The date and time items insert their format as written here, whatever the label says.
  static const char* const times[] = {"hh-mm", "hh-mm-ss", "hh-mm-ss-zzz", "hhmmsszzz"};
  // The item names are numbered by position in these lists, so reordering a list or inserting in
  // its middle makes existing names stand for other formats.
  static const char* const dates[] = {"DD-MM-YY",  "DD-MM-YYYY", "DD-MMM-YYYY", "DD-MMM-YY",
                                      "MM-DD-YY",  "MM-DD-YYYY", "MMM-DD-YY",   "YYYYMMDD"};
  // A deque leaves its elements in place when it grows at the end. In a vector, growth would move
  // the strings, and pointers into short ones would dangle.
  static std::deque<std::string> texts;  // owns the composed names, captions and tokens (stable)
  auto keep = [](std::string s) -> const char* {
    texts.push_back(std::move(s));
    return texts.back().c_str();
  };
  auto add = [&](Menu m, const char* prefix, const char* const* formats, std::size_t n) {
    const char* kind = m == Menu::Date ? "DATE" : "TIME";
    // The first time format gives item "miTime1" with token "<TIME:hh-mm>".
    for (std::size_t i = 0; i < n; ++i)
      t.push_back({m, keep(std::string(prefix) + std::to_string(i + 1)), formats[i],
                   keep("<" + std::string(kind) + ":" + formats[i] + ">")});
    // The second pass puts all original-file items after the plain ones: "miTimeO1" carries
    // "<O_TIME:hh-mm>", and the first of them has the separator.
    for (std::size_t i = 0; i < n; ++i)
      t.push_back({m, keep(std::string(prefix) + "O" + std::to_string(i + 1)),
                   keep(std::string(formats[i]) + " (original file)"),
                   keep("<O_" + std::string(kind) + ":" + formats[i] + ">"), i == 0});
  };
  add(Menu::Time, "miTime", times, std::size(times));
  add(Menu::Date, "miDate", dates, std::size(dates));
  return t;
}

}  // namespace

const std::vector<Token>& tokens() {
  // Built on the first call and shared afterwards, so returned references and pointers stay valid
  // until the program ends.
  static const std::vector<Token> t = make_tokens();
  return t;
}

std::string token_of(std::string_view item) {
  for (const Token& t : tokens())
    if (item == t.item) return t.token;
  return {};
}

Inserted insert_token(std::u16string_view text, int selection_start, std::u16string_view token) {
  // A negative position counts as 0 and one past the end as the end. Inserting "#" into "abcd" at
  // 2 gives "ab#cd" with the caret at 3.
  const std::size_t p = std::min<std::size_t>(std::max(selection_start, 0), text.size());
  Inserted r;
  r.text.reserve(text.size() + token.size());
  r.text.append(text.substr(0, p));
  r.text.append(token);
  r.text.append(text.substr(p));
  r.caret = int(p + token.size());
  return r;
}

}  // namespace pav::gui::file_name_tokens
