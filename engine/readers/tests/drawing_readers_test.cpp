// The SVG pages taken out of a converter's XHTML document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/readers/drawing_readers.h"

namespace pav {
namespace {

TEST(XhtmlSvgPages, EveryPageStandsAloneWithItsNamespaces) {
  // The namespaces are declared on the html root only, so a page cut out as it stands would have
  // unbound prefixes. The second page has a line break right after its tag name, and svg:svgx
  // merely begins like a page tag.
  const std::string doc =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><body>\n"
      "<svg:svg width=\"2in\" height=\"1in\"><svg:image xlink:href=\"data:,\"/></svg:svg>\n<hr/>\n"
      "<svg:svg\nwidth=\"1in\" height=\"1in\"><svg:rect width=\"1\" height=\"1\"/></svg:svg>\n"
      "<svg:svgx/></body></html>";
  const std::vector<std::string> pages = xhtml_svg_pages(doc);
  // A count of 2 shows that svg:svgx was not taken for a page; the assertion also guards the
  // indexing below.
  ASSERT_EQ(pages.size(), 2u);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // This page uses both prefixes, so both root declarations are expected ahead of its own
  // attributes.
  EXPECT_EQ(pages[0], decl +
                          "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"2in\" height=\"1in\"><svg:image xlink:href=\"data:,\"/></svg:svg>\n");
  // Without an xlink attribute, only the svg declaration is expected, and the line break after the
  // tag name stays.
  EXPECT_EQ(pages[1], decl +
                          "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"\nwidth=\"1in\" height=\"1in\">"
                          "<svg:rect width=\"1\" height=\"1\"/></svg:svg>\n");

  // Plain SVG keeps its own declaration; an unclosed page is no page.
  const std::string own = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\"></svg> <svg width=\"3\">";
  EXPECT_EQ(xhtml_svg_pages(own), std::vector<std::string>{decl + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\"></svg>\n"});
  EXPECT_TRUE(xhtml_svg_pages("<html><body>no drawing</body></html>").empty());
}

}  // namespace
}  // namespace pav
