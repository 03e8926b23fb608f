/*
 * Loads, defaults, corrects and saves the job settings by walking the row table from settings_keys
 * and reaching TMainSettings through pointers to members. A plain row goes through set_default,
 * read_field or field_text, which pick the conversion from the member's C++ type; a row with a
 * hook is handed to a list or thumbnail routine. On reading, the values land first, then
 * apply_range corrects them and normalise_options derives the flags from the option numbers. On
 * writing, options_from_flags goes the other way before write_file runs. A read leaves fields with
 * missing keys alone, so SetDefault has to come first if those are to hold defaults.
 */
#include "settings/main_settings.h"

#include "platform/ini.h"
#include "platform/paths.h"
#include "settings/settings_keys.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace pav {
namespace {

namespace sk = settings_keys;
using platform::IniFile;
using platform::TextEncoding;

// Lists are sized from counts in the file; a damaged or hostile count must not make us
// allocate without bound. No real job comes near this.
constexpr int kMaxListEntries = 10000;

// Joins several lambdas into one visitor, so std::visit picks the lambda by the exact
// pointer-to-member type. There is no catch-all lambda in the visitors below, so a new member type
// in the variant fails to compile until each of them handles it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// result does not depend on the locale.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Strips spaces and control characters at both ends. The casts to unsigned char matter: where char
// is signed, UTF-8 bytes from 128 up would be negative, count as 32 or less and be cut off.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

// Takes out each double quote, inside the text as well as at its ends. The engine uses it to undo
// the pair that write_file puts round kEngineQuoted values.
std::string without_quotes(std::string s) {
  std::erase(s, '"');
  return s;
}

// Written with "." whatever the locale; read with "." or ",".
std::string float_text(float v) {
  char buf[64];
  // Fifteen digits are more than a float needs to come back unchanged; the price is that 0.1f is
  // written as 0.100000001490116.
  std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(v));
  return buf;
}

// Leaves out untouched unless the whole text is one finite number, so callers keep their old value
// on failure. "1,5" gives 1.5, but "1,234.5" becomes "1.234.5", parsing stops at the second point
// and the text is refused.
bool parse_float(std::string_view text, float& out) {
  std::string s = trimmed(text);
  std::replace(s.begin(), s.end(), ',', '.');
  if (s.empty()) return false;
  double v = 0;
  const char* first = s.data();
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  // Keeps the value inside the range of float, so the narrowing cast below cannot overflow.
  if (std::fabs(v) > 3.4e38) return false;
  out = static_cast<float>(v);
  return true;
}

// A missing key and a value that is not a 32-bit integer both give def.
int read_int(const IniFile& ini, std::string_view sec, std::string_view key, int def) {
  const auto v = ini.get(sec, key);
  if (!v) return def;
  return platform::parse_int32(*v).value_or(def);
}

// Has a side effect: the call creates the Pictures folder when it is missing.
std::string pictures_default() { return get_special_folder_path(); }

std::string temp_default() {
  std::filesystem::path dir;
  try {
    dir = platform::user_temp_dir();
  } catch (const std::exception&) {
    // Refused (another user's folder, open to others, or a link): only the name is kept; the
    // engine refuses it again and makes a private folder of its own for the job.
    dir = platform::system_temp_dir() / ("Pictavo8-" + std::to_string(getuid()));
  }
  std::string s = dir.string();
  // The temp default ends in a separator, whereas the pictures default has its trailing one
  // stripped by get_special_folder_path.
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The two defaults that depend on the machine. SetDefault works them out once and passes them to
// each row, because finding them touches the file system.
struct DefaultValues {
  std::string pictures;
  std::string temp;
};

// ---- one field, by the C++ type of its member ----

void set_default(TMainSettings& s, const sk::Field& f, const sk::Def& d, const DefaultValues& dv) {
  // Only string members use this text; the numeric ones below convert d.number instead.
  const std::string text = d.kind == sk::Def::Pictures     ? dv.pictures
                           : d.kind == sk::Def::TempFolder ? dv.temp
                                                           : std::string(d.text);
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](std::string TMainSettings::*m) { s.*m = text; },
                 [&](int TMainSettings::*m) { s.*m = static_cast<int>(d.number); },
                 [&](bool TMainSettings::*m) { s.*m = d.number != 0; },
                 [&](std::uint8_t TMainSettings::*m) { s.*m = static_cast<std::uint8_t>(d.number); },
                 [&](std::uint32_t TMainSettings::*m) { s.*m = static_cast<std::uint32_t>(d.number); },
                 [&](float TMainSettings::*m) { s.*m = static_cast<float>(d.number); },
             },
             f);
}

