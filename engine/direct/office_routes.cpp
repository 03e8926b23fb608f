#include "engine/direct/office_routes.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/image_to_pdf.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/tool_sandbox.h"
#include "platform/atomic_file.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOfficeMissing =
    "office documents need LibreOffice (packages libreoffice-core, libreoffice-writer, libreoffice-calc, "
    "libreoffice-draw, libreoffice-impress), which is not installed";

int seconds_from_env(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const long seconds = v ? std::strtol(v, nullptr, 10) : 0;
  return seconds > 0 && seconds < 86400 ? int(seconds) : fallback;
}

// A LibreOffice profile folder for each conversion running at the same time. A profile is made
// on its first use and serves the following calls again (a new profile costs seconds); the
// folders go when the program ends, and their names let a later run remove them after a crash.
class OfficeProfiles {
 public:
  ~OfficeProfiles() {
    for (const std::string& p : all_) delete_tree(p);
  }
  std::string take() {
    std::lock_guard<std::mutex> lock(m_);
    // Only a profile in the present temporary folder serves again (a job sets its own).
    const fs::path here = fs::path(make_temp_name()).parent_path();
    while (!free_.empty()) {
      std::string p = std::move(free_.back());
      free_.pop_back();
      std::error_code ec;
      if (fs::path(p).parent_path() == here && fs::is_directory(p, ec)) return p;
    }
    all_.push_back(make_temp_name() + "_office");
    seed(all_.back());
    return all_.back();
  }
  void give(std::string p) {
    std::lock_guard<std::mutex> lock(m_);
    free_.push_back(std::move(p));
  }

 private:
  // A profile that was never told a product version runs LibreOffice's graphics self-tests at
  // every start (40 s of a loaded machine against 6 s for the conversion itself); a profile
  // marked as one of a later version skips them. Without the seed it still works, only slowly.
  // The seed also keeps documents from reaching out: links to pictures and other files are never
  // loaded or updated, and no macro runs.
  static void seed(const std::string& profile) {
    std::error_code ec;
    fs::create_directories(profile + "/user", ec);
    auto item = [](const char* path, const char* prop, const char* value) {
      return std::string("<item oor:path=\"") + path + "\"><prop oor:name=\"" + prop + "\" oor:op=\"fuse\"><value>" +
             value + "</value></prop></item>\n";
    };
    const std::string xcu =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
        item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "99.9") +
        item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true") +
        item("/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3") +
        item("/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true") +
        item("/org.openoffice.Office.Writer/Content/Update", "Link", "0") +
        item("/org.openoffice.Office.Calc/Content/Update", "Link", "0") + "</oor:items>\n";
    try {
      platform::write_new_private_file(profile + "/user/registrymodifications.xcu", xcu);
    } catch (const std::exception&) {
      // Without the seed the links still stay out of reach in the sandbox; only slower.
    }
  }
  std::mutex m_;
  std::vector<std::string> all_, free_;
};

OfficeProfiles& office_profiles() {
  static OfficeProfiles p;
  return p;
}

