#pragma once
// Page work on PDF files done in-process: merging, page extraction, rotation, page boxes and
// scaling, thin lines, page counts and sizes. Each call opens its own documents and keeps no
// state; a damaged or hostile file gives the failure result, never an exception. Outputs are
// written beside their final name and renamed into place, so a failed call leaves an existing
// output as it was.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pav {

// The ".pdf" files of a folder (extension without case) in name order, without the folder's
// own "merged.pdf" and "merged2.pdf" when `skip_merged`.
std::vector<std::string> pdf_files_of_folder(const std::string& folder, bool skip_merged);
// The pages of every input in order, as one PDF. True when this call wrote the output.
bool merge_pdfs(const std::vector<std::string>& inputs, const std::string& output);
// The PDFs of the folder merged in name order; 0 when this call wrote the output, else 1.
int merge_pdf_folder(const std::string& folder, const std::string& output);
// The same without the folder's own "merged.pdf" and "merged2.pdf".
int merge_pdf_folder_stepwise(const std::string& folder, const std::string& output);
// Pages first..last (from 1) as their own PDF; true when written.
bool extract_pdf_pages(const std::string& source, const std::string& output, int first, int last);
// Only the listed pages (from 1), in the order given; true when written.
bool keep_pdf_pages(const std::string& source, const std::string& output, const std::vector<int>& pages);

// The number of pages; 0 when the file cannot be read as a PDF.
int pdf_page_count(const std::string& pdf);
// The document's XMP packet (the catalog's /Metadata stream, decoded): empty when it has none,
// when the PDF cannot be read, or when the packet passes `max_bytes`.
std::string pdf_xmp_packet(const std::string& pdf, std::size_t max_bytes);
// True when the PDF says it is PDF/A: its XMP packet names the part and its catalog holds an
// output intent.
bool pdf_claims_pdf_a(const std::string& pdf, std::size_t max_packet_bytes);
// True when the PDF opens only with a password (its user password is set).
bool pdf_needs_password(const std::string& pdf);
// The width of the first page as shown, in millimetres to a tenth; 0 when nothing could be read.
double pdf_page_size(const std::string& pdf);

// The size of every page as the interpreter renders it (media box, own rotation applied), in
// points; empty when the file cannot be read as a PDF.
struct TPdfPageSize {
  double width = 0, height = 0;
};
std::vector<TPdfPageSize> pdf_page_sizes(const std::string& pdf);
// Mode 1 turns every page a quarter clockwise, 2 anticlockwise, 3 half; 4 turns landscape pages
// to portrait (anticlockwise), 5 portrait pages to landscape (clockwise), judged as the pages are
// shown (their own rotation applied); square pages never turn. 0 when written, else 1.
int pdf_rotate_pages(const std::string& source, const std::string& output, int mode);
// Page and content times the factor in both directions. 0 when written, else 1.
int pdf_scale_pages(const std::string& source, const std::string& output, double factor);
// Every page becomes the paper of the code ("!" in front: landscape; "0".."11", "13".."15"), its
// content fitted, times the scale the drawing size and factor give, and centred. The PDF is
// replaced in place when that worked; always 0.
int pdf_fit_to_paper(const std::string& pdf, const std::string& paper_code, int page_width_mm, int page_height_mm,
                     double factor);
// Lines thinner than `width_tenths` / 10 points (line width operators and graphics states) are
// widened to it. 0 when written, else 1.
int pdf_thin_lines(const std::string& source, const std::string& output, int width_tenths);

// The document information a finished PDF is given: its Info dictionary, and no XMP packet of
// its own (the packet would contradict it) unless the file is PDF/A.
struct TPdfDocInfo {
  // Entries kept as the file has them ("/Title" ...); every other one is dropped first.
  bool keep_existing = false;
  // Title, Author, Subject and Keywords of this PDF fill those entries the job does not set.
  std::string copy_from;
  // Entries the job sets, by key ("/Title", "/Author", "/Subject", "/Keywords"), UTF-8.
  std::vector<std::pair<std::string, std::string>> values;
  std::string creator, producer;  // always set
  std::string date;               // "D:..." for both dates; empty: the dates stay as they are
  // Above 0: the file is PDF/A of that part (conformance B), and gets an XMP packet that says so
  // and holds the same information as the Info dictionary, as PDF/A asks.
  int pdfa_part = 0;
};
// 0 when the output was written with that information, else 1.
int pdf_set_document_info(const std::string& source, const std::string& output, const TPdfDocInfo& info);
// The current time as a PDF date ("D:YYYYMMDDHHmmSSZ", UTC).
std::string pdf_date_now();

// Paper size in millimetres of a fit code, width first; false for codes without an entry.
bool paper_code_mm(const std::string& code, int& width_mm, int& height_mm);

// A copy with one bookmark per title, title i pointing at page i + 1 (fitted to the window);
// titles are UTF-8. False when nothing could be written.
bool pdf_add_page_bookmarks(const std::string& source, const std::string& output,
                            const std::vector<std::string>& titles);

}  // namespace pav
