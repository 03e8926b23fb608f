/*
 * Decodes a source into a page list and has a writer turn that same list into the output, within
 * one call. The old output is removed first, so a file found there afterwards comes from this run.
 * The reader fills the list or leaves its pages in a scoped intermediate file, the optional
 * callback edits the pages, then the writer takes over. Exceptions and writer failures end in one
 * clean-up that yields a failed result.
 */
#include "engine/direct/read_write_route.h"

#include "engine/direct/pav_direct.h"
#include "engine/readers/pav_read.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/page_list.h"
#include "engine/services/temp_names.h"
#include "engine/writers/pav_convert.h"
#include "platform/sysinfo.h"
#include "settings/main_settings.h"

namespace pav {

TResult read_then_write(TPavDirect& d, const std::string& source, const std::string& output,
                        const std::function<void(TPavPage&)>& adjust) {
  remove_quiet(output);
  // The job's page budget when it names one, as the workers' page lists take it.
  const int mb = d.pSettings ? d.pSettings->page_memory_mb : -1;
  // Widened before multiplying: 4096 MB is 4294967296 bytes, which a 32-bit int cannot hold.
  TPavPageList pages(mb < 0 ? default_page_budget(platform::logical_cores()) : std::int64_t(mb) * 1024 * 1024);
  TPavRead r;
  r.pSettings = d.pSettings;
  r.s_file = source;
  r.o_file = make_temp_name() + intermediate_extension();
  r.pages = &pages;
  const ScopedFile intermediate(r.o_file);
  std::string why;
  try {
    if (const TResult read = r.Read(); !read.ok())
      return TResult::fail(read.reason.empty() ? "the file could not be read" : read.reason);
    // An empty list after a good read means the pages may be in the intermediate file; its header
    // supplies the page count and content type.
    if (pages.empty()) {
      const TPavHeader h = read_header(r.o_file);
      if (!h.known()) return TResult::fail("the file could not be read");
      pages.open_file(r.o_file, h.pages, {}, h.content_type);
    }
    if (adjust)
      for (int i = 0; i < pages.size(); ++i) {
        TPavPage p = pages.take(i);
        adjust(p);
        if (!pages.put(i, std::move(p))) return TResult::fail(pages.error());
      }
    TPavConvert c;
    c.pSettings = d.pSettings;
    c.file_name = source;
    c.o_file = output;
    c.pages = &pages;
    const TResult rc = c.Convert();
    // One file that is the output itself is the result; several are pages.
    const bool single = c.TempFiles.size() == 1 && c.TempFiles[0].name == output;
    if (!single)
      for (const TTempFile& t : c.TempFiles)
        if (exists_file(t.name)) d.TempFiles.push_back(t);
    if (rc.ok() && (single ? exists_file(output) : !d.TempFiles.empty())) return {};
    why = rc.reason.empty() ? "the pages could not be written" : rc.reason;
  } catch (...) {
    why = current_failure_reason();
  }
  // Reached by a failed write or an exception; the successful path has returned already.
  for (const TTempFile& t : d.TempFiles) remove_quiet(t.name);
  d.TempFiles.clear();
  remove_quiet(output);
  return TResult::fail(std::move(why));
}

}  // namespace pav
