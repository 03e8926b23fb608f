#pragma once
// PDF, Illustrator and other PostScript-family documents rendered into the intermediate TIFF by
// the PostScript/PDF interpreter, or the embedded pictures of a PDF taken as its pages.
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"

namespace pav {

class TMainSettings;

// How a document is rendered. Filled from the job's settings; a caller changes its own copy for
// one call and the settings stay as they are.
struct TAdobeRender {
  int resolution = 300;  // dots per inch before the zoom
  int color_res = 0;     // 0 depth of the first page, 2 of all pages, 1, 8, 24, 32 fixed
  bool alpha = false;    // pages keep their transparency
  bool aa = false;       // anti-aliased graphics and text
  bool extract_images = false;
  std::string font_path;  // an extra font folder, used when not blank
  int pages_limit = 0;    // highest page rendered; 0 or less: no limit
  bool page_list = false;  // only the pages of `pages` ("1,3-5", "-2", "4-")
  std::string pages;
  bool improve = false;  // vector sources of `improve_formats` are refitted and their lines widened first
  std::string improve_formats;
  int improve_width = 0, improve_height = 0;  // pixels at 300 dpi
  int improve_line_width = 0;
  int time_limit_ms = 0;  // per interpreter run; 0: the interpreter's default
  // The pages of a PDF go into r.pages (when it is set) rather than o_file: the reader chain's own
  // call. Callers that go on with o_file leave it false.
  bool into_page_list = false;
};

TAdobeRender adobe_render_values(const TMainSettings& s);

// Renders r.s_file into r.o_file. Ok when o_file exists afterwards, else Failed with the reason.
TResult adobe_read(TPavRead& r, int vector_zoom, const TAdobeRender& v);

// Starts looking up the font that stands in for CID fonts documents do not embed (once per
// process); the first rendering that needs it waits for the answer.
void start_cid_substitute_lookup();

// True when the first line of the file is longer than 4 characters and starts with "%PDF"
// (without case).
bool is_pdf(const std::string& name);

// The pages (from 1) of a document of `count` pages that a rendering asks for, in order.
std::vector<int> pages_to_render(int count, const TAdobeRender& v);

// Joins prefix + "00001.png" (".tif"), "00002", ... up to the first missing one into one TIFF:
// alpha blended onto white unless kept, each page brought to `depth` (1 black and white, 8 grey,
// 24 RGB, 32 CMYK). 0 when the output exists afterwards, else 1.
int join_png_pages(const std::string& prefix, const std::string& output, bool keep_alpha, int depth);
int join_tif_pages(const std::string& prefix, const std::string& output, bool keep_alpha, int depth);

// adobe_read under its chain name.
void add_adobe_readers(TReaderSet& set);

}  // namespace pav
