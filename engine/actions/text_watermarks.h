#pragma once
// Text watermarks: a text, or a fact about the source file (its name, a number, EXIF fields and
// dates, DICOM patient and acquisition fields), set in a font and laid over the image with the
// image-watermark blending.
#include <string>

#include "engine/actions/action_table.h"

namespace pav {

// Every run of n "#" becomes `number` in decimal, padded with "0" to n digits.
std::string fill_counter(const std::string& text, int number);

// What a text watermark draws: the text itself for item 0 (its "#" runs filled with `number`),
// or the fact `item` names about `source` (read from the file for the EXIF and DICOM items;
// `dicom` allows items 11 to 14). Trimmed of blanks.
std::string watermark_text(const std::string& text, int item, const std::string& source, const std::string& name,
                           int number, bool dicom);

struct TTextStyle {
  std::string font;
  int size = 10;
  int colour = 0;  // R + 256 G + 65536 B
  bool bold = false, italic = false, underline = false, strikeout = false;
};

// The point size text_watermark2 sets the style in on a picture of that height (the full
// picture's height for a preview).
int text_watermark2_size(const TTextStyle& style, int image_height);

// The older form: one line at 96 dpi on a grey the text colour stands out from, keyed out
// around the text, placed by per cent (centred). An empty text leaves the image.
int edit_text_watermark(TPxBitmap& image, const std::string& text, const TTextStyle& style, int x, int y,
                        int opacity, int angle, std::string* why = nullptr);
// Lines split at "\n" (at most 30), at 72 dpi, anti-aliased, the colour with the coverage as
// alpha; a negative size sets an "O" to a share of the picture's height (-1 a thirtieth, -2 a
// fifteenth, -3 a fifth). `absolute`: x and y in pixels (divided by the scale ratio).
int edit_text_watermark2(TPxBitmap& image, const std::string& text, const TTextStyle& style, int x, int y,
                         int opacity, int angle, bool absolute, std::string* why = nullptr);

void add_text_watermark_routines(TActionRoutineSet& set);

}  // namespace pav
