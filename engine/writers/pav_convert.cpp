/*
 * Turns an output extension into one writer and runs that writer on the job's raster. Convert
 * takes the key from o_file, dispatch_writer maps it to a writer name, and the name leads to
 * simple_write or, through run_named, to a function in the writer table. output_unavailable makes
 * the same choice beforehand, so that a job can be refused with a reason. The writers share the
 * TPavConvert object: they read s_file or pages from it and leave their results in o_file and
 * TempFiles.
 */
#include "engine/writers/pav_convert.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/services/page_list.h"
#include "formats/format_catalog.h"
#include "engine/writers/library_writers.h"
#include "engine/writers/own_format_writers.h"
#include "engine/writers/relief_writers.h"
#include "engine/writers/svg_writers.h"
#include "engine/writers/tool_format_writers.h"
#include "engine/writers/vector_writers.h"
#include "engine/writers/pdf_writers.h"
#include "imagecore/io/format_ids.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

// The table is built on the first call. C++ guards the initialisation of a local static, so worker
// threads may make that first call together.
const TWriterSet& writer_set() {
  // One line per writer unit of this build.
  static const TWriterSet set = [] {
    TWriterSet s;
    add_library_writers(s);
    add_own_format_writers(s);
    // This unit inserts with emplace, which keeps an existing entry: a name already registered by
    // a line above would win over the PDF one.
    add_pdf_writers(s);
    add_unavailable_writers(s);
    add_svg_writers(s);
    add_vector_writers(s);
    add_relief_writers(s);
    add_tool_format_writers(s);
    return s;
  }();
  return set;
}

// The key carries a semicolon on both sides, as in ";pdf;". A file without an extension gives at
// most ";;", which the length test turns into "no writer".
std::string dispatch_writer(const std::string& key, const TMainSettings& s) {
  // The catalogue names each extension's writer; three settings pick another one.
  const formats::TFormat* f = key.size() > 2 ? formats::find_format(key) : nullptr;
  if (!f || f->writer.empty()) return {};
  if (!f->writer_alt.empty()) {
    // With create_searchable_pdf on, ";pdf;" takes its alternative writer. A format that has an
    // alternative and is neither PDF nor GBR follows svg_raster.
    const bool alt = key == ";pdf;" ? s.create_searchable_pdf : key == ";gbr;" ? s.gbr_type == 1 : s.svg_raster;
    if (alt) return std::string(f->writer_alt);
  }
  return std::string(f->writer);
}

std::string output_unavailable(const std::string& dest_ext, const TMainSettings& s) {
  // Checked once per job: the writer this destination reaches, against the registered ones.
  const std::string key = ";" + lower_ascii(dest_ext) + ";";
  const formats::TFormat* f = formats::find_format(key);
  std::string name = lower_ascii(dest_ext);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A format this platform cannot write, or whose second stage cannot work here, is refused.
  if (f && !f->limit.empty()) return formats::output_availability(dest_ext).reason;
  if (f && !f->finish.empty())
    if (const formats::TWriterKey* k = formats::find_second_stage_key(f->finish); k && !k->reason.empty())
      return name + " output is not available: " + std::string(k->reason);
  const std::string writer = f ? dispatch_writer(key, s) : std::string();
  if (writer.empty()) return formats::output_availability(dest_ext).reason;
  // These two names are handled by Convert itself through simple_write, so their absence from the
  // table is no reason to refuse.
  const bool own = writer == "common_raster" || writer == "simple_write";
  if (!own && !writer_set().count(writer)) return name + " output is not available: its writer " + writer + " is missing";
  const formats::TAvailability a = formats::writer_availability(writer);
  return a.ok ? std::string() : name + " output is not available: " + a.reason;
}

// The result may refer to `own`, so the caller must keep `own` alive as long as it uses the list.
// Page counts are taken from TIFF and GIF headers; another type is opened as one page.
TPavPageList& TPavConvert::pages_to_write(TPavPageList& own) {
  if (pages) return *pages;
  const TPavHeader h = read_header(s_file);
  own.open_file(s_file, h.file_type == iofTIFF || h.file_type == iofGIF ? h.pages : 1,
                TPavLoadOptions{true, true, pSettings->icc_option == 1});
  return own;
}

const std::string& TPavConvert::source_file() {
  if (s_file.empty() && pages) s_file = pages->as_file();
  return s_file;
}

// A set given in `writers` replaces writer_set() for the lookup; the two are not merged.
TResult TPavConvert::run_named(const std::string& writer) {
  const TWriterSet& set = writers ? *writers : writer_set();
  if (auto it = set.find(writer); it != set.end()) return it->second(*this);
  return TResult::fail("the writer " + writer + " of " + fs::path(o_file).extension().string() + " files is missing",
                       TOutcome::Unsupported);
}

TResult TPavConvert::Convert() {
  TResult result;
  result_pages = -1;
  to_eps = false;
  apppath = platform::program_dir().string() + "/";
  const TMainSettings& s = *pSettings;
  // The key is taken before the switch below may redirect o_file to temp_multi_file, so the
  // extension asked for still picks the writer.
  const std::string key = extension_key(o_file);

  TempFiles.clear();
  written.clear();
  switch (s.multipage_option) {
    case 1:
    case 3: TempFiles.push_back({o_file, 0, {}}); break;
    case 2:
    case 4:
      o_file = s.temp_multi_file;
      TempFiles.push_back({o_file, 0, {}});
      break;
    default: break;
  }

  // An empty output is never left behind, whatever the writer said or raised.
  auto drop_empty = [&] {
    std::error_code ec;
    // A failed size query sets ec, and such a file is not treated as empty.
    if (exists_file(o_file) && fs::file_size(o_file, ec) == 0 && !ec) {
      fs::remove(o_file, ec);
      return true;
    }
    return false;
  };
  const std::string writer = dispatch_writer(key, s);
  try {
    if (writer.empty()) {
      result = TResult::fail(fs::path(o_file).extension().string() + " is not an output format", TOutcome::Unsupported);
    } else if (writer == "common_raster" || writer == "simple_write") {
      result = simple_write();
    } else {
      // Called for its side effect: it fills s_file from the pages, and writers such as
      // adobe_write read s_file directly.
      source_file();
      // "postscript_route": EPS, PS and EPI through a PDF of the PDF writer and the direct
      // converter; it joins with them.
      result = run_named(writer);
    }
  } catch (...) {
    drop_empty();
    throw;
  }
  // This overrides even an Ok result. A writer that split its pages and removed o_file is
  // unaffected, since a missing file does not count as empty.
  if (drop_empty()) result = TResult::fail("the writer left an empty file");
  return result;
}

}  // namespace pav