// A missing key or an unparsable number leaves the member as it was, which is what lets a file be
// read over defaults or over earlier values.
void read_field(TMainSettings& s, const sk::Field& f, const std::optional<std::string>& v) {
  if (!v) return;
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](std::string TMainSettings::*m) { s.*m = *v; },
                 [&](int TMainSettings::*m) {
                   if (auto n = platform::parse_int32(*v)) s.*m = *n;
                 },
                 [&](bool TMainSettings::*m) {
                   if (auto n = platform::parse_int32(*v)) s.*m = *n != 0;
                 },
                 [&](std::uint8_t TMainSettings::*m) {
                   // Keeps the low byte instead of refusing large numbers: 300 is stored as 44 and
                   // -1 as 255.
                   if (auto n = platform::parse_int32(*v)) s.*m = static_cast<std::uint8_t>(*n & 0xFF);
                 },
                 [&](std::uint32_t TMainSettings::*m) {
                   // Parsed as 64 bits because the upper half of the unsigned range, from
                   // 2147483648 on, does not fit a signed 32-bit integer. A negative number wraps:
                   // -1 becomes 4294967295.
                   if (auto n = platform::parse_int64(*v)) s.*m = static_cast<std::uint32_t>(*n & 0xFFFFFFFFll);
                 },
                 [&](float TMainSettings::*m) {
                   float x;
                   if (parse_float(*v, x)) s.*m = x;
                 },
             },
             f);
}

// The counterpart of read_field: each type is written in a form that read_field parses. A row
// without a member gives an empty string.
std::string field_text(const TMainSettings& s, const sk::Field& f) {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::string(); },
                        [&](std::string TMainSettings::*m) { return s.*m; },
                        [&](int TMainSettings::*m) { return std::to_string(s.*m); },
                        [&](bool TMainSettings::*m) { return std::string(s.*m ? "1" : "0"); },
                        [&](std::uint8_t TMainSettings::*m) { return std::to_string(unsigned(s.*m)); },
                        [&](std::uint32_t TMainSettings::*m) { return std::to_string(s.*m); },
                        [&](float TMainSettings::*m) { return float_text(s.*m); },
                    },
                    f);
}

// Corrects one integer field after reading. Rows without a range, engine-only ranges in the GUI
// build and members that are not int are passed over.
void apply_range(TMainSettings& s, const sk::KeyRow& row) {
  const sk::Range& r = row.range;
  if (r.kind == sk::Range::None) return;
  if (r.engine_only && s.build() != SettingsBuild::Engine) return;
  auto* m = std::get_if<int TMainSettings::*>(&row.field);
  if (!m) return;
  int& v = s.**m;
  if (v >= r.lo && v <= r.hi) return;
  // For a range of 0 to 100 and a value of 150, the Replace kind stores the row's replacement,
  // while the other kind stores the nearer bound, 100.
  if (r.kind == sk::Range::Replace) v = r.replacement;
  else v = v < r.lo ? r.lo : r.hi;
}

// ---- lists and thumbnail sets ----

int list_count(const IniFile& ini, std::string_view sec, std::string_view key, int def) {
  const int n = read_int(ini, sec, key, def);
  // A negative count reads as no entries instead of abandoning the rest of the file.
  return std::clamp(n, 0, kMaxListEntries);
}

