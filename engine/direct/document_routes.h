#pragma once
// Documents that one outside program or one archive step turns into PDF: comic-book archives
// (a page per picture), Apple Pages documents (their own preview), DjVu, and animated GIF to
// animated WebP.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// The pictures of a CBZ or CBR archive, in the order of their paths, as the pages of one PDF;
// members that are no pictures are left out, a picture that cannot be read fails the file.
TResult cbr2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// The preview PDF an Apple Pages document holds; done when there was one.
TResult pages2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// DjVu to PDF through ddjvu (damaged pages skipped); done when a readable PDF was written.
TResult djvu2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// Animated GIF to animated WebP; done when written.
TResult gif2webp(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
