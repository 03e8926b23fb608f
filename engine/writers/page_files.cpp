/*
 * Passes a job's pages one at a time to an encoder supplied by the caller, each page going to its
 * own file. The job record carries the state: o_file names the page being written and moves on
 * after each one, so it ends on the last page's file. The first failure stops the run.
 */
#include "engine/writers/page_files.h"

#include <filesystem>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "settings/main_settings.h"

namespace pav {

// A limit of zero or less means no limit: of 5 pages, limit 3 gives 3, while 0 or 8 gives 5.
int pages_wanted(const TMainSettings& s, TPavPageList& list) {
  int count = list.size();
  if (s.pages_limit > 0 && s.pages_limit < count) count = s.pages_limit;
  return count;
}

TResult write_page_files(TPavConvert& c, const TPageFileWriter& write) {
  TPavPageList own(0);
  TPavPageList& list = c.pages_to_write(own);
  const int count = pages_wanted(*c.pSettings, list);
  if (count < 1) return TResult::fail("no page to write");
  const std::string ext = std::filesystem::path(c.o_file).extension().string();
  if (c.TempFiles.empty()) c.TempFiles.push_back({c.o_file, 0, {}});
  if (count > 1) c.result_pages = count;
  for (int i = 1; i <= count; ++i) {
    TPavPage page = list.take(i - 1);
    std::string why;
    if (!write(page, c.o_file, &why) || !exists_file(c.o_file)) {
      if (why.empty()) why = "the page was not written";
      return TResult::fail(count > 1 ? "page " + std::to_string(i) + ": " + why : why);
    }
    if (c.on_first_page) c.on_first_page(c.o_file, *page.bitmap, *page.params);
    // A shapefile is a set of files: the index and attribute files go with the shapes.
    if (ext == ".shp")
      for (const char* part : {".shx", ".dbf", ".prj", ".cpg"})
        if (const std::string f = std::filesystem::path(c.o_file).replace_extension(part).string(); exists_file(f))
          c.TempFiles.push_back({f, i - 1, {}});
    // Moved on only now, since the steps above still need this page's name. TempFiles counts pages
    // from 0, so i is already the next page's index.
    if (i < count) {
      c.o_file = make_temp_name() + ext;
      c.TempFiles.push_back({c.o_file, i, {}});
    }
  }
  return {};
}

}  // namespace pav