// Reads dest_path, same_as_source and sub_folder when the file lists no places, so the rows of
// those fields must stand before the Places row in the key table; otherwise the place made here
// would carry the values from before the read.
void read_places(TMainSettings& s, const IniFile& ini) {
  // Not taken through list_count, because the raw count decides between making one place from the
  // single-folder fields and reading the list.
  const int count = read_int(ini, "Places", "Count", 0);
  s.save_places.clear();
  if (count < 1) {
    TSavePlace p;
    p.place_type = "local";
    p.folder = s.dest_path;
    if (s.build() == SettingsBuild::Gui) {
      p.option = s.same_as_source ? 0 : 2;
    } else {
      p.subfolder = s.sub_folder;
      // The engine turns a non-blank sub_folder into option 1, a subfolder of the source folder.
      // The GUI branch does not look at sub_folder and chooses only between 0 and 2.
      p.option = s.same_as_source ? 0 : (!trimmed(s.sub_folder).empty() ? 1 : 2);
    }
    s.save_places.push_back(std::move(p));
    return;
  }
  const int n = std::min(count, kMaxListEntries);
  s.save_places.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    TSavePlace p;
    p.place_type = ini.read_string("Places", "Type" + k, "");
    p.folder = ini.read_string("Places", "Folder" + k, "");
    p.subfolder = ini.read_string("Places", "Subfolder" + k, "");
    p.option = read_int(ini, "Places", "Option" + k, 2);
    p.custom_ind = read_int(ini, "Places", "Custom_ind" + k, 2);
    s.save_places.push_back(std::move(p));
  }
}

// Keys of a longer earlier list stay in the file: going from three places to one leaves Type2 and
// Type3 behind, and only Count keeps the reader away from them. The other list writers rely on
// their counts in the same way.
void write_places(const TMainSettings& s, IniFile& ini) {
  ini.set("Places", "Count", std::to_string(s.save_places.size()));
  for (std::size_t i = 0; i < s.save_places.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    const TSavePlace& p = s.save_places[i];
    ini.set("Places", "Type" + k, p.place_type);
    ini.set("Places", "Folder" + k, p.folder);
    ini.set("Places", "Subfolder" + k, p.subfolder);
    ini.set("Places", "Option" + k, std::to_string(p.option));
    ini.set("Places", "Custom_ind" + k, std::to_string(p.custom_ind));
  }
}

// The deleted mark and ind are not stored, so each entry comes back as not deleted and with ind 0.
void read_custom_places(TMainSettings& s, const IniFile& ini) {
  const int n = list_count(ini, "CustomPlaces", "Count", 0);
  s.custom_places.clear();
  s.custom_places.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    TCustomPlace c;
    c.name = ini.read_string("CustomPlaces", "Name" + k, "");
    c.folder = ini.read_string("CustomPlaces", "Folder" + k, "");
    c.subfolder = ini.read_string("CustomPlaces", "Subfolder" + k, "");
    c.option = read_int(ini, "CustomPlaces", "Option" + k, 2);
    c.deleted = false;
    s.custom_places.push_back(std::move(c));
  }
}

// Deleted entries vanish and the others are renumbered from 1.
void write_custom_places(const TMainSettings& s, IniFile& ini) {
  // This zero stands when there are no entries or all of them are deleted; otherwise the last line
  // replaces it with the number of entries kept.
  ini.set("CustomPlaces", "Count", "0");
  int i = 0;
  for (const TCustomPlace& c : s.custom_places) {
    if (c.deleted) continue;
    const std::string k = std::to_string(++i);
    ini.set("CustomPlaces", "Name" + k, c.name);
    ini.set("CustomPlaces", "Folder" + k, c.folder);
    ini.set("CustomPlaces", "Subfolder" + k, c.subfolder);
    ini.set("CustomPlaces", "Option" + k, std::to_string(c.option));
  }
  if (i > 0) ini.set("CustomPlaces", "Count", std::to_string(i));
}

void read_svg_fonts(TMainSettings& s, const IniFile& ini) {
  const int n = list_count(ini, "SVG", "Count", 0);
  s.svg_fonts.clear();
  s.svg_fonts.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    s.svg_fonts.push_back({ini.read_string("SVG", "Font1_" + k, ""), ini.read_string("SVG", "Font2_" + k, "")});
  }
}

void write_svg_fonts(const TMainSettings& s, IniFile& ini) {
  ini.set("SVG", "Count", std::to_string(s.svg_fonts.size()));
  for (std::size_t i = 0; i < s.svg_fonts.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    ini.set("SVG", "Font1_" + k, s.svg_fonts[i].font1);
    ini.set("SVG", "Font2_" + k, s.svg_fonts[i].font2);
  }
}

