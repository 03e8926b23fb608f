/*
 * Turns a text, or a fact read from the source file, into a label bitmap and hands it to the
 * image-watermark blending. The registered routines first resolve the string with watermark_text,
 * then pass it with a style to one of two renderers. The older renderer paints hard-edged text on
 * a key grey; the newer one carries the text's coverage as an alpha channel and can size itself to
 * the picture. Both measure the text and pass the size gate before they render, and return 1 with
 * a reason in `why` when the gate refuses. The newer path also reads the shared
 * preview_source_height.
 */
#include "engine/actions/text_watermarks.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/actions/action_units.h"
#include "engine/actions/pixel_rows.h"
#include "engine/actions/watermarks.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/text_layout.h"
#include "platform/text.h"

namespace pav {

namespace {

// EXIF's 8-bit texts carry no code page: valid UTF-8 stays, anything else is read as Windows-1252.
std::string eight_bit_text(const std::string& s) {
  if (platform::sanitize_utf8(s) == s) return s;
  return platform::cp1252_to_utf8(s);
}

// "YYYY:MM:DD HH:MM:SS" cut by position, each field checked; false when the text does not hold one.
bool exif_date(const std::string& s, std::tm& t) {
  // The separators between the fields are not looked at, only the digit positions. A blank stamp
  // fails on its first non-digit and "0000:00:00 00:00:00" fails on month 0, so the caller falls
  // back to the current time for both. Second 60 is let through for a leap second.
  if (s.size() < 19) return false;
  const auto num = [&](size_t at, size_t n, int& v) {
    v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
  t = {};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = se;
  return true;
}

std::tm now_local() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// The full month name in the user's time locale (LC_TIME of the environment).
std::string month_name(const std::tm& t) {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  // newlocale returns null when the environment names a locale that is not installed; "C" then
  // gives English names. The locale object is used by this call alone, so the process-wide locale
  // stays as it was.
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  char buf[128] = {0};
  strftime_l(buf, sizeof buf, "%B", &t, loc);
  freelocale(loc);
  return buf;
}

std::string two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Item 7 reaches the default branch and gives the time alone. For 5 March 2024, 09:07:02, item 5
// gives "03/05", item 6 "05.03.2024" and item 7 "09:07:02".
std::string date_item(int item, const std::tm& t) {
  const std::string hms = two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
  switch (item) {
    case 4: return month_name(t) + " " + std::to_string(t.tm_mday) + ", " + std::to_string(t.tm_year + 1900) + " " + hms;
    case 5: return two(t.tm_mon + 1) + "/" + two(t.tm_mday);
    case 6: return two(t.tm_mday) + "." + two(t.tm_mon + 1) + "." + std::to_string(t.tm_year + 1900);
    default: return hms;
  }
}

// A DICOM element's value by its dictionary name (case ignored), blanks and the padding NUL cut
// at the end; empty when the file has no such element.
std::string dicom_value(const TPxDICOMTags& tags, const std::string& name) {
  const std::string want = lower_ascii(name);
  for (int i = 0; i < tags.Count(); ++i) {
    const PPxDICOMTag tag = tags.GetTag(i);
    if (!tag || lower_ascii(tags.GetTagDescription(i)) != want) continue;
    std::string v = tags.GetTagString(i);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
    return v;
  }
  return {};
}

// `item` must be 11 to 14, since item - 11 indexes the name table; watermark_text checks this
// before calling. "20240305" becomes "2024.03.05" and "101530.25" becomes "10:15:30". A value of
// another shape is returned as stored.
std::string dicom_item(int item, const TPxDICOMTags& tags) {
  static const char* const kNames[] = {"Patient's Name", "Patient's Birth Date", "Acquisition Date",
                                       "Acquisition Time"};
  std::string v = dicom_value(tags, kNames[item - 11]);
  if ((item == 12 || item == 13) && v.size() == 8) return v.substr(0, 4) + "." + v.substr(4, 2) + "." + v.substr(6, 2);
  if (item == 14 && v.size() > 7 && v[6] == '.') return v.substr(0, 2) + ":" + v.substr(2, 2) + ":" + v.substr(4, 2);
  return v;
}

// The size is a separate argument because style.size may be a negative code, which
// text_watermark2_size must first turn into points.
TPxTextFont text_font(const TTextStyle& s, int size) {
  TPxTextFont f;
  f.Name = s.font;
  f.Size = size;
  f.Color = static_cast<TColor>(s.colour & 0xFFFFFF);
  f.Bold = s.bold, f.Italic = s.italic, f.Underline = s.underline, f.StrikeOut = s.strikeout;
  return f;
}

// The text's lines: split at each two-character "\n", at most 30.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (lines.size() < 30) {
    const size_t at = text.find("\\n", from);
    // With the limit reached, whatever follows the 30th line is dropped. A text ending in the
    // two-character mark yields a last, empty line.
    lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return lines;
}

}  // namespace

std::string fill_counter(const std::string& text, int number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '#') {
      out += text[i++];
      continue;
    }
    size_t n = 0;
    while (i + n < text.size() && text[i + n] == '#') ++n;
    // Padding only ever adds: "IMG_###" with 7 gives "IMG_007", while "#" with 1234 gives "1234"
    // in full.
    if (digits.size() < n) out.append(n - digits.size(), '0');
    out += digits;
    i += n;
  }
  return out;
}

