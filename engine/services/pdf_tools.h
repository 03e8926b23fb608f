#pragma once
// PDF and PostScript routines around the interpreter (every run through ps_interpreter_command,
// always in safe mode) and the blank-page test. Results follow the output file: a missing
// interpreter or a failing run leaves no output and the routine reports its failure value.
#include <string>

namespace pav {

class TPxBitmap;

// Copies the file from the first occurrence of a signature with at least one byte after it.
// For "%PDF-" the copy ends after the last "%%EOF" behind it, when there is one (data that
// follow an embedded PDF, as in DICOM files, stay out). 1 when the output is missing afterwards.
// A source that cannot be read raises.
int extract_pdf_part(const std::string& source, const std::string& output);
int extract_srcdocid_part(const std::string& source, const std::string& output);
int extract_ole_part(const std::string& source, const std::string& output);

// PostScript or EPS to PDF of the version "1.2" .. "1.5". 0 when written, else 1.
int ps_to_pdf(const std::string& source, const std::string& output, const std::string& version);
inline int ps_to_pdf12(const std::string& s, const std::string& o) { return ps_to_pdf(s, o, "1.2"); }
inline int ps_to_pdf13(const std::string& s, const std::string& o) { return ps_to_pdf(s, o, "1.3"); }
inline int ps_to_pdf14(const std::string& s, const std::string& o) { return ps_to_pdf(s, o, "1.4"); }
inline int ps_to_pdf15(const std::string& s, const std::string& o) { return ps_to_pdf(s, o, "1.5"); }

// Every page fitted onto width x height points. 0 when written, else 1.
int pdf_fit_to_points(const std::string& source, const std::string& output, int width, int height);
// Every page fitted onto the paper of the code: 0 a0 .. 6 a6, 7 b5, 8 letter, 9 legal,
// 10 ledger, 11 11x17; other codes keep the page sizes. 0 when written, else 1.
int pdf_set_paper_size(const std::string& source, const std::string& output, int code);
// One page (from 1) as a 24-bit LZW TIFF at the resolution. 0 when written, else 1.
int pdf_page_to_tif(const std::string& pdf, const std::string& output, int page, int dpi);
// Pages of a PDF or PostScript file by rendering it; at least 1.
int pdf_page_count_by_render(const std::string& file);

// 400 ((50 - p) / 50)^10 - 300, rounded, p the share in percent of the rarer of black and white.
int blank_score(double black_percent, double white_percent);
// The image after contrast and an automatic black-and-white threshold scores at least the
// accuracy. The image is as before afterwards; false when any step fails.
bool is_blank_page(TPxBitmap& image, int accuracy);
// The first page of the PDF, rendered as a 72-dpi fax page, is blank.
bool pdf_page_is_blank(const std::string& pdf, int accuracy);
// Removes the blank pages: every page is rendered in one run and judged; the kept pages replace
// the file, which goes only when every page is blank. When rendering or reading fails the file
// stays byte for byte.
void remove_blank_pdf_pages(const std::string& pdf, int accuracy);

}  // namespace pav
