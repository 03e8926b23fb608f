#pragma once
// The stylize gallery's model and its command line: which of the 54 looks is chosen, its
// intensity, and the three command families the looks write.
#include <string>
#include <string_view>

namespace pav::gui {

inline constexpr int kStylizeLooks = 54;
inline constexpr int kStylizeDefaultIntensity = 20;

struct StylizeModel {
  int sel_ind = 0;        // 0 .. 53
  int intensity = kStylizeDefaultIntensity;  // 0 .. 100
  int highlighted = 0;    // tile shown as chosen, -1 none
  bool operator==(const StylizeModel&) const = default;
};

// The caption of look `index` as the gallery shows it; empty outside 0 .. 53.
const char* stylize_caption(int index);
// Whether the look takes the intensity slider.
bool stylize_has_intensity(int index);

// Stylize2(i;n), Stylize(1..13) or the effect command with the intensity.
std::string encode_stylize(const StylizeModel& m);
// Reads a written line into the model. A malformed line changes nothing and gives false; a line
// without a readable first argument chooses "None" with no tile highlighted.
bool decode_stylize(std::string_view line, StylizeModel& m);

// The codec shape every dialog page has (the stylize commands hold no fractions).
inline std::string encode(const StylizeModel& m, char) { return encode_stylize(m); }
inline bool decode(std::string_view line, StylizeModel& m) { return decode_stylize(line, m); }

}  // namespace pav::gui