class ProfileSlot {
 public:
  ProfileSlot() : path_(office_profiles().take()) {}
  ~ProfileSlot() { office_profiles().give(std::move(path_)); }
  ProfileSlot(const ProfileSlot&) = delete;
  ProfileSlot& operator=(const ProfileSlot&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The extension LibreOffice should see: Word files by their first bytes, others as named.
std::string office_extension(const std::string& source) {
  const std::string ext = own_extension(source);
  if (ext == ".doc" || ext == ".docx") return word_ext_by_signature(source);
  return ext;
}

}  // namespace

TResult libre_office_to_pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  if (!exists_file(source)) return TResult::fail("the document is missing");
  if (resolve_tool_program("soffice.exe").empty()) {
    tool_missing = true;
    return TResult::fail(kOfficeMissing);
  }
  try {
    // The document goes in under a plain name (no blank, quote or leading "-" reaches the
    // program), and the PDF comes out in a folder no other call writes to.
    const ScopedFolder work;
    const std::string in = work / "in", out = work / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    const std::string doc = in + "/document" + office_extension(source);
    if (!copy_file_over(source, doc)) return TResult::fail("the document could not be copied for LibreOffice");
    const std::string pdf = out + "/document.pdf";
    const ProfileSlot profile;
    // "pdf" lets each application pick its own export filter: the Writer filter alone refuses
    // drawings, spreadsheets and presentations.
    ToolCommand c("soffice.exe", {"-env:UserInstallation=" + file_url(profile.path()), "--headless", "--invisible",
                                  "--nologo", "--nodefault", "--norestore", "--nolockcheck", "--convert-to", "pdf",
                                  "--outdir", out, doc});
    // The copy, its output folder and the profile are all LibreOffice sees; it has no network.
    TToolSandbox box;
    box.writable = {work.path(), profile.path()};
    box.home = profile.path();
    std::string why;
    if (!sandbox_command(c, box, why)) return TResult::fail(std::move(why));
    const int rc = run_cmd_and_wait_timeout(c, kHidden, seconds_from_env("PAV_OFFICE_SECONDS", 300) * 1000);
    if (pdf_page_count(pdf) == 0) {
      return TResult::fail(rc == kRunEndedEarly ? "LibreOffice did not finish in time"
                                          : "LibreOffice could not convert the document");
    }
    if (copy_file_over(pdf, output)) return {};
    return TResult::fail("the PDF could not be copied from LibreOffice's folder");
  } catch (const std::exception& e) {
    remove_quiet(output);
    return TResult::fail(e.what());
  }
}

TResult doc2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  if (!exists_file(source)) return TResult::fail("the document is missing");
  const TResult office = libre_office_to_pdf(d, source, output);
  if (office.ok() || own_extension(source) != ".rtf" || d.rtf2tif) return office;
  // The RTF's metafile pictures as pages, laid out as the job's PDF pages are.
  const TMainSettings& s = *d.pSettings;
  const ScopedFile pictures(make_temp_name() + ".tif");
  rtf_wmf_to_tif(source, pictures, s.vector_zoom);
  if (!exists_file(pictures)) return office;
  int used = 0, pages = 0;
  if (image_to_pdf(pictures, output, s.pdf_compression, s.pdf_paper, s.pdf_jpg_quality, s.output_dpi_x,
                   s.dpi_option != 1, 3, s.pdf_orientation, used, pages) == 0)
    return {};
  return office;
}

TResult doc2eps_ps(TPavDirect& d, const std::string& source, const std::string& output) {
  const ScopedFile pdf(make_temp_name() + ".pdf");
  if (const TResult r = doc2pdf(d, source, pdf); !r.ok()) return r;
  const TResult r = adobe(d, pdf, output);
  if (exists_file(output) || (!d.TempFiles.empty() && exists_file(d.TempFiles.front().name))) return {};
  return failure_of(r);
}

TResult convert_xps_pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  if (resolve_tool_program("mutool.exe").empty()) {
    tool_missing = true;
    return TResult::fail("XPS documents need mutool (package mupdf-tools), which is not installed");
  }
  const ScopedFile pages(make_temp_name() + ".pdf");
  // An absolute path: a name that begins with "-" is never read as an option.
  ToolCommand c("mutool.exe", {"convert", "-F", "pdf", "-o", pages, fs::absolute(source).string()});
  run_cmd_and_wait_timeout(c, kHidden, ps_time_limit_ms());
  if (pdf_page_count(pages) == 0) return TResult::fail("the XPS document could not be read");
  // Distilled again, so the job's colour, image and font options hold as for any PDF.
  const TResult r = adobe(d, pages, output);
  if (r.ok() && exists_file(output)) return {};
  return failure_of(r);
}

}  // namespace pav
