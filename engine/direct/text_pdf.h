#pragma once
// Plain text to PDF: listings, reports and word-processor text set in a monospace font, page by
// page, drawn by Pango on a Cairo PDF surface. A form feed starts a new page; tabs stop every 8
// columns; a line wider than the page wraps, so no text is cut off.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

struct TTextPage {
  double width = 612, height = 792;  // points; Letter unless A4 is asked for
  double font_size = 10;             // points
  double line_height = 12;           // points from one baseline to the next
  double margin = 36;                // points on every side
};

// The page the job's text settings give: A4 for paper 0 (else Letter), the font size, lines
// 1.2 times the font size apart, turned for landscape.
TTextPage text_page_of(int paper, int font_size, bool landscape);

// The text of a file of at most 64 MB as UTF-8: a byte-order mark decides its encoding, else
// valid UTF-8 stays, else it is read as CP1252. False with the reason when it cannot be read.
bool read_text_utf8(const std::string& path, std::string& text, std::string& why);

// The text file (a byte-order mark decides its encoding, else valid UTF-8, else CP1252) as a PDF;
// Ok when written, else failed saying why.
TResult text_file_to_pdf(const std::string& source, const std::string& output, const TTextPage& page);

// The routes: text and ".prt" listings (a leading form-feed line dropped) to PDF; WordPerfect
// documents to plain text.
TResult text2pdf(TPavDirect& d, const std::string& source, const std::string& output);
TResult wpd2txt(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
