/*
 * Translates between a gallery look and the command line that stores it. The look's index alone
 * decides which of three command families is written, and decoding reverses the same offsets, so
 * the index limits in both directions must change together. Out-of-range looks fall back to "None"
 * and intensities are clamped to 0 to 100.
 */
#include "gui/logic/preview/stylize_codec.h"

#include <array>

#include "gui/logic/actions/codec_support.h"
#include "platform/ini.h"

namespace pav::gui {

namespace {

// Looks 1 to 29 write Stylize2(index;i), 30 to 42 Stylize(index - 29), 43 to 53 an effect.
constexpr std::array<const char*, kStylizeLooks> kCaptions = {
    "None", "Warm", "Cool", "Protanomaly", "Deuteranomaly", "Tritanomaly", "Protanopia", "Deuteranopia",
    "Tritanopia", "Achromatomaly", "Instant Film", "Slide Film", "Toy Camera", "Gothic", "Elegant", "Wine Red",
    "Jade", "Halo", "Fantasy", "Sepia", "Umber", "Retro", "Vintage", "Grayscale", "Black and White",
    "Three-Strip", "Sharpen", "LSD", "Night Vision", "Invert",
    // 30 ..
    "Vintage 2", "Toy Camera 2", "Clarity", "Noir Red", "Sunrise", "Cross Process", "Orange Peel", "Love",
    "Grungy", "Golden Fade", "Pinhole", "Old Boot", "Cross Film",
    // 43 ..
    "Spray", "Fisheye", "Mosaic", "Twist", "Tile", "Trace", "Solarize", "Posterize", "Ripple Random",
    "Ripple Tooth", "Ripple Triangle"};

// The command names of looks 43 to 53, as the engine reads them.
constexpr std::array<const char*, 11> kEffects = {"Spray", "Fisheye", "Mosaic", "Twist", "Tile",
                                                  "Trace", "Solorize", "Posterize", "Ripple_random",
                                                  "Ripple_tooth", "Ripple_triangle"};

constexpr IntRange kLooks{0, kStylizeLooks - 1};
constexpr IntRange kStrength{0, 100};

bool in_range(int i) { return i >= 0 && i < kStylizeLooks; }

}  // namespace

const char* stylize_caption(int index) { return in_range(index) ? kCaptions[size_t(index)] : ""; }

// Looks 30 to 42 have none because their command carries only a number. "None" (0) and "Invert"
// (29) have none either, though encode_stylize still writes the value for them.
bool stylize_has_intensity(int index) { return (index >= 1 && index <= 28) || (index >= 43 && index <= 53); }

std::string encode_stylize(const StylizeModel& m) {
  const int sel = in_range(m.sel_ind) ? m.sel_ind : 0;
  const std::string i = std::to_string(kStrength.clamp(m.intensity));
  if (sel <= 29) return command_text("Stylize2", {std::to_string(sel), i});
  // Look 35 is written as Stylize with argument 6.
  if (sel <= 42) return command_text("Stylize", {std::to_string(sel - 29)});
  // Looks 43 to 53 map to entries 0 to 10. The caption cannot serve as the command name, since the
  // two are spelled differently, as in "Ripple Random" and "Ripple_random".
  return command_text(kEffects[size_t(sel - 43)], {i});
}

bool decode_stylize(std::string_view line, StylizeModel& m) {
  const auto args = read_line(line, CloseAt::Last);
  if (!args) return false;
  // Set before the arguments are examined, so an unknown command or an out-of-range number ends as
  // "None" without a tile and still gives true. The intensity keeps its earlier value unless a
  // branch below sets it.
  m.sel_ind = 0;
  m.highlighted = -1;
  long long a = 0;
  if (!whole_number(args->operator[](1), a)) return true;
  int sel = -1;
  if (args->name == "stylize") {
    // Reverses the offset of the encoder: 6 gives look 35, while 0 or 14 gives no look.
    sel = a >= 1 && a <= 13 ? int(a + 29) : -1;
  } else if (args->name == "stylize2") {
    sel = a >= 0 && a <= 29 ? int(a) : -1;
    long long n = kStylizeDefaultIntensity;
    // An unreadable intensity keeps the default rather than the look.
    if (args->count() < 2 || !whole_number(args->operator[](2), n)) n = kStylizeDefaultIntensity;
    m.intensity = kStrength.clamp(n);
  } else {
    for (size_t k = 0; k < kEffects.size(); ++k)
      if (args->name == platform::fold_case(kEffects[k])) {
        sel = int(43 + k);
        m.intensity = kStrength.clamp(a);
      }
  }
  if (sel >= 0) {
    m.sel_ind = sel;
    m.highlighted = sel;
  }
  return true;
}

}  // namespace pav::gui
