/*
 * Turns a comic archive, an archive with a preview PDF, a DjVu file or a GIF into one finished
 * output file, or returns a failing result with a reason. Every route deletes the old output
 * first, so a file found there afterwards comes from this run. The comic route makes one small PDF
 * per picture in a scratch folder and then merges the folder. The preview route unpacks the
 * archive and copies one member out. The other two start an outside program through a shared
 * helper, whose reason for failing, if it gives one, goes before their own.
 */
#include "engine/direct/document_routes.h"

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/direct/comic_pages.h"
#include "engine/direct/pav_direct.h"
#include "engine/readers/pav_read.h"
#include "engine/services/archive_unpack.h"
#include "engine/services/file_utils.h"
#include "engine/services/image_to_pdf.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "formats/format_catalog.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// In milliseconds: ten minutes for one run of a tool.
constexpr int kToolMs = 600000;

// Members taken as pages: the load hub reads the first set itself, the engine's readers the rest.
bool hub_picture(const std::string& file) {
  return key_in_list(extension_key(file), formats::set_list(formats::TFormatSet::CommonPictures));
}
// An extension the catalogue does not know gives a null format, so such a member is no page unless
// the hub's own set lists it.
bool page_picture(const std::string& file) {
  const formats::TFormat* f = formats::find_format(extension_key(file));
  return hub_picture(file) || (f && f->family == formats::TFamily::Picture && f->reads());
}

// Runs the tool: Ok when it exited with 0. A run that could not start names the package to
// install, one stopped at the time limit says so; another failure leaves the reason to the caller.
TResult run_tool(const ToolCommand& c, const char* program, const char* package) {
  const int rc = run_cmd_and_wait_timeout(c, kHidden, kToolMs);
  if (rc == 0) return {};
  if (rc == kRunNotStarted) {
    tool_missing = true;
    return TResult::fail(std::string(program) + " is not installed (package " + package + ")");
  }
  // The empty reason is a signal: djvu2pdf and gif2webp test for it and put their own message in
  // its place.
  return TResult::fail(rc == kRunEndedEarly ? std::string(program) + " did not finish in time" : std::string());
}

}  // namespace

TResult cbr2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  remove_quiet(output);
  // Two folders, because the merge is given a whole folder: the page PDFs must not lie among the
  // unpacked members.
  const ScopedFolder unpacked, pages;
  if (!unpacked.made() || !pages.made()) return TResult::fail("no folder for the pages");
  std::string why;
  const std::vector<ComicMember> members = unpack_comic_members(source, unpacked, {}, why);
  // One reader for the pictures the hub does not take; made on first use.
  std::unique_ptr<TPavRead> reader;
  // The reader works on a copy, so a setting changed through its pointer does not reach the job's
  // own settings.
  TMainSettings reader_settings = s;
  int k = 0;
  for (const ComicMember& m : members) {
    if (!page_picture(m.path)) continue;
    std::string picture = m.file;
    const ScopedFile read(make_temp_name() + intermediate_extension());
    bool ok = true;
    if (!hub_picture(m.path)) {
      if (!reader) {
        reader = std::make_unique<TPavRead>();
        reader->pSettings = &reader_settings;
      }
      reader->s_file = m.file;
      reader->o_file = read.path();
      try {
        // A good result is not enough; the picture must also be on disk, since image_to_pdf opens
        // it by name next.
        ok = reader->Read().ok() && exists_file(read.path());
      } catch (const std::exception&) {
        ok = false;
      }
      picture = read.path();
    }
    // Five digits keep name order equal to page order: page 2 is 00002.pdf and comes before
    // 00010.pdf, while 10.pdf would sort before 2.pdf. The counter moves only for pictures, so
    // skipped members leave no gap.
    const std::string page = pages / (zero_pad(++k, 5) + ".pdf");
    int used = 0, count = 0;
    // On the picture's own paper the page is the picture at 300 dpi.
    try {
      // A picture that failed to read short-circuits here and is not converted; 0 from
      // image_to_pdf means success.
      ok = ok && (s.pdf_paper == options::kOwnSizePaper
                      ? image_to_pdf(picture, page, options::kJpegCompression, options::kOwnSizePaper, s.pdf_jpg_quality,
                                     300, false, 3, 0, used, count)
                      : image_to_pdf(picture, page, options::kJpegCompression, s.pdf_paper, s.pdf_jpg_quality, s.output_dpi_x,
                                     s.dpi_option != 1, 3, s.pdf_orientation, used, count)) == 0;
    } catch (const std::exception&) {
      ok = false;
    }
    // Deleted once its page is made or has failed, so a large archive does not keep every picture
    // on disk beside its page.
    remove_quiet(m.file);
    if (!ok) return TResult::fail("the picture " + m.path + " cannot be read");
  }
  if (k == 0) return TResult::fail(why.empty() ? "the archive holds no picture" : why);
  if (merge_pdf_folder(pages.path() + "/", output) == 0 && exists_file(output)) return {};
  return TResult::fail("the pages could not be joined into one PDF");
}

TResult pages2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  const TUnpackFolder folder;
  if (folder.path().empty()) return TResult::fail("no folder for the document");
  const TUnpackResult u = unpack_archive(source, folder.path(), {}, TUnpackLayout::Folders);
  const TUnpackedMember* preview = find_member(u, "preview.pdf");
  // An unpacking error matters only when the preview is absent; a preview that did come out is
  // used even if the archive reported an error.
  if (!preview) return TResult::fail(u.error.empty() ? "the document holds no preview PDF" : u.error);
  return copy_file_over(preview->path, output) ? TResult{} : TResult::fail("the preview PDF could not be copied");
}

TResult djvu2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  // The tool writes beside the output under another name, so a half-written PDF does not appear as
  // the result.
  const ScopedFile part(output + ".part");
  ToolCommand c("djvu_read.exe", {"-skip", "-quality=" + std::to_string(options::jpeg_quality(*d.pSettings)), "-format=pdf",
                                  fs::absolute(source).string(), part.path()});
  const TResult ran = run_tool(c, "ddjvu", "djvulibre-bin");
  // Judged by the PDF and not by the exit code: a run that ended with an error still counts when
  // its file has at least one page.
  if (pdf_page_count(part) == 0 || !copy_file_over(part, output)) {
    remove_quiet(output);
    return TResult::fail(ran.reason.empty() ? "the DjVu document could not be read" : ran.reason);
  }
  return {};
}

TResult gif2webp(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  ToolCommand c("g2w.exe", {fs::absolute(source).string(), "-o", output});
  const TResult ran = run_tool(c, "gif2webp", "webp");
  // Stricter than the DjVu route: the exit code must be 0 and the file must not be empty,
  // otherwise what was written is removed.
  if (!ran.ok() || !exists_file(output) || get_file_size(output) == 0) {
    remove_quiet(output);
    return TResult::fail(ran.reason.empty() ? "the GIF could not be converted" : ran.reason);
  }
  return {};
}

}  // namespace pav
