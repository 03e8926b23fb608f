#pragma once
// TPavConvert: the engine's writer side. Convert writes the intermediate raster s_file to o_file
// in the format o_file's extension names, through exactly one writer of the dispatch chain. A
// writer may produce several files (one per page); TempFiles lists them with their pages.
// One object per worker thread.
//
//   TPavConvert c;
//   c.pSettings = &settings;                 // once
//   c.s_file = intermediate;  c.o_file = make_temp_name() + ".png";  c.file_name = source; ...
//   const TResult r = c.Convert();          // Ok: written; TempFiles names every output
//   if (!r.ok() || c.TempFiles.empty()) log r.reason
//
// Exceptions of a writer's load or save reach the caller (after an empty output is removed);
// their text is the reason for the log line.
#include <functional>
#include <map>

#include "engine/services/page_list.h"
#include "platform/outcome.h"
#include <mutex>
#include <string>
#include <vector>

namespace pav {

class TMainSettings;

struct TTempFile {
  std::string name;
  int page = 0;  // page index the file holds, from 0
  std::string dxf_layer;
};
using TTempFiles = std::vector<TTempFile>;

class TPavConvert;
// A writer of the dispatch chain: Ok when it wrote o_file (and TempFiles), else the reason for
// the file's log line. The writers of this unit are members; writers of other units join by
// name (writer_set()).
using TWriterFn = std::function<TResult(TPavConvert& c)>;
using TWriterSet = std::map<std::string, TWriterFn, std::less<>>;
// Writers of other units this build holds ("webp_write", "adobe_write", ...). A unit adds one
// line to pav_convert.cpp when it lands.
const TWriterSet& writer_set();

// The writer the chain picks for o_file's extension key (extension_key) and the settings:
// "common_raster" for every raster format the image hub writes, "simple_write", "adobe_write",
// ... or "" when no row takes the key (Convert is then Unsupported).
std::string dispatch_writer(const std::string& key, const TMainSettings& s);

// Why the raster road cannot write `dest_ext` (the job's destination, after its redirects):
// the writer the dispatch picks is not registered, has a standing reason (formats catalogue) or
// lacks its tool, or the format is written only by direct routes. Empty when it can.
std::string output_unavailable(const std::string& dest_ext, const TMainSettings& s);

class TPavConvert {
 public:
  // Inputs (set by the caller before Convert).
  std::string file_name;  // the job's source path
  std::mutex* CS_pstoedit = nullptr;
  std::string s_file;  // the intermediate raster
  std::string o_file;  // the file to produce; its extension picks the writer
  int ind = 0;
  TMainSettings* pSettings = nullptr;
  int original_bs = 8, original_sp = 3;
  bool read_16_bit = false;
  bool was_rotate_exif = true;
  bool last_file = false;
  // The pages to write; null: the pages of s_file. Writers that need a file use s_file, which
  // source_file() makes from the pages when it is empty.
  TPavPageList* pages = nullptr;
  const std::string& source_file();
  // The pages to write: `pages`, else the pages of s_file opened into `own` (one load per page,
  // upright, with the job's colour management).
  TPavPageList& pages_to_write(TPavPageList& own);
  // The direct converter's routine of that name (convert_vec2vec, adobe2vec, ...), for writers
  // that carry a traced drawing on to its destination format: Ok when `out` was made. Set by the
  // worker; null: no direct converter.
  std::function<TResult(const std::string& routine, const std::string& src, const std::string& out)> direct_routine;
  // Writers to use besides this unit's own (tests swap in their own); null: writer_set().
  const TWriterSet* writers = nullptr;
  // The JFIF density units of the source file_name (TPavHeader::jfif_units); -2: not known yet.
  int source_jfif_units = -2;
  // Called with the first page written into each output file, as written (thumbnails are made
  // from it rather than from the file).
  std::function<void(const std::string& file, TPxBitmap& page, const TPxIOParams& params)> on_first_page;
  // The direct converter's PDF to EPS/PS step, handed in by the worker (the writers do not reach
  // the direct converter themselves): Ok when `out`, or the files it lists in `files` (one a
  // page), were written.
  std::function<TResult(const std::string& pdf, const std::string& out, TTempFiles& files)> postscript_from_pdf;

  // State and outputs.
  std::string apppath;
  TTempFiles TempFiles;
  int swf_zoom = 0;
  int result_pages = -1;
  bool to_eps = false;
  std::vector<std::string> notes;  // what the written files were made without, for the log
  // What the writer knows of each file it made (its first page as written), by name; a file
  // missing here is described by its own header.
  std::map<std::string, TPavHeader> written;

  // Ok when written; Unsupported when no writer of this build takes the extension; Failed else.
  TResult Convert();

  // Common raster formats through the image hub (JPEG, BMP, GIF, PCX, PNG, TGA, TIFF, ICO, PPM, PGM).
  TResult simple_write();

 private:
  TResult run_named(const std::string& writer);
  TResult jpeg_finish(const std::string& name, int last_dpi_x, int last_dpi_y);
};

// True when the low-quality JPEG re-encoder (cjpegli) is installed. Without it, JPEG quality
// below 80 is written by the image core's own libjpeg encoder at that quality.
bool jpeg_reencoder_available();

// The entry sizes of a multi-size icon, largest first: the chosen ones, or the common set of
// icon sizes (256 down to 16) when none is chosen.
std::vector<int> icon_sizes(const TMainSettings& s);

}  // namespace pav
