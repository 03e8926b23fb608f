#pragma once
// Web pages and XML printed to PDF by a headless Chromium: a fresh browser profile per call, a
// time limit, and an address we build ourselves (http/https for web addresses, file:// for local
// files), so nothing of a name is ever read as a browser switch. Scripts never run; the browser
// runs in the tool sandbox (tool_sandbox.h), where a local page sees its own folder alone and has
// no network, and a web address sees no file of ours.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// A local HTML or MHTML file, or a web address carried as a job item ("www…", "http…" with the
// extension the job added), as PDF; done when a readable PDF was written.
TResult html2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// An XML file shown as its text (escaped, so nothing in it runs or loads) and printed as PDF.
TResult xml2pdf(TPavDirect& d, const std::string& source, const std::string& output);

// The address html2pdf opens for a source.
std::string browser_address(const std::string& source);

}  // namespace pav