std::string watermark_text(const std::string& text, int item, const std::string& source, const std::string& name,
                           int number, bool dicom) {
  std::string t = text;
  // Names are shown from `name` when there is one, but the fields below are always read from
  // `source`. An item that no branch takes, such as 11 to 14 without `dicom`, leaves the text as
  // given, with its "#" runs unfilled.
  const std::filesystem::path shown(name.empty() ? source : name);
  if (item == 0) {
    t = fill_counter(text, number);
  } else if (item == 1) {
    t = shown.filename().string();
  } else if (item == 10) {
    t = shown.stem().string();
  } else if (item == 9) {
    t = std::to_string(number);
  } else if ((item >= 2 && item <= 8) || (dicom && item >= 11 && item <= 14)) {
    TImageIO io;
    try {
      io.ParamsFromFile(source);
    } catch (const std::exception&) {
      // An unreadable source has no fields: the dates fall back to now, the texts are empty.
    }
    const TPxIOParams& p = io.Params();
    if (item == 2) t = eight_bit_text(p.EXIF_Copyright);
    else if (item == 3) t = eight_bit_text(p.EXIF_ImageDescription);
    else if (item == 8) t = p.EXIF_UserComment;
    else if (item >= 11) t = dicom_item(item, p.DICOM_Tags);
    else {
      std::tm when{};
      const std::string& stamp = p.EXIF_DateTimeOriginal.empty() ? p.EXIF_DateTime : p.EXIF_DateTimeOriginal;
      if (!exif_date(stamp, when)) when = now_local();
      t = date_item(item, when);
    }
  }
  return std::string(trim_blanks(t));
}

int edit_text_watermark(TPxBitmap& image, const std::string& text, const TTextStyle& style, int x, int y,
                        int opacity, int angle, std::string* why) {
  if (text.empty() || image.IsEmpty()) return 0;
  const TRGB colour = action_rgb(style.colour);
  const int mean = (colour.r + colour.g + colour.b) / 3;
  // The background must differ from the text by more than the key tolerance. Black text has mean 0
  // and gets 255 with tolerance 80; white has mean 255 and gets 165 with tolerance 60. From 181
  // up, mean - 90 lies between 91 and 165, so it fits a byte.
  const std::uint8_t grey = mean < 181 ? 255 : static_cast<std::uint8_t>(mean - 90);
  const int tolerance = mean < 181 ? 80 : 60;
  const TPxTextFont font = text_font(style, style.size);
  int w = 0, h = 0;
  PxMeasureTextLine(text, font, 96, false, w, h);
  if (!new_size_allowed(w, h, 24, why)) return 1;
  const std::unique_ptr<TPxBitmap> mask = PxRenderTextMask(w, h, {{text, 0, 0}}, font, 96, false);
  if (mask->IsEmpty()) return action_failed(why, "the text could not be drawn");
  TPxBitmap label(w, h, px24RGB);
  for (int j = 0; j < h; ++j) {
    TRGB* d = rgb_row(label, j);
    const std::uint8_t* m = mask->GetScanLine(j);
    // Cutting the mask at 128 leaves only two colours in the label, so no half-tone rim of text
    // and grey mixed survives the keying at angle 0.
    for (int i = 0; i < w; ++i) d[i] = m[i] >= 128 ? colour : TRGB{grey, grey, grey};
  }
  // The % operator keeps the sign in C++, hence the second step: -90 becomes 270 and 450 becomes
  // 90.
  const int turn = ((angle % 360) + 360) % 360;
  if (turn != 0) {
    TImageProc proc;
    proc.SetAttachedPxBitmap(&label);
    // The corners opened by the turn are filled with the same grey as the background, so the one
    // key colour removes them too.
    proc.Rotate(turn, true, pxrBilinear, TColor(grey | (grey << 8) | (grey << 16)));
  }
  const int key = grey | (grey << 8) | (grey << 16);
  return edit_watermark(image, label, x, y, opacity, {true, key, tolerance}, 0);
}

