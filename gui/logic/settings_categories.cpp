/*
 * Picks the category labels of the saving and loading panels by testing an output format and a
 * list of source extensions against the catalog's semicolon-enclosed format sets. Both pickers
 * first normalise the output format, then collect labels in whatever order the tests come, and
 * finally sort them and drop duplicates. Two lookup functions turn a label into its caption. Each
 * panel has its own numbering, so 5 is Thumbnail when saving but PDF/EPS/PS/AI/XPS/WPG when
 * loading.
 */
#include "gui/logic/settings_categories.h"

#include <algorithm>
#include <cctype>

#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "gui/logic/ext_set.h"

namespace pav::gui {

namespace {

using formats::set_list;
using S = formats::TFormatSet;

// Drops blanks and lowers the case, so " PNG" becomes ";png;". The cast to unsigned char is needed
// because isspace and tolower are undefined for negative char values.
std::string enclosed_lower(std::string_view ext) {
  std::string f = ";";
  for (char c : ext)
    if (!std::isspace(static_cast<unsigned char>(c))) f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f + ";";
}

// The semicolons on both sides of f make this a whole-word test: ";tif;" is not found in ";tiff;",
// while a bare "tif" would be.
bool one_of(std::string_view words, const std::string& f) { return words.find(f) != std::string_view::npos; }

// Sorting has to come first, because std::unique removes only neighbouring duplicates.
std::vector<int> sorted_once(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

// Labels 1, 2, 5 and 7 are in every result; the others depend on the output format, the listed
// files or both. Labels 3, 10 and 12 have captions but are not produced here.
std::vector<int> saving_categories(std::string_view dest_ext, std::string_view list) {
  const std::string f = enclosed_lower(dest_ext);
  std::vector<int> c;
  if (one_of(set_list(S::TracedOutputs), f) && in2(list, set_list(S::TracedSources))) c.push_back(4);  // Raster to vector
  c.push_back(5);                                                                           // Thumbnail
  if (in2(list, set_list(S::PagedSources))) c.push_back(6);                       // Multipage
  if (in2(list, set_list(S::DpiSources))) c.push_back(8);                                            // DPI
  // Alpha needs both sides: a PNG or GIF output and a list that passes the test for the same two
  // formats.
  if ((f == ";png;" || f == ";gif;") && in2(list, ";png;gif;")) c.push_back(9);              // Alpha
  if (one_of(set_list(S::ExifOutputs), f)) c.push_back(11);                        // EXIF
  c.insert(c.end(), {7, 2, 1});                                                             // Color, Modify filename, File options
  return sorted_once(std::move(c));
}

// Label 1 is in every result and the rest follow from the listed files. The output format matters
// only through raster_out, which decides whether vector and CAD sources add label 18.
std::vector<int> loading_categories(std::string_view dest_ext, std::string_view list) {
  const std::string f = enclosed_lower(dest_ext);
  const bool raster_out = one_of(set_list(S::PlainRasterOutputs), f);
  std::vector<int> c{1};  // Blank files/pages
  if (in2(list, ";png;gif;")) c.push_back(2);
  // Camera RAW sources, and TIFF, which the RAW settings also read as 16 bits.
  if (in1(list, "tif") || any_in(list, [](std::string_view e) { return formats::in_family(e, formats::TFamily::CameraRaw); }))
    c.push_back(3);
  if (in2(list, set_list(S::VectorSources))) {
    c.push_back(4);
    if (raster_out) c.push_back(18);
  }
  if (any_in(list, [](std::string_view e) { return formats::in_family(e, formats::TFamily::Video); })) c.push_back(20);
  if (in2(list, set_list(S::CadSources))) {
    c.push_back(19);
    if (raster_out) c.push_back(18);
  }
  if (in2(list, set_list(S::PageDescriptions))) c.push_back(5);
  if (in1(list, "psd")) c.push_back(6);
  if (in1(list, "raw")) c.push_back(7);
  if (in2(list, set_list(S::ModelSources))) c.push_back(8);
  if (in2(list, ";exr;hdr;")) c.push_back(9);
  if (in1(list, "svg")) c.push_back(10);
  if (in1(list, "plt")) c.push_back(11);
  if (in2(list, set_list(S::SlideSources))) c.push_back(13);
  if (in1(list, "sid")) c.push_back(14);
  if (in1(list, "fit")) c.push_back(15);
  if (in2(list, set_list(S::TextSources))) c.push_back(16);
  if (in2(list, set_list(S::PagedLoads))) c.push_back(17);
  // Adds label 18 whatever the output format is, unlike the two raster_out cases above. A list
  // that meets several of these conditions pushes 18 more than once, which sorted_once reduces to
  // one.
  if (in2(list, set_list(S::RasterisedDrawings))) c.push_back(18);
  return sorted_once(std::move(c));
}

std::string saving_category_name(int label) {
  static const char* const kNames[] = {"File options", "Modify filename", "Temp folder", "Raster to vector",
                                       "Thumbnail",    "Multipage",       "Color",       "DPI",
                                       "Alpha",        "IPTC",            "EXIF",        "ICC"};
  // The array is 0-based and labels start at 1, so label 4 reads kNames[3]. The upper bound must
  // grow together with the array.
  return label >= 1 && label <= 12 ? kNames[label - 1] : "";
}

std::string loading_category_name(int label) {
  static const char* const kNames[] = {
      "Blank files/pages", "Transparency color", "RAW formats", "Vector formats", "PDF/EPS/PS/AI/XPS/WPG",
      "PSD",               "RAW bitmap",         "3D formats",  "EXR/HDR",        " SVG ",
      "PLT",               "SCN",                "SCN/SVS/BigTIFF/BIF", "SID",    "FIT/XISF",
      "TXT/PRT/WPD",       "Multipage",          "Vector to raster",    "DWG/DXF/DGN/PLT", "Video"};
  // Position in the array is the label number, so a caption inserted in the middle would shift
  // each one after it away from the numbers pushed in loading_categories.
  return label >= 1 && label <= 20 ? kNames[label - 1] : "";
}

}  // namespace pav::gui
