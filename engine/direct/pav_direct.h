#pragma once
// TPavDirect: the engine's file-to-file converter. Direct turns s_file into o_file (and extra
// outputs in TempFiles) without a raster stage: it repairs awkward sources, picks one row of
// the route table by the source and destination extensions, runs that row's routines, and
// checks what came out.
//
//   TPavDirect d;
//   d.pSettings = &settings;  d.CS_pstoedit = &lock;      // once per worker
//   d.s_file = source;  d.o_file = make_temp_name() + ".svg";
//   const TResult r = d.Direct();  // Ok: o_file (or every TempFiles entry) exists and is not empty
//
// Direct's result: Ok; Unsupported when no row takes the pair; Failed when the row's routines
// failed, made nothing or are not in this build, with the reason said last as the reason. Each
// routine, and each row, answers with a TResult.
//
// Routines join by name (direct_routines()), as writers do; tests hand in their own set.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/source_kind.h"
#include "engine/writers/pav_convert.h"
#include "platform/outcome.h"

namespace pav {

class TMainSettings;
class TPavDirect;

// The reason a chain of steps said last. A routine that tries one way after another passes each
// step's result through it and, when no way made the output, fails with what was said last, else
// with its own words.
//
//   TSaid said;
//   if (said(convert_dwg_dxf(d, s, t, 5)).ok()) ...
//   return said.fail("the drawing could not be read");
class TSaid {
 public:
  // The result as it is; the reason of a failure, when it gives one, is kept.
  const TResult& operator()(const TResult& r) {
    if (!r.ok() && !r.reason.empty()) last_ = r.reason;
    return r;
  }
  // A failure with the reason said last, else `fallback`.
  TResult fail(std::string fallback = {}) const { return TResult::fail(last_.empty() ? std::move(fallback) : last_); }
  // The chain's result when `r` is its last step: done, or a failure with the reason said last.
  TResult result(const TResult& r) {
    (*this)(r);
    return r.ok() ? r : fail();
  }
  const std::string& last() const { return last_; }
  void clear() { last_.clear(); }

 private:
  std::string last_;
};

// One routine: (converter, source, output, extra argument) -> its result, the reason of a
// failure for the log line. The extra argument is the version code, level or page number where
// the routine takes one, else 0. A routine that finds a value (a page count) leaves it in
// TPavDirect::found.
using TDirectFn = std::function<TResult(TPavDirect& d, const std::string& src, const std::string& out, int arg)>;
using TDirectRoutines = std::map<std::string, TDirectFn, std::less<>>;
// The routines this build holds, by name. A unit adds its lines to direct_routines.cpp.
const TDirectRoutines& direct_routines();

class TPavDirect {
 public:
  std::mutex* CS_pstoedit = nullptr;
  int ii = 0;
  std::string s_file, o_file;
  int dxf_units = 0;
  TMainSettings* pSettings = nullptr;
  std::string apppath;
  TTempFiles TempFiles;
  bool adobe2plt = false;
  std::string adobe2plt_pdf_file;
  float width_for_plt = -1.0f;
  int height_for_plt = -1;
  bool from_cdr = false, from_vsd = false;
  std::string g_ext1, g_ext2;
  std::string path_source;
  bool compress_pdf = false, sc_plt_mono = false;
  int sc_paper_size = -1;
  bool rtf2tif = false;
  int param2 = 0;
  bool from_raster = false;
  bool svg_without_wh = false, simple_conversion = false;
  std::string thumb_file, original_filename;
  // What s_file is, as the worker decided it (its key, its content facts); null: Direct looks.
  const TSourceKind* source_kind = nullptr;

  // The source as the job names it, before any repair or safe copy replaced s_file (set by
  // Direct).
  std::string job_source;

  // The routines to use; null: direct_routines().
  const TDirectRoutines* routines = nullptr;
  // The row of routes() the last Direct ran (1-based), 0 when none did (the pair refused).
  int route_row = 0;
  // The value the last counting routine found: pdf_page_count's pages, svg_normalize's answer.
  int found = 0;
  // Lines for the log beside the file's result: what the routines passed over in a file that
  // was still converted.
  std::vector<std::string> notes;
  // Set by a routine that found the source unsafe for any tool (an unpacking bomb): the route
  // walk tries no further row.
  bool source_refused = false;

  TResult Direct();
  // The named routine's result, nothing said before it; Unsupported, saying why, when it is not
  // in this build.
  TResult run(std::string_view routine, const std::string& src, const std::string& out, int arg = 0);

  // The named routine's result (Unsupported: not in this build), its reason kept for the log
  // line: a later failure without a reason leaves it standing.
  TResult call(std::string_view routine, const std::string& src, const std::string& out, int arg = 0);
  // The named routine when this build has it; false otherwise (the step is skipped).
  bool has(std::string_view routine) const;

  // The PLT finishing pass after the general vector tool, and after the plotter converter
  // family (which hands its drawing width in width_for_plt).
  int change_plt(const std::string& file, const std::string& source = {});
  int change_plt_from_sc(const std::string& file);

  // One page of a PDF into a new PDF.
  TResult pdf_page(const std::string& source, const std::string& output, int page);

  // The rows' helpers (route_table.cpp).
  TResult run_row(int row, const std::string& src_key, const std::string& dst_key);

 private:
  const TDirectRoutines& set() const { return routines ? *routines : direct_routines(); }
  TResult dispatch(std::string_view routine, const std::string& src, const std::string& out, int arg);
  // The reason said last by a routine of this conversion: Direct's reason when the row fails.
  std::string reason_;
  std::vector<std::string> made_;  // intermediate files of the current row, deleted after it
  std::string temp(const std::string& ext);
  TResult layer_split(const std::string& ext, int version);
  TResult stp_shapes(const std::string& dst_key);
  TResult nested_dxf(const std::string& out);
  void pdf_end_steps(TResult& r, const std::string& src_key, const std::string& dst_key);
};

// A step's failure as the routine's: its own, or one without a reason when the step said it was
// done but its output is missing.
inline TResult failure_of(const TResult& r) { return r.ok() ? TResult::fail("") : r; }

// True for a path the outside tools may not read as it is: empty, or holding any character
// other than ASCII letters, digits, ":", "/", "." and "_". A ".dgn" path is never copied here.
bool needs_safe_copy(const std::string& path);
// An unpacked compressed drawing (WMZ, EMZ, SVGZ) larger than this is refused: a small file must
// not fill the disk.
inline constexpr std::uint64_t kMaxUnpackedDrawing = 256ull << 20;
// Inflates a gzip file into target, at most `cap` bytes. False (and no target, the reason in
// `why`) when the data is no gzip stream, is damaged, or would be larger (`too_large` set).
bool gunzip_capped(const std::string& source, const std::string& target, std::uint64_t cap, std::string& why,
                   bool* too_large = nullptr);

}  // namespace pav