// The pen count defaults to no pens: a file without pens must not grow some from the SVG fonts.
void read_plt_pens(TMainSettings& s, const IniFile& ini) {
  const int n = list_count(ini, "PLT", "Pens_Count", 0);
  s.plt_pens.clear();
  s.plt_pens.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    TPLTPens p;
    // A pen inside the count but with its keys missing still becomes usable: number 1, width 0.4,
    // black. The width stays text, so it is written back exactly as it was read.
    p.num = read_int(ini, "PLT", "Pen_num_" + k, 1);
    p.width = ini.read_string("PLT", "Pen_width_" + k, "0.4");
    p.color = ini.read_string("PLT", "Pen_color_" + k, "rgb(0,0,0)");
    s.plt_pens.push_back(std::move(p));
  }
}

void write_plt_pens(const TMainSettings& s, IniFile& ini) {
  ini.set("PLT", "Pens_Count", std::to_string(s.plt_pens.size()));
  for (std::size_t i = 0; i < s.plt_pens.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    ini.set("PLT", "Pen_num_" + k, std::to_string(s.plt_pens[i].num));
    ini.set("PLT", "Pen_width_" + k, s.plt_pens[i].width);
    ini.set("PLT", "Pen_color_" + k, s.plt_pens[i].color);
  }
}

// Shared by the reader and the writer, so both use the same section name for a set.
std::string thumb_section(int set) { return set == 0 ? "Thumbnails" : "Thumbnails_" + std::to_string(set); }

// Each key is looked up on its own, and a missing or unparsable one keeps the slot's present
// value. The variant in row.slots names the array and set picks the element, so set must stay
// below kThumbSets.
void read_thumb_set(TMainSettings& s, const IniFile& ini, int set) {
  const std::string sec = thumb_section(set);
  for (const sk::ThumbRow& row : sk::thumb_rows()) {
    const auto v = ini.get(sec, row.key);
    if (!v) continue;
    std::visit(Overloaded{
                   [&](std::array<bool, kThumbSets> TMainSettings::*m) {
                     if (auto n = platform::parse_int32(*v)) (s.*m)[set] = *n != 0;
                   },
                   [&](std::array<int, kThumbSets> TMainSettings::*m) {
                     if (auto n = platform::parse_int32(*v)) (s.*m)[set] = *n;
                   },
                   [&](std::array<std::string, kThumbSets> TMainSettings::*m) { (s.*m)[set] = *v; },
               },
               row.slots);
  }
}

void read_thumbs(TMainSettings& s, const IniFile& ini) {
  // [Thumbnails] is read twice: here into the older single fields, then as set 0 of the arrays.
  for (const sk::ThumbRow& row : sk::thumb_rows()) read_field(s, row.single, ini.get("Thumbnails", row.key));
  for (int set = 0; set < kThumbSets; ++set) read_thumb_set(s, ini, set);
  s.count_thumb = kThumbSets;
  // Derived from the flags just read, so it goes stale if create_thumb_arr is changed later
  // without being worked out again.
  s.create_any_thumb = std::any_of(s.create_thumb_arr.begin(), s.create_thumb_arr.end(), [](bool b) { return b; });
}

void write_thumb_set(const TMainSettings& s, IniFile& ini, int set) {
  const std::string sec = thumb_section(set);
  for (const sk::ThumbRow& row : sk::thumb_rows()) {
    std::visit(Overloaded{
                   [&](std::array<bool, kThumbSets> TMainSettings::*m) { ini.set(sec, row.key, (s.*m)[set] ? "1" : "0"); },
                   [&](std::array<int, kThumbSets> TMainSettings::*m) { ini.set(sec, row.key, std::to_string((s.*m)[set])); },
                   [&](std::array<std::string, kThumbSets> TMainSettings::*m) { ini.set(sec, row.key, (s.*m)[set]); },
               },
               row.slots);
  }
}

void write_thumbs(const TMainSettings& s, IniFile& ini) {
  write_thumb_set(s, ini, 0);
  // read_thumbs goes through the fixed kThumbSets sets whatever number stands here.
  ini.set("Thumbnails", "Count_more", std::to_string(kThumbSets));
  for (int set = 1; set < kThumbSets; ++set) write_thumb_set(s, ini, set);
}

