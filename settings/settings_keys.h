#pragma once
// The key tables of the job settings file, as data: one row per stored field (section, key,
// field, type by the field's C++ type, defaults of both builds, range on reading, and the mode
// and build rules). Rows of a section stand in the order they are written; a few rows are hooks
// for the parts with a shape of their own (lists, thumbnail sets, the mode-3 name).
#include "settings/main_settings.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace pav::settings_keys {

using Field = std::variant<std::monostate, std::string TMainSettings::*, int TMainSettings::*,
                           bool TMainSettings::*, std::uint8_t TMainSettings::*, std::uint32_t TMainSettings::*,
                           float TMainSettings::*>;

enum class Hook { None, Places, CustomPlaces, SvgFonts, PltPens, MainName, Thumbs };

struct Def {
  enum Kind { Number, Text, Pictures, TempFolder, Same };
  Kind kind = Same;
  std::int64_t number = 0;
  const char* text = "";
};

struct Range {
  enum Kind { None, Clamp, Replace };
  Kind kind = None;
  int lo = 0, hi = 0, replacement = 0;
  bool engine_only = false;
};

// Mode and build rules of a row.
enum Flags : unsigned {
  kMode1 = 1u << 0,            // only in mode 1 (the user file)
  kNot3 = 1u << 1,             // GUI build: neither written nor read in mode 3
  kGuiOnly = 1u << 2,          // the engine build neither writes nor reads it
  kEngineOnly = 1u << 3,       // the GUI build neither writes nor reads it
  kEngineNoWrite = 1u << 4,    // the engine build reads it but never writes it
  kGuiWriteNot3 = 1u << 5,     // GUI build: read in every mode, written outside mode 3
  kEngineAllModes = 1u << 6,   // engine build: read and written in every mode despite kMode1
  kEngineReadAlways = 1u << 7, // engine build: read in every mode despite kMode1
  kGuiNoWrite = 1u << 8,       // GUI build: read only (written by write_default_log)
  kUpper = 1u << 9,            // written in upper case; read with the upper-cased value as default
  kEngineQuoted = 1u << 10,    // engine build: written between double quotes, every quote removed on reading
};

struct KeyRow {
  const char* section;
  const char* key;
  Field field;
  Def def;      // GUI build's default (both builds unless `engine` says otherwise)
  unsigned flags = 0;
  Def engine;   // engine build's default when it differs
  Range range;
  Hook hook = Hook::None;
};

// Builders of rows, for the key table and the option table.
namespace make {
constexpr Def N(std::int64_t v) { return Def{Def::Number, v, ""}; }
constexpr Def S(const char* s) { return Def{Def::Text, 0, s}; }
inline constexpr Def kPict{Def::Pictures, 0, ""};
inline constexpr Def kTemp{Def::TempFolder, 0, ""};
inline constexpr Def kSame{};
inline constexpr Def kEmpty{Def::Text, 0, ""};
inline constexpr Def kTrue = N(1);
inline constexpr Def kFalse = N(0);
constexpr Range clamp(int lo, int hi) { return Range{Range::Clamp, lo, hi, 0, false}; }
constexpr Range replace(int lo, int hi, int v) { return Range{Range::Replace, lo, hi, v, false}; }
inline KeyRow k(const char* sec, const char* key, Field f, Def def, unsigned flags = 0, Def eng = kSame, Range r = {}) {
  return KeyRow{sec, key, f, def, flags, eng, r, Hook::None};
}
}  // namespace make

// Every row, grouped by section in the GUI build's order of sections.
std::span<const KeyRow> key_rows();
// Section order of a fresh file for each build.
std::span<const std::string_view> section_order(SettingsBuild build);

// One key of a thumbnail set: the slot array and, for set 0, the older single field.
struct ThumbRow {
  const char* key;
  std::variant<std::array<bool, kThumbSets> TMainSettings::*, std::array<int, kThumbSets> TMainSettings::*,
               std::array<std::string, kThumbSets> TMainSettings::*>
      slots;
  Field single;
};
std::span<const ThumbRow> thumb_rows();

bool row_present(const KeyRow& row, SettingsBuild build);

bool row_reads(const KeyRow& row, SettingsBuild build, int mode);
bool row_writes(const KeyRow& row, SettingsBuild build, int mode);

}  // namespace pav::settings_keys
