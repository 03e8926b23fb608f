#include "engine/direct/page_jpegs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

// Where the interpreter finds the font it puts in place of a missing CID font. Documents name
// Arial; Liberation Sans has its metrics.
constexpr const char* kSubstituteFolder = "/usr/share/fonts/truetype/liberation2";
constexpr const char* kSubstituteFont = "LiberationSans-Regular.ttf";

bool takes_page(int n, const TMainSettings& s) {
  if (s.pages_limit > 0 && n > s.pages_limit) return false;
  return s.multipage_loading != 1 || TMainSettings::in_list(n, s.loading_pages);
}

}  // namespace

std::vector<int> wanted_pages(int count, const TMainSettings& s) {
  std::vector<int> pages;
  const int last = s.pages_limit > 0 ? std::min(count, s.pages_limit) : count;
  for (int n = 1; n <= last; ++n)
    if (takes_page(n, s)) pages.push_back(n);
  return pages;
}

std::vector<std::string> page_jpeg_options(const TMainSettings& s) {
  std::string fonts(trim_blanks(s.adobe_font_path));
  if (fonts.empty()) fonts = get_fonts_folder();
  const bool own_arial = exists_file(fonts + "/arial.ttf");
  std::vector<std::string> o = {
      "-sCIDFSubstPath=" + (own_arial ? fonts : std::string(kSubstituteFolder)),
      std::string("-sCIDFSubstFont=") + (own_arial ? "arial.ttf" : kSubstituteFont),
      "-sFONTPATH=" + fonts,
      "-dEPSCrop",
  };
  o.push_back("-dJPEGQ=" + std::to_string(std::clamp(options::jpeg_quality(s), 0, 100)));
  const char* bits = s.adobe_aa ? "4" : "1";
  o.push_back(std::string("-dGraphicsAlphaBits=") + bits);
  o.push_back(std::string("-dTextAlphaBits=") + bits);
  return o;
}

TResult pdf2jpg(const std::string& source, const TMainSettings& s, TTempFiles& pages) {
  const int resolution = s.adobe_res * s.vector_zoom / 100;
  if (resolution <= 0) {
    return TResult::fail("the page resolution is not above 0");
  }
  // A PDF (and an AI file that is one) is counted first; PostScript cannot be counted without
  // running it, so its pages come in one run up to the limit and are picked afterwards.
  const int count = pdf_page_count(source);
  std::vector<int> wanted;
  TPsRun run;
  run.resolution = resolution;
  // Grey pages come from the grey JPEG device: the colour-conversion switches are pdfwrite's
  // and leave the plain JPEG device in colour.
  run.device = s.jpg_color_space == 1 ? "jpegcmyk" : s.jpg_color_space == 4 ? "jpeggray" : "jpeg";
  run.options = page_jpeg_options(s);
  if (count > 0) {
    wanted = wanted_pages(count, s);
    if (wanted.empty()) {
      return TResult::fail("none of the document's " + std::to_string(count) + " pages is selected");
    }
    run.options.push_back("-sPageList=" + ps_page_list(wanted));
  } else if (s.pages_limit > 0) {
    run.last_page = s.pages_limit;
  }
  const ScopedFolder folder;
  std::error_code ec;
  run.output = folder.path() + "/%05d.jpg";
  run.input = source;
  run_and_wait(ps_interpreter_command(run), kHidden);

  // The interpreter numbers its files 1, 2, ... in the order it wrote the pages.
  for (int k = 1;; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.jpg", k);
    const std::string made = folder.path() + name;
    if (!exists_file(made)) break;
    const int page = count > 0 ? (k <= int(wanted.size()) ? wanted[std::size_t(k - 1)] : 0) : k;
    if (page == 0 || (count <= 0 && !takes_page(page, s)) || get_file_size(made) == 0) continue;
    const std::string kept = make_temp_name() + ".jpg";
    fs::rename(made, kept, ec);
    if (ec) {
      fs::copy_file(made, kept, ec);
      if (ec) continue;
    }
    pages.push_back({kept, page - 1, {}});
  }
  if (pages.empty()) return TResult::fail("the interpreter made no page of the document");
  return {};
}

}  // namespace pav
