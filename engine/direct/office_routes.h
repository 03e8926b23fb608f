#pragma once
// Office documents and XPS pages to PDF: LibreOffice for word-processor, spreadsheet, drawing
// and presentation files; MuPDF for XPS and OpenXPS, distilled again with the job's options.
//
// LibreOffice runs headless with a profile of its own per concurrent call: two conversions on
// one profile make the second write nothing while still ending with 0, so only the PDF that
// comes out, read back as a PDF, counts. Each call writes into a fresh folder, so a PDF of an
// earlier call is never taken for this one.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// Any document LibreOffice opens, as PDF; done when a readable PDF was written. A ".doc" holding
// DOCX (or the reverse) is handed over under the extension its first bytes name.
TResult libre_office_to_pdf(TPavDirect& d, const std::string& source, const std::string& output);
// Word and RTF documents to PDF; an RTF that cannot be converted becomes a PDF of its metafile
// pictures unless d.rtf2tif is set.
TResult doc2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// The PDF of doc2pdf rewritten as PostScript or EPS; page files of a multi-page EPS count.
TResult doc2eps_ps(TPavDirect& d, const std::string& source, const std::string& output);
// XPS or OpenXPS to PDF; done when written.
TResult convert_xps_pdf(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