int text_watermark2_size(const TTextStyle& style, int image_height) {
  if (style.size >= 0) return style.size;
  // The height of an "O" at 24 points, measured at ten times the size so that the rounding of
  // the line height to whole pixels does not carry into the chosen size.
  int ow = 0, oh = 0;
  PxMeasureTextLine("O", text_font(style, 240), 72, true, ow, oh);
  const int source_height = preview_source_height;
  // r is the share of the picture's height that an "O" takes at 24 points, k the share wanted.
  // With an "O" 28 pixels high on a height of 840, r is 1/30: code -1 gives 24 points, -2 gives 48
  // and -3 gives 144. A measured height of 0 falls back to 24.
  const double r = oh / 10.0 / (source_height > 0 ? source_height : image_height);
  const double k = style.size == -3 ? 0.2 : style.size == -1 ? 1.0 / 30 : 1.0 / 15;
  return r > 0 ? action_round(24 / (r / k)) : 24;
}

int edit_text_watermark2(TPxBitmap& image, const std::string& text, const TTextStyle& style, int x, int y,
                         int opacity, int angle, bool absolute, std::string* why) {
  // Done before the early return, so the image goes through this conversion even when the text is
  // empty.
  make_rgb24(image);
  if (text.empty() || image.IsEmpty()) return 0;
  const int source_height = preview_source_height;
  const int size = text_watermark2_size(style, image.GetHeight());
  const TPxTextFont font = text_font(style, size);
  std::vector<TPxTextLine> lines;
  // Summed in 64 bits so that many tall lines cannot overflow before the size gate sees the total.
  std::int64_t width = 0, height = 0;
  int line_height = 0;
  for (std::string& line : text_lines(text)) {
    int w = 0, h = 0;
    PxMeasureTextLine(line, font, 72, true, w, h);
    width = std::max<std::int64_t>(width, w);
    height += h + 1;
    line_height = std::max(line_height, h);
    lines.push_back({std::move(line), 1, 0});
  }
  // Needs the tallest line, so it waits until all are measured. With a line height of 20 the lines
  // start at 1, 21 and 41.
  for (size_t i = 0; i < lines.size(); ++i) lines[i].Y = action_round(static_cast<double>(i) * line_height) + 1;
  // The size gate before a byte is allocated: a huge size or many long lines would ask for more.
  if (!new_size_allowed(width + 1, height + 1, 32, why)) return 1;
  std::unique_ptr<TPxBitmap> coverage =
      PxRenderTextMask(static_cast<int>(width + 1), static_cast<int>(height + 1), lines, font, 72, true);
  if (coverage->IsEmpty()) return action_failed(why, "the text could not be drawn");
  // The text colour throughout, the coverage as its alpha.
  auto label = std::make_unique<TPxBitmap>(coverage->GetWidth(), coverage->GetHeight(), px24RGB);
  const TRGB colour = action_rgb(style.colour);
  for_each_rgb_pixel(*label, [&](TRGB& p) { p = colour; });
  label->SetAlphaChannel(std::move(coverage));
  if (source_height > 0) {
    // On a preview the text was sized for the full picture, so the finished label shrinks by the
    // same factor as the picture. A preview 500 high of a source 2000 high gives 0.25, and a
    // 400x80 label becomes 100x20. The lower bound of 1 keeps a tiny label from vanishing.
    const double f = static_cast<double>(image.GetHeight()) / source_height;
    PxResampleInPlace(label.get(), rfLinear, std::max(1, action_round(label->GetWidth() * f)),
                      std::max(1, action_round(label->GetHeight() * f)));
  }
  return overlay_bitmap(image, *label, x, y, opacity, {true, 0xFFFFFF, 100}, angle, absolute);
}

void add_text_watermark_routines(TActionRoutineSet& set) {
  // Arguments: text; x; y; opacity; font; size; colour; bold; italic; underline; strikeout;
  // info item; angle; (text_watermark2:) page; absolute.
  const auto style = [](TActionCall& a) { return TTextStyle{a.t(4), a.i(5), a.c(6), a.f(7), a.f(8), a.f(9), a.f(10)}; };
  // The file name serves as the source to read and the original name as the one to show. Only the
  // second routine passes true for `dicom`.
  const auto text = [](TActionContext& c, TActionCall& a, bool dicom) {
    return watermark_text(a.t(0), a.i(11), c.file_name, c.original_filename, c.page_number, dicom);
  };
  // Captured by value, because the stored routine outlives the local `style` and `text` helpers.
  set.emplace("edit_text_watermark", [=](TActionContext& c, TActionCall& a) {
    return edit_text_watermark(*c.image, text(c, a, false), style(a), a.i(1), a.i(2), a.i(3), a.i(12), &c.note);
  });
  set.emplace("edit_text_watermark2", [=](TActionContext& c, TActionCall& a) {
    return edit_text_watermark2(*c.image, text(c, a, true), style(a), a.i(1), a.i(2), a.i(3), a.i(12), a.i(14) != 0,
                                &c.note);
  });
}

}  // namespace pav