// The encoding passed to IniFile::load, which differs by build. It concerns loading only; both
// builds save as UTF-16LE.
TextEncoding no_mark_encoding(SettingsBuild build) {
  return build == SettingsBuild::Engine ? TextEncoding::Ansi : TextEncoding::Utf16LE;
}

// Writes `s` (already prepared: option numbers from flags, count_thumb, language) into the file.
void write_file(const TMainSettings& s, const std::string& filename, int mode) {
  IniFile ini(TextEncoding::Utf16LE);
  // Loading the present contents first is what preserves keys that the rows do not cover. The
  // result is ignored on purpose: a missing file simply means starting empty.
  ini.load(filename, no_mark_encoding(s.build()));
  // Set again after the load, so the save uses UTF-16LE whatever encoding the load left in place.
  ini.set_encoding(TextEncoding::Utf16LE);
  const auto rows = sk::key_rows();
  // The outer loop makes the section order come from section_order and not from the table. A row
  // whose section is not in that list is never written, so a new section has to be added there as
  // well as in the rows.
  for (std::string_view sec : sk::section_order(s.build())) {
    for (const sk::KeyRow& row : rows) {
      if (sec != row.section || !sk::row_writes(row, s.build(), mode)) continue;
      switch (row.hook) {
        case sk::Hook::None: {
          std::string v = field_text(s, row.field);
          if (row.flags & sk::kUpper) v = upper_ascii(std::move(v));
          // The engine alone adds these quotes, and read_ini_settings strips them under the same
          // two conditions; the two places must change together.
          if ((row.flags & sk::kEngineQuoted) && s.build() == SettingsBuild::Engine) v = '"' + v + '"';
          ini.set(row.section, row.key, v);
          break;
        }
        case sk::Hook::Places: write_places(s, ini); break;
        case sk::Hook::CustomPlaces: write_custom_places(s, ini); break;
        case sk::Hook::SvgFonts: write_svg_fonts(s, ini); break;
        case sk::Hook::PltPens: write_plt_pens(s, ini); break;
        case sk::Hook::Thumbs: write_thumbs(s, ini); break;
        case sk::Hook::MainName:
          if (mode == kIniPageExtract) ini.set("Main", "Name", upper_ascii(s.dest_ext));
          break;
      }
    }
  }
  ini.save(filename, 0600);
}

// write_file stores the option numbers and not the flags, so a flag changed since the last read
// would be lost without this step. It changes the object it is given, including an empty
// lang_file, which is why write_ini_copy passes a copy.
void prepare_for_writing(TMainSettings& s) {
  s.options_from_flags();
  s.count_thumb = kThumbSets;
  if (s.lang_file.empty()) s.lang_file = "english";
}

}  // namespace

