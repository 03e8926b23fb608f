/*
 * Converts the text watermark model to a 17-argument Text_watermark2 line and reads that form or
 * the shorter text_watermark one. Argument positions are fixed, so the order in encode and the
 * indexes in decode must match. The last functions serve the size box and the font dialog, where
 * the negative codes of the named sizes have to survive beside ordinary point sizes.
 */
#include "gui/logic/actions/text_watermark_codec.h"

#include "gui/logic/action_grammar.h"
#include "gui/logic/actions/geometry_codecs.h"
#include "gui/logic/actions/picture_codecs.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

const char* flag(bool on) { return on ? "1" : "2"; }

}  // namespace

std::string encode(const TextWatermarkModel& m, char) {
  const std::string text = platform::trim_blanks(m.text).empty() ? std::string("copyright") : text_argument(m.text);
  return command_text("Text_watermark2",
                      {text, int_text(m.x), int_text(m.y), int_text(m.opacity), text_argument(m.family),
                       int_text(m.size), int_text(m.color.r), int_text(m.color.g), int_text(m.color.b), flag(m.bold),
                       flag(m.italic), flag(m.underline), flag(m.strike), int_text(m.info_on ? m.info_index + 1 : 0),
                       left_angle(m.angle), int_text(m.page_on ? m.page : 0), int_text(m.position)});
}

bool decode(std::string_view line, TextWatermarkModel& m) {
  const auto a = read_line(line, CloseAt::Last, true);
  if (!a) return false;
  const bool older = a->name == "text_watermark", second = a->name == "text_watermark2";
  if (!older && !second) return false;
  m.text = std::string((*a)[1]);
  if (!a->whole(2, kPositionRange, m.x) || !a->whole(3, kPositionRange, m.y) || !a->whole(4, kOpacityRange, m.opacity))
    return true;
  m.family = std::string((*a)[5]);
  long long size = 0;
  if (!whole_number((*a)[6], size)) return true;
  // The range starts below zero to let the named codes -1 to -3 through; a -7 becomes -3.
  m.size = IntRange{-3, 10000}.clamp(size);
  if (!read_colour(*a, 7, m.color)) return true;
  m.bold = (*a)[10] == "1";
  m.italic = (*a)[11] == "1";
  m.underline = (*a)[12] == "1";
  m.strike = (*a)[13] == "1";
  // Switched off first, so an argument 14 that is not a number leaves the field off. A 20 is
  // clamped to 14, giving index 13.
  m.info_on = false;
  m.info_index = 0;
  if ((*a)[14] != "0") {
    int field = 0;
    if (!a->whole(14, {1, kInfoFields}, field)) return true;
    m.info_on = true;
    m.info_index = field - 1;
  }
  if (older) {
    // In this form the angle is optional and is taken only when the line has exactly 15 arguments.
    m.angle = a->count() == 15 ? left_angle(typed_angle((*a)[15])) : "0";
    m.position = 0;
    m.page_on = false;
    m.page = 1;
    return true;
  }
  m.angle = left_angle(typed_angle((*a)[15]));
  long long page = 0;
  if (!whole_number((*a)[16], page)) return true;
  // Zero means no page. Any other number turns the page on before clamping, so -5 gives page 1.
  m.page_on = page != 0;
  m.page = page != 0 ? kPageRange.clamp(page) : 1;
  m.position = (*a)[17] != "0" ? 1 : 0;
  return true;
}

int typed_size_code(std::string_view text, const std::array<std::string, 3>& captions) {
  long long v = 0;
  if (whole_number(text, v)) return IntRange{-3, 10000}.clamp(v);
  const std::string t = lower_ascii(platform::trim_blanks(text));
  // The captions must come in the order small, medium, large: index 2 gives -1 - 2 = -3, the code
  // for large.
  for (int i = 0; i < 3; ++i)
    if (t == lower_ascii(captions[size_t(i)])) return -1 - i;
  return kSizeUnreadable;
}

FontChoice font_start(const TextWatermarkModel& m) {
  return {m.family, m.bold, m.italic, m.underline, m.strike, m.size > 0 ? m.size : kNamedSizePoints};
}

void apply_font_choice(TextWatermarkModel& m, const FontChoice& c) {
  const int start = font_start(m).points;
  m.family = c.family;
  m.bold = c.bold;
  m.italic = c.italic;
  m.underline = c.underline;
  m.strike = c.strike;
  // With size -2 the dialog starts at 24: choosing 24 keeps -2, choosing 30 stores 30. A size that
  // was already in points takes the chosen value in either case.
  if (c.points != start || m.size > 0) m.size = c.points;
}

}  // namespace pav::gui
