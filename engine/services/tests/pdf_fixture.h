#pragma once
// PDFs made by Ghostscript from small PostScript programs, and what poppler's tools read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/temp_names.h"
#include "imagecore/container/startup.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder_test.h"
#include "tests/support/tool_skip.h"

namespace pav::test {

inline bool have_tool(const std::string& tool) { return on_path(tool); }

// A page of the given size in points showing `text` (none: a blank page).
struct PdfPage {
  int w = 612, h = 792;
  std::string text;
};

inline bool make_pdf(const std::filesystem::path& out, const std::vector<PdfPage>& pages) {
  const std::filesystem::path ps = out.string() + ".ps";
  {
    std::ofstream f(ps);
    f << "%!PS\n/Helvetica findfont 40 scalefont setfont\n";
    for (const PdfPage& p : pages) {
      f << "<< /PageSize [" << p.w << " " << p.h << "] >> setpagedevice\n";
      if (!p.text.empty()) f << p.w / 2 - 60 << " " << p.h / 2 << " moveto (" << p.text << ") show\n";
      f << "showpage\n";
    }
  }
  const int rc = run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", out.string(), ps.string()});
  std::filesystem::remove(ps);
  return rc == 0 && std::filesystem::exists(out);
}

inline std::string quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// The page texts pdftotext finds, in order, joined by "|".
inline std::string page_texts(const std::string& pdf) {
  const std::string t = shell_output("pdftotext -layout " + quoted(pdf) + " -");
  std::string r, word;
  for (char c : t + "\n") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      r += (r.empty() ? "" : "|") + word;
      word.clear();
    }
  }
  return r;
}

inline bool qpdf_check(const std::string& pdf) { return run_argv({"qpdf", "--check", pdf}) == 0; }

// A test folder with the engine's temporary folder inside it.
class ToolFolder : public TempFolderTest {
 protected:
  ToolFolder() : TempFolderTest("pav_pdf_tools") {}
  static void SetUpTestSuite() { PxInitialize(); }
};

}  // namespace pav::test