std::string get_special_folder_path() {
  std::filesystem::path p = platform::pictures_dir();
  std::error_code ec;
  // The error_code form does not throw when the folder cannot be created; the path is returned all
  // the same. The loop below stops at one character, so the root "/" survives.
  std::filesystem::create_directories(p, ec);
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void TMainSettings::SetDefault() {
  // Saved before the assignment below, which resets the whole object, run-time fields and lists
  // included.
  const std::string keep_lang = lang_file;
  *this = TMainSettings(build_);
  const DefaultValues dv{pictures_default(), temp_default()};
  for (const sk::KeyRow& row : sk::key_rows()) {
    // Rows with a hook describe lists or thumbnail sets and are filled in by hand further down;
    // rows that this build does not have keep their zero, false or empty value.
    if (row.hook != sk::Hook::None || !sk::row_present(row, build_)) continue;
    // A row may carry a separate default for the engine; the kind Same means that the common one
    // applies.
    const sk::Def& d = (build_ == SettingsBuild::Engine && row.engine.kind != sk::Def::Same) ? row.engine : row.def;
    set_default(*this, row.field, d, dv);
  }
  lang_file = (build_ == SettingsBuild::Gui && !keep_lang.empty()) ? keep_lang : "english";

  // The GUI starts with one place, the subfolder "Converted" of the source folder. The engine's
  // list stays empty here, and read_places makes an entry when a file has none.
  if (build_ == SettingsBuild::Gui) save_places.push_back({"local", "", "Converted", 1, 0});
  view_width = 700;
  view_height = 500;
  // Centres the view on the main window, so it must follow the loop that sets the window fields.
  // With window_left 100 and window_width 1000 this gives 100 + 300 / 2 = 250; a window narrower
  // than 700 moves the view to the left of it.
  view_left = window_left + (window_width - 700) / 2;
  view_top = window_top + (window_height - 500) / 2;
  scale_koef = 1.0f;

  for (int i = 0; i < kThumbSets; ++i) {
    create_thumb_arr[i] = false;
    thumb_folder_arr[i] = dv.pictures;
    thumb_width_arr[i] = 100;
    thumb_height_arr[i] = 100;
    thumb_resize_type_arr[i] = 0;
    thumb_not_resize_arr[i] = false;
    thumb_mask_arr[i] = "<filename>_thumb";
    thumb_counter_arr[i] = 0;
    thumb_ext_arr[i] = "jpg";
    thumb_jpg_q_arr[i] = 80;
    thumb_first_p_arr[i] = false;
  }
  count_thumb = kThumbSets;
  thumb_folder = dv.pictures;
  thumb_width = thumb_height = 100;
  thumb_mask = "<filename>_thumb";
  thumb_ext = "jpg";

  timeout = -1;
  file_age = -1;
  multipage_start = multipage_end = 1;
  // The rows set only the option numbers, so the matching flags are derived here.
  normalise_options();
}

// Treats the numbers as the source: after clamping, exactly one flag in each group is true. A
// multipage_option of 0 becomes 1 and sets convert_one_to_one, while 9 becomes 4 and sets
// save_group_to_one.
void TMainSettings::normalise_options() {
  multipage_option = std::clamp(multipage_option, 1, 4);
  multipage_group = std::max(multipage_group, 1);
  color_option = std::clamp(color_option, 1, 3);
  dpi_option = std::clamp(dpi_option, 1, 2);
  case_option = std::clamp(case_option, 1, 2);
  convert_one_to_one = multipage_option == 1;
  save_all_to_one = multipage_option == 2;
  save_separately = multipage_option == 3;
  save_group_to_one = multipage_option == 4;
  use_original_colors = color_option == 1;
  use_optimum_colors = color_option == 2;
  use_defined_colors = color_option == 3;
  use_original_dpi = dpi_option == 1;
  use_defined_dpi = dpi_option == 2;
  upper_case_name = case_option == 1;
  lower_case_name = case_option == 2;
}

// Treats the flags as the source and does not change them, even when several in a group are set.
// With none set, the number falls back to 1, except for colours, where it is 2, the number of
// use_optimum_colors.
void TMainSettings::options_from_flags() {
  int m = -1;
  if (convert_one_to_one) m = 1;
  if (save_all_to_one) m = 2;
  if (save_separately) m = 3;
  if (save_group_to_one) m = 4;
  multipage_option = m < 0 ? 1 : m;
  int c = -1;
  if (use_original_colors) c = 1;
  if (use_optimum_colors) c = 2;
  if (use_defined_colors) c = 3;
  color_option = c < 0 ? 2 : c;
  int d = -1;
  if (use_original_dpi) d = 1;
  if (use_defined_dpi) d = 2;
  dpi_option = d < 0 ? 1 : d;
  int k = -1;
  if (upper_case_name) k = 1;
  if (lower_case_name) k = 2;
  case_option = k < 0 ? 1 : k;
}

bool TMainSettings::read_ini_settings(const std::string& _filename, int _ini_cfg) {
  if (build_ == SettingsBuild::Gui) {
    only_first_page = false;
    preview_max_size = -1;
  }
  IniFile ini;
  if (!ini.load(_filename, no_mark_encoding(build_))) return false;

  const auto rows = sk::key_rows();
  for (const sk::KeyRow& row : rows) {
    if (!sk::row_reads(row, build_, _ini_cfg)) continue;
    switch (row.hook) {
      case sk::Hook::None: {
        auto v = ini.get(row.section, row.key);
        if (row.flags & sk::kUpper) {
          if (auto* m = std::get_if<std::string TMainSettings::*>(&row.field)) {
            // A stored value is taken exactly as written; only when the key is missing is the
            // present value put into upper case.
            this->**m = v ? *v : upper_ascii(this->**m);
            break;
          }
        }
        if (v && (row.flags & sk::kEngineQuoted) && build_ == SettingsBuild::Engine) v = without_quotes(*v);
        read_field(*this, row.field, v);
        break;
      }
      case sk::Hook::Places: read_places(*this, ini); break;
      case sk::Hook::CustomPlaces: read_custom_places(*this, ini); break;
      case sk::Hook::SvgFonts: read_svg_fonts(*this, ini); break;
      case sk::Hook::PltPens: read_plt_pens(*this, ini); break;
      case sk::Hook::Thumbs: read_thumbs(*this, ini); break;
      case sk::Hook::MainName: break;  // written for page extraction, never read
    }
  }

  // Runs after all rows are read and tests row_present, not row_reads, so fields whose keys this
  // mode skips are corrected too.
  for (const sk::KeyRow& row : rows)
    if (sk::row_present(row, build_)) apply_range(*this, row);
  thumb_resize_type = std::clamp(thumb_resize_type, 0, 3);
  // Must come last, since the flags have to reflect the option numbers after the range
  // corrections.
  normalise_options();
  return true;
}

// Changes this object before saving, so callers that share it between threads need write_ini_copy
// instead.
bool TMainSettings::write_ini_settings(const std::string& _filename, int _ini_cfg) {
  prepare_for_writing(*this);
  write_file(*this, _filename, _ini_cfg);
  return true;
}

bool TMainSettings::write_ini_copy(const std::string& _filename, int _ini_cfg) const {
  TMainSettings copy = *this;
  prepare_for_writing(copy);
  write_file(copy, _filename, _ini_cfg);
  return true;
}

// Sets the log fields of this object and writes only them and an empty source folder, leaving
// other keys in the file alone. The window fields must already hold their values: with window_left
// 100 and window_width 1000, log_left is 100 + 315 / 2 = 257, as the division drops the half.
bool TMainSettings::write_default_log(const std::string& _filename) {
  log_height = 455;
  log_width = 685;
  log_left = window_left + (window_width - 685) / 2;
  log_top = window_top + (window_height - 455) / 2;
  log_w1 = log_w2 = log_w3 = log_w4 = 0;
  IniFile ini(TextEncoding::Utf16LE);
  ini.load(_filename, no_mark_encoding(build_));
  ini.set_encoding(TextEncoding::Utf16LE);
  ini.set("Main", "Source_folder", "");
  ini.set("Log", "Left", std::to_string(log_left));
  ini.set("Log", "Top", std::to_string(log_top));
  ini.set("Log", "Height", std::to_string(log_height));
  ini.set("Log", "Width", std::to_string(log_width));
  ini.set("Log", "W1", std::to_string(log_w1));
  ini.set("Log", "W2", std::to_string(log_w2));
  ini.set("Log", "W3", std::to_string(log_w3));
  ini.set("Log", "W4", std::to_string(log_w4));
  ini.save(_filename, 0600);
  return true;
}

// Takes the items off the front of the list one at a time, comparing each as a single page and
// then as a range. For page 4 in "1,3-5,8-", "1" fails and "3-5" gives start 3 and end 5, so the
// answer is true.
bool TMainSettings::in_list(int _page, std::string_view _list) {
  const std::string page = std::to_string(_page);
  // The added comma ends the last item like the others. An empty list becomes just ",", where the
  // comma at position 0 stops the loop at once and the answer is false.
  std::string list = trimmed(_list) + ",";
  for (std::size_t pos = list.find(','); pos != std::string::npos && pos >= 1; pos = list.find(',')) {
    const std::string item = trimmed(std::string_view(list).substr(0, pos));
    if (item == page) return true;
    const std::size_t dash = item.find('-');
    if (dash != std::string::npos) {
      // A blank or unreadable side becomes -1, meaning open: "8-" covers 8 and up, "-5" covers
      // everything to 5, and "-" alone matches nothing.
      auto side = [](std::string_view t) { return t.empty() ? -1 : platform::parse_int32(t).value_or(-1); };
      const int start = side(item.substr(0, dash));
      const int end = side(std::string_view(item).substr(dash + 1));
      if (start >= 0) {
        if (_page >= start && (end < 0 || _page <= end)) return true;
      } else if (end > 0 && _page <= end) {
        return true;
      }
    }
    list.erase(0, pos + 1);
  }
  return false;
}

}  // namespace pav
