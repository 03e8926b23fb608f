#pragma once
// Metadata read through exiftool and our DICOM tag list, and PostScript previews, rewrites and
// colour depth measured on the interpreter's renderings. Missing or failing tools leave the
// input as it was and give the routine's default.
#include <string>
#include <vector>

namespace pav {

// exiftool's dump of the EXIF (or XMP) group of the image, one "name: value" line per tag.
void dump_exif(const std::string& image, const std::string& text);
void dump_xmp(const std::string& image, const std::string& text);
// The value of the attribute by its dictionary name (without case), as the file holds it
// without its even-length pad byte; empty when absent. A file that is no DICOM file raises.
std::string dicom_get_tag(const std::string& file, const std::string& name, std::string& value);

// An XMP thumbnail (160 pixels wide, JPEG) of the file's rendering. Always 0.
int add_xmp_thumbnail(const std::string& file);
// A TIFF preview in the EPS's DOS header. Always 0.
int add_eps_tiff_preview(const std::string& file);
// Renders the PostScript at the density and writes it again through our PostScript writer
// (LZW). 0 when the file was rewritten, else 1.
int recompress_postscript(const std::string& file, int density);
// 24, 8 or 1 from a 16-dpi rendering: grey with up to 4 levels 1, grey up to 400 levels 8,
// anything else 24; a later page of more colours raises it. `resolution` comes down so that
// the page's width plus height stays within 70000 pixels.
int postscript_color_depth(const std::string& file, bool first_page, int& resolution, bool all_pages);
// The same with the pages to look at (from 1; empty: the first or all, as the flags say; with
// the first-page flag and without all pages only the first listed), the run's time limit (0:
// the interpreter's), and whether the run was stopped at that limit (then 24).
struct TDepthProbe {
  std::vector<int> pages;
  int time_limit_ms = 0;
  bool timed_out = false;
};
int postscript_color_depth(const std::string& file, bool first_page, int& resolution, bool all_pages,
                           TDepthProbe& probe);

}  // namespace pav
