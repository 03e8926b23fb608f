// The OCR language setting is checked before tesseract runs: a code that is not a plain name, or
// not installed, fails the file with the package to install; nothing reaches the program.
#include <gtest/gtest.h>

#include "engine/writers/pdf_writers.h"

namespace {

TEST(OcrLanguages, CodesJoinedByPlusMustAllBeInstalled) {
  const std::string installed = "List of available languages in \"/usr/share/tesseract-ocr/5/tessdata/\" (4):\n"
                                "deu\neng\nchi_sim\nosd\n";
  struct Row {
    const char* setting;
    const char* reason;  // a part of the reason; "" when the setting is good
  } rows[] = {
      {"eng", ""},
      {"eng+deu", ""},
      {"chi_sim+eng", ""},
      {"fra", "package tesseract-ocr-fra"},
      {"eng+chi_tra", "package tesseract-ocr-chi-tra"},
      {"en;rm", "not a list of codes"},
      {"eng+", "not a list of codes"},
      {"../eng", "not a list of codes"},
      {"eng deu", "not a list of codes"},
      {"Eng", "not a list of codes"},
      {"eng2", "not a list of codes"},
      {"-l", "not a list of codes"},
      {"", "no OCR language"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.setting);
    const std::string why = pav::check_ocr_languages(r.setting, installed);
    if (!*r.reason) EXPECT_EQ(why, "");
    else EXPECT_NE(why.find(r.reason), std::string::npos) << why;
  }
}

}  // namespace
