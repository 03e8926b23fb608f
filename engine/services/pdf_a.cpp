#include "engine/services/pdf_a.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPacketBytes = std::size_t(1) << 20;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The first of the candidates that is a file, else empty.
fs::path first_file(const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates)
    if (is_file(p)) return p;
  return {};
}

// The definition file: utl/ first, else the newest Ghostscript's of the system.
fs::path definition_template() {
  if (fs::path own = platform::tools_dir() / "pdfa_def.ps"; is_file(own)) return own;
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it("/usr/share/ghostscript", ec), end; !ec && it != end; it.increment(ec))
    if (fs::path p = it->path() / "lib" / "PDFA_def.ps"; is_file(p)) found.push_back(p);
  std::sort(found.begin(), found.end());
  return found.empty() ? fs::path() : found.back();
}

fs::path srgb_profile() {
  return first_file({platform::tools_dir() / "srgb.icc", "/usr/share/color/icc/ghostscript/srgb.icc",
                     "/usr/share/color/icc/colord/sRGB.icc"});
}

// A PostScript string literal of the text.
std::string ps_string(const std::string& text) {
  std::string s = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s + ")";
}

}  // namespace

std::string pdf_a_definition(const std::string& template_text, const std::string& profile) {
  static const std::string kProfile = "(srgb.icc)", kDocInfo = "/DOCINFO pdfmark";
  std::string t = template_text;
  // The definition's own line, not the comments that name the file too.
  const std::size_t key = t.find("/ICCProfile ");
  const std::size_t at = key == std::string::npos ? key : t.find(kProfile, key);
  if (at == std::string::npos || t.find_first_not_of(" \t", key + 12) != at) return {};
  t.replace(at, kProfile.size(), ps_string(profile));
  // The sample title ("[ /Title (Title) /DOCINFO pdfmark") would replace the document's own.
  if (const std::size_t info = t.find(kDocInfo); info != std::string::npos)
    if (const std::size_t open = t.rfind('[', info); open != std::string::npos)
      t.erase(open, info + kDocInfo.size() - open);
  return t;
}

std::string make_pdf_a(const std::string& source, const std::string& output) {
  remove_quiet(output);
  if (pdf_page_count(source) < 1) return "the PDF cannot be read";
  const fs::path def = definition_template();
  if (def.empty()) return "the PDF/A definition file of Ghostscript (PDFA_def.ps) is not installed";
  const fs::path profile = srgb_profile();
  if (profile.empty()) return "no sRGB colour profile is installed for the PDF/A output intent";
  std::string text;
  try {
    text = pdf_a_definition(platform::read_file_bytes(def), fs::absolute(profile).string());
  } catch (const std::exception& e) {
    return std::string("the PDF/A definition file cannot be read: ") + e.what();
  }
  if (text.empty()) return "the PDF/A definition file " + def.string() + " names no colour profile to replace";
  const ScopedFolder work(fs::absolute(make_temp_name()).string());
  const std::string def_file = work / "pdfa_def.ps";
  try {
    platform::write_file_atomic(def_file, text, 0600);
  } catch (const std::exception& e) {
    return std::string("the PDF/A definition could not be written: ") + e.what();
  }
  TPsRun run;
  run.device = "pdfwrite";
  // The profile is the one file besides the named ones that the definition reads.
  // Pages as they are and images lossless: only the form of the file changes.
  run.options = {"-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-dNOOUTERSAVE", "-dAutoRotatePages=/None",
                 "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false", "-dColorImageFilter=/FlateEncode",
                 "-dGrayImageFilter=/FlateEncode", "-dPassThroughJPEGImages=true", "-sColorConversionStrategy=RGB",
                 "-sProcessColorModel=DeviceRGB", "--permit-file-read=" + fs::absolute(profile).string()};
  run.output = work / "pdfa.pdf";
  run.prologue = {def_file};
  run.input = source;
  run.messages = work / "messages.txt";
  const int rc = run_ps(run);
  if (rc == kRunNotStarted) return "the PostScript/PDF interpreter (Ghostscript) is not installed";
  if (rc != 0 || !exists_file(run.output) || get_file_size(run.output) == 0)
    return "the interpreter could not make the PDF/A file (exit code " + std::to_string(rc) + ")";
  // Where the interpreter had to give up the claim, the file is no PDF/A, whatever it wrote.
  if (!pdf_claims_pdf_a(run.output, kMaxPacketBytes))
    return "the interpreter could not make the file PDF/A (no identification or no output intent)";
  std::error_code ec;
  fs::rename(run.output, output, ec);
  if (ec && !copy_file_over(run.output, output)) {
    remove_quiet(output);
    return "the PDF/A file could not be kept: " + ec.message();
  }
  return {};
}

}  // namespace pav
