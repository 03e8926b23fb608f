// Web pages and XML printed by the headless browser, read back by pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/web_pdf.h"
#include "engine/services/tests/pdf_fixture.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

TEST(BrowserAddress, WebAddressesLoseTheJobsExtensionAndFilesBecomeFileUrls) {
  struct {
    const char* source;
    const char* address;
  } cases[] = {{"www.example.com.htm", "http://www.example.com"},
               {"https://example.com/a/page.html", "https://example.com/a/page"},
               {"http://example.com/x.htm", "http://example.com/x"},
               {"/data/my page.htm", "file:///data/my%20page.htm"},
               {"/data/--headless=x;$(id).html", "file:///data/--headless%3Dx%3B%24%28id%29.html"}};
  for (const auto& c : cases) EXPECT_EQ(browser_address(c.source), c.address) << c.source;
}

// As the conversions read their settings through d, SetUp fills the defaults and links them before
// each test.
class WebPdf : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    for (const char* t : {"chromium", "pdftotext"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs Chromium and poppler-utils", test::missing_tool_result());
    settings.SetDefault();
    d.pSettings = &settings;
  }
  TMainSettings settings;
  TPavDirect d;
};

TEST_F(WebPdf, LocalPageAndXmlArePrinted) {
  // The name combines a leading dash, quotes, blanks and a command substitution, so it arrives
  // intact only if it is passed on as one plain argument.
  const std::string page = path("-page 'one' $(touch owned).html");
  test::put_file(page, "<html><body><h1>HEADLINE</h1><p>Body text here.</p></body></html>");
  ASSERT_TRUE(test::succeeded(html2pdf(d, page, path("page.pdf"))));
  EXPECT_EQ(test::page_texts(path("page.pdf")), "HEADLINE|Body|text|here");
  // A shell that expanded $(touch owned) in this folder would have left this file behind.
  EXPECT_FALSE(fs::exists(root / "owned"));

  // A script in the XML is shown as text and never runs.
  test::put_file(path("data.xml"), "<?xml version=\"1.0\"?>\n<order id=\"7\"><item>WIDGET</item>"
                                   "<script>document.body.innerHTML='REPLACED'</script></order>\n");
  ASSERT_TRUE(test::succeeded(xml2pdf(d, path("data.xml"), path("data.pdf"))));
  const std::string text = test::shell_output("pdftotext " + test::quoted(path("data.pdf")) + " -");
  // The tags themselves must be readable on the page. Had the script run, the body would say
  // REPLACED and both searches would fail.
  EXPECT_NE(text.find("<item>WIDGET</item>"), std::string::npos) << text;
  EXPECT_NE(text.find("<script>"), std::string::npos) << text;

  // A missing source must be reported as a failure, not printed as the browser's own error page.
  EXPECT_FALSE(html2pdf(d, path("missing.html"), path("missing.pdf")).ok());
  EXPECT_FALSE(fs::exists(path("missing.pdf")));
}

}  // namespace
}  // namespace pav
