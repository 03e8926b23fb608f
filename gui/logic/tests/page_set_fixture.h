/*
 * Builds settings objects for the page-table tests and turns them into things a test can compare:
 * key names and file bytes. A Field is a variant of member pointers, so reads and writes go
 * through std::visit, with monostate standing for no field. far_object starts from the defaults,
 * walks the bindings of a PageSet and picks a new value by each binding's encoding. Its result can
 * be written with file_bytes or set against the defaults with changed_keys, whose names match
 * those of bound_keys because both come from the same key table.
 */
#pragma once
// Helpers of the page-table tests: settings keys of bound fields, a settings object with every
// bound field away from its default, the user file's bytes and the keys two objects differ in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "gui/logic/settings_pages.h"
#include "settings/settings_keys.h"

namespace pav::gui::settings_pages::test {

namespace fs = std::filesystem;

inline TMainSettings defaults() {
  TMainSettings s(SettingsBuild::Gui);
  s.SetDefault();
  return s;
}

// "Section/Key" of a bound field, from the settings key table.
inline std::string key_of(const Field& f) {
  // Rows without a field are passed over, so an empty Field ends at the fallback below. Fields
  // that have no row share that one name and take a single place in a set.
  for (const auto& row : settings_keys::key_rows())
    if (!std::holds_alternative<std::monostate>(row.field) && row.field == f)
      return std::string(row.section) + "/" + row.key;
  return "(unstored)";
}

inline std::set<std::string> bound_keys(const Page& p) {
  std::set<std::string> keys;
  for (const Binding& b : p.bindings)
    for (const Field& f : b.fields) keys.insert(key_of(f));
  return keys;
}

inline long long number(const TMainSettings& o, const Field& f) {
  return std::visit(
      [&](auto m) -> long long {
        // A string or an empty field reads as 0, so far_object can fetch the old number before it
        // looks at the encoding.
        if constexpr (std::is_same_v<decltype(m), std::monostate> ||
                      std::is_same_v<decltype(m), std::string TMainSettings::*>)
          return 0;
        else
          return static_cast<long long>(o.*m);
      },
      f);
}
inline void set_number(TMainSettings& o, const Field& f, long long v) {
  std::visit(
      [&](auto m) {
        // Strings and empty fields are left alone here; a text has to be assigned through its own
        // member pointer.
        if constexpr (!std::is_same_v<decltype(m), std::monostate> &&
                      !std::is_same_v<decltype(m), std::string TMainSettings::*>)
          o.*m = static_cast<std::remove_reference_t<decltype(o.*m)>>(v);
      },
      f);
}

// Every bound field at an in-range value other than its default, made from the tables. The
// option numbers and their flags are then made to agree, as the settings file keeps them.
inline TMainSettings far_object(const PageSet& set) {
  TMainSettings s = defaults();
  const TMainSettings d = defaults();
  for (const Page& p : set.pages())
    for (const Binding& b : p.bindings) {
      // A binding without fields gets an empty Field, whose old number is 0 and whose number
      // writes do nothing.
      const Field& f = b.fields.empty() ? Field{} : b.fields[0];
      const long long was = number(d, f);
      const Control* c = b.controls.empty() ? nullptr : set.find_control(b.controls.back());
      auto each = [&](long long v) {
        for (const Field& g : b.fields) set_number(s, g, v);
      };
      switch (b.encoding) {
        case Encoding::Check:
        case Encoding::InvertedCheck:
        case Encoding::ExactlyOne:
          set_number(s, f, was ? 0 : 1);
          break;
        case Encoding::RadioValue:
        case Encoding::ValueMap:
          // With values 1, 2 and 5, a default of 5 becomes 1 and another default becomes 5.
          set_number(s, f, was == b.values.back() ? b.values.front() : b.values.back());
          break;
        case Encoding::Index:
          // With four items the last index is 3: a default of 3 goes to 0, another one to 3. The
          // binding's fields get the same number.
          each(was == long(c->items.size()) - 1 ? 0 : long(c->items.size()) - 1);
          break;
        case Encoding::IndexPlusOne:
          set_number(s, f, was == 1 ? 2 : 1);
          break;
        case Encoding::Spin:
          set_number(s, f, was == c->hi ? c->lo : c->hi);
          break;
        case Encoding::Text: {
          std::string text = "far " + key_of(f);
          for (char& ch : text)
            if (ch == '/') ch = '_';
          s.*std::get<std::string TMainSettings::*>(f) = text;
          break;
        }
        case Encoding::Swatch:
          set_number(s, b.fields[0], 18);
          set_number(s, b.fields[1], 52);
          set_number(s, b.fields[2], 86);
          break;
        case Encoding::SignedIndexPlusOne:
        case Encoding::ZeroOrIndexPlusOne:
          set_number(s, f, long(c->items.size()));
          break;
        case Encoding::SignedSpin:
          set_number(s, f, c->hi);
          break;
        case Encoding::ExtensionList: {
          // The boxes the default leaves unticked.
          const std::string had = d.*std::get<std::string TMainSettings::*>(f);
          std::string list = ";";
          for (const char* part : b.texts) {
            // The first extension of a box decides whether it was ticked. Semicolons on both sides
            // make it match a whole entry, so tif is not found in ;tiff;.
            const std::string probe = ";" + std::string(part).substr(0, std::string(part).find(';')) + ";";
            if (had.find(probe) == std::string::npos) list += part;
          }
          s.*std::get<std::string TMainSettings::*>(f) = list;
          break;
        }
        case Encoding::Epsg:
          set_number(s, f, 32633);
          break;
        case Encoding::LanguageCode:
          s.*std::get<std::string TMainSettings::*>(f) = "nld";
          break;
        case Encoding::Derived:
          break;
      }
    }
  s.options_from_flags();
  s.normalise_options();
  return s;
}

// The settings come in by value, so the write cannot change the caller's object. Binary mode keeps
// the line ends as they are on disk.
inline std::string file_bytes(TMainSettings s, const fs::path& path) {
  s.write_ini_settings(path.string(), kIniUserFile);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fields in which two settings objects differ, as keys.
inline std::set<std::string> changed_keys(const TMainSettings& a, const TMainSettings& b) {
  std::set<std::string> keys;
  for (const auto& row : settings_keys::key_rows()) {
    const bool differs = std::visit(
        [&](auto m) {
          if constexpr (std::is_same_v<decltype(m), std::monostate>)
            return false;
          else
            return !(a.*m == b.*m);
        },
        row.field);
    if (differs) keys.insert(std::string(row.section) + "/" + row.key);
  }
  return keys;
}

}  // namespace pav::gui::settings_pages::test
