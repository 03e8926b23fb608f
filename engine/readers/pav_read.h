#pragma once
// TPavRead: turns one source file into the pages a worker edits and writes: into its page list
// when it hands one, else into the intermediate raster file o_file. Read prepares the source
// (temporary copies that make it safe for outside tools), runs the reader chain (reader_chain.h)
// until one reader gives pages, and otherwise falls back on the generic load of the image hub.
// One object per worker thread; Read runs on that thread only.
//
//   TPavRead r;
//   r.pSettings = &settings;            // once
//   r.CS_pstoedit = &job.cs_pstoedit;   // once
//   r.s_file = source;
//   r.kind = worker.source_kind;        // what the source is, decided once
//   r.o_file = make_temp_name() + intermediate_extension();
//   const TResult got = r.Read();
//   if (got.ok()) ... r.pages got the pages (or r.o_file holds them), r.simple_tif tells how
//   else log got.reason
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"
#include "engine/services/archive_unpack.h"
#include "engine/services/page_list.h"
#include "engine/services/source_kind.h"
#include "platform/outcome.h"

namespace pav {

class TMainSettings;

// What a reader of the chain returns besides 0 (o_file written or pages given); Read turns
// either into a TResult with error_text as its reason.
inline constexpr int kReadFailed = 1;    // nothing could read the source
inline constexpr int kReadRaised = 99;   // a step raised an error that Read swallowed

// The extension of the intermediate file: ".tif" (one page per page of the source) when the
// TIFF codec can write, else the best lossless single-page format this build writes (".png",
// then ".bmp"); empty when none can be written.
std::string intermediate_extension();

// True when the image hub holds a codec that reads this file's content.
bool hub_can_read(const std::string& path);

class TPavRead {
 public:
  TPavRead() = default;

  // Inputs set by the worker.
  std::mutex* CS_pstoedit = nullptr;  // tools that must not run twice at once
  std::string s_file;                 // source; Read may point it at a temporary copy
  // What s_file is, as the worker decided it (a ".dat" holding PostScript has the key ";ps;");
  // a kind of another path (a nested archive member, a test) is decided again by Read.
  TSourceKind kind;
  std::string o_file;                 // the intermediate file to write
  TMainSettings* pSettings = nullptr;
  bool only_first_page = false;
  bool vector2vector = false;
  // Where the readers' pages go: with a list, every page a reader decodes is added to it (which
  // keeps it in memory or in its own file) and o_file is not written. o_file is still written
  // where an outside tool needs the file: a tag copy onto the picture, a tool's own output taken
  // as it is. Null: every result is o_file.
  TPavPageList* pages = nullptr;
  bool colour_managed = false;  // the job's colour management for the decode into the list
  // The source's format by content when the caller looked already (TPavHeader::content_type);
  // 0: the hub's decode looks itself.
  int content_type = 0;
  // The direct converter's PDF of a source, for the readers that render vector, document and
  // web sources through one. Handed in by the worker (the readers do not reach the direct
  // converter themselves); null: those routes are passed over with a reason. Ok when `pdf` was
  // written.
  struct TDirectPdf {
    std::string source, pdf;
    std::string path_source;  // folder of the original source, with a trailing "/"
    bool from_raster = true;  // the PDF is made to be rendered
    bool rtf2tif = false;     // an RTF source whose pictures are the fallback
    std::vector<std::string>* notes = nullptr;  // where the converter's notes go
  };
  std::function<TResult(const TDirectPdf& call)> direct_pdf;
  // Readers to use (tests swap in their own); null: built_in_readers().
  const TReaderSet* readers = nullptr;
  // Archives: how deep this reader sits inside archives (0: the worker's own reader), what one
  // source may unpack to, the pages one archive may give, and the budget that the readers of
  // nested archives share with this one (null: this reader's source starts its own).
  int read_depth = 0;
  UnpackLimits unpack_limits;
  int max_archive_pages = 100000;
  TUnpackBudget* unpack_budget = nullptr;

  // State of the current call.
  std::string apppath;      // program folder with a trailing "/"
  std::string path_source;  // folder of the source with a trailing "/"
  bool simple_tif = true;   // false when the camera-raw reader made o_file
  bool read_16_bit = false;  // a raw reader read 16-bit samples: this file's writer keeps them
  bool read_temp = true;    // false while the PDF reader reads a source that is itself a PDF
  std::string improve_temp_pdf;
  // Why nothing was written so far: the readers of the chain note it here, Read hands it on as
  // its result's reason ("" after success).
  std::string error_text;
  // Lines for the log beside the file's result: what a reader left out (archive members past a
  // limit, say) while the file itself was read.
  std::vector<std::string> notes;
  // Set by a reader that found the source cut short: no later reader may pass it off as whole.
  bool source_cut = false;

  // Ok when the pages (or o_file) were given, else Failed with the reason for the log line.
  TResult Read();

  // The reader set in use.
  const TReaderSet& reader_set() const { return readers ? *readers : built_in_readers(); }

  // The job's settings as a file for outside converters: the job's .cfg when it exists, else a
  // private copy made on first call and deleted at the end of Read (never shared between workers).
  std::string settings_file();
  // Every page of s_file decoded by the image hub (`format`, or by content when 0) into `pages`
  // or o_file; with `native`, o_file's pages keep the source's palette and depth. 0, else 1 with
  // the reason.
  int hub_load(int format, bool native = false);
  // Which reader wrote o_file ("generic" for the hub's load, "" when none did).
  const std::string& used_reader() const { return used_reader_; }

 private:
  int run_chain(const std::string& key);
  // Bytes of what a reader left: the decoded pages in the list, else the size of o_file.
  std::uintmax_t result_bytes();
  int call_row(const TReaderRow& row, const TReaderFn& fn);
  bool row_applies(const TReaderRow& row, const std::string& key) const;
  int generic_load(const std::string& key);
  void replace_source(const std::string& copy);

  std::string temp_copy_;      // the one temporary copy of the source left for clean-up
  std::string temp_settings_;  // private settings file of this call
  std::string used_reader_;
};

}  // namespace pav
