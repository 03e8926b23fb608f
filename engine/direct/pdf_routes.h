#pragma once
// PDF and PostScript routes of the direct converter: PDF, PS, EPS and AI sources rewritten as PDF,
// PS, EPS or AI with the job's colour, image and font options; single pages; PDF to SVG and SVG
// back to PDF (the save step's text-to-curves uses the last three).
//
// Every interpreter run is in safe mode (ps_interpreter.h). Page loops count the pages first:
// asked for a page past the end, the interpreter ends with 0 and writes a blank page. Each
// routine is done when it wrote its output and fails with the reason when it knows one.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// PDF, PS, EPS, EPI or AI to the format the output's extension names. EPS, EPI and
// (with one file per page) PS outputs give one file per page: several pages are TempFiles
// entries (page from 0) and no output; AI outputs are always entries.
TResult adobe(TPavDirect& d, const std::string& source, const std::string& output);
// A PDF rewritten with the job's options; several pages with one file per page: TempFiles
// entries (page from 1), no output.
TResult pdf2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// Page `page` (from 1) of a PDF, PS or EPS as a one-page PDF; fails when there is no such page.
TResult pdf_page(TPavDirect& d, const std::string& source, const std::string& output, int page);
// A PDF whose pages are recognised as text: each page drawn in grey at the job's resolution and
// read by the OCR program, which lays the text under the picture. Fails unless every page came
// through.
TResult pdf2pdf_with_ocr(TPavDirect& d, const std::string& source, const std::string& output);
// The pages a list such as "1,3-5,8-" names, as one PDF; done when the output exists.
TResult pdf2pdf_pages(TPavDirect& d, const std::string& pdf, const std::string& output, const std::string& list);
// The number of pages of a PDF, or of the PDF a PostScript file distils to, into `pages`; 0 and
// the reason (an encrypted PDF, a file that is none) when unreadable.
TResult document_page_count(const std::string& source, int& pages);

// A PDF as the PCL printer job of the job's pcl_mono device: the pages drawn at output_dpi_x,
// laid out on pcl_paper at pcl_pos.
TResult convert_pdf2pcl(TPavDirect& d, const std::string& source, const std::string& output);
// Page 1 of a PDF (PostScript, EPS and AI distilled, XPS converted first) as EMF or WMF, as the
// output's extension says.
TResult convert_pdf2emfwmf(TPavDirect& d, const std::string& source, const std::string& output);

// Page 1 of a PDF as SVG (pdf2svg, Inkscape when that writes an empty file).
TResult pdf2svg_pop(const std::string& source, const std::string& output);
// SVG or SVGZ to PDF (Inkscape or rsvg-convert as the drawing asks), SVG to EMF.
TResult convert_svg2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// SVG made from a CAD drawing to PDF at the drawing's own size.
TResult convert_svg2pdf_for_dxf(const std::string& source, const std::string& output);

// Any drawing Inkscape opens (SVG, Visio, ...) as plain SVG, EPS or PDF of its drawing area; a
// Visio stencil (".vss") is opened as the drawing it holds.
TResult inkscape2svg(const std::string& source, const std::string& output);
TResult inkscape2eps(const std::string& source, const std::string& output);
TResult inkscape2pdf(const std::string& source, const std::string& output);
// The same for the page area, as PDF 1.4.
TResult inkscape_page_pdf(const std::string& source, const std::string& output);

// Finishing steps of the vector routes, each rewriting the PDF in place and leaving it as it was
// when it fails: the page cut to the bounding box of the drawing; the text turned into outlines.
TResult crop_pdf(TPavDirect& d, const std::string& pdf);
TResult curve_pdf(TPavDirect& d, const std::string& pdf);

// A PDF whose text becomes outlines, page by page, replacing it; fails when any page could not
// be turned (the file is then unchanged).
TResult pdf_text_to_curves(const std::string& pdf);

}  // namespace pav
