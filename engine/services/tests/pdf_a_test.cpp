// PDF/A through the interpreter with the document information put back, judged by qpdf,
// exiftool and poppler's pdfinfo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/services/pdf_a.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/tests/pdf_fixture.h"

namespace pav {
namespace {

using test::shell_output;

class PdfA : public test::ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    for (const char* t : {"gs", "pdfinfo", "qpdf", "exiftool"})
      if (!test::have_tool(t)) GTEST_MESSAGE_("needs Ghostscript, poppler-utils, qpdf and exiftool", test::missing_tool_result());
  }
  // The catalog's text as qpdf shows it.
  static std::string catalog(const std::string& pdf) {
    const std::string trailer = shell_output("qpdf --show-object=trailer " + test::quoted(pdf));
    const std::size_t at = trailer.find("/Root ");
    if (at == std::string::npos) return {};
    return shell_output("qpdf --show-object=" + std::to_string(std::atoi(trailer.c_str() + at + 6)) + " " +
                        test::quoted(pdf));
  }
};

TEST_F(PdfA, DefinitionNamesTheProfileAndDropsTheSampleTitle) {
  const std::string def = pdf_a_definition(
      "%!\n% an ICC profile in the file (srgb.icc)\n[ /Title (Title)       % Customise\n  /DOCINFO pdfmark\n"
      "/ICCProfile (srgb.icc) % Customise\ndef\n",
      "/a (b)\\c.icc");
  EXPECT_EQ(def, "%!\n% an ICC profile in the file (srgb.icc)\n\n/ICCProfile (/a \\(b\\)\\\\c.icc) % Customise\ndef\n");
  EXPECT_EQ(pdf_a_definition("%!\n/ICCProfile (other.icc) def\n", "/p.icc"), "");
}

TEST_F(PdfA, FileClaimsPartTwoWithAnOutputIntentAndKeepsItsInformation) {
  const std::string src = path("in.pdf"), a = path("a.pdf"), out = path("out.pdf");
  ASSERT_TRUE(test::make_pdf(src, {{200, 100, "PAGE"}}));
  ASSERT_EQ(make_pdf_a(src, a), "");
  EXPECT_NE(catalog(a).find("/OutputIntents"), std::string::npos) << catalog(a);
  // Text the interpreter would drop from its packet: the information goes back with a packet.
  TPdfDocInfo info;
  info.values = {{"/Title", "Été (draft) \\ <one> & two"}, {"/Author", "Ann"}};
  info.creator = info.producer = "Maker 1";
  info.date = "D:20240229134501+01'00'";
  info.pdfa_part = kPdfAPart;
  ASSERT_EQ(pdf_set_document_info(a, out, info), 0);
  EXPECT_TRUE(test::qpdf_check(out));
  EXPECT_NE(catalog(out).find("/OutputIntents"), std::string::npos);
  const std::string shown = shell_output("pdfinfo " + test::quoted(out));
  EXPECT_NE(shown.find("Title:           Été (draft) \\ <one> & two"), std::string::npos) << shown;
  const std::string tags = shell_output("exiftool -XMP-pdfaid:all -XMP-dc:Title -XMP-dc:Creator -XMP-xmp:CreateDate -s " +
                                        test::quoted(out));
  EXPECT_NE(tags.find("Part                            : 2"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Conformance                     : B"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Title                           : Été (draft) \\ <one> & two"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Creator                         : Ann"), std::string::npos) << tags;
  EXPECT_NE(tags.find("CreateDate                      : 2024:02:29 13:45:01+01:00"), std::string::npos) << tags;
}

TEST_F(PdfA, SourceThatIsNoPdfFailsWithoutOutput) {
  const std::string src = path("bad.pdf"), out = path("out.pdf");
  std::ofstream(src) << "%PDF-1.4\nnot a pdf\n";
  EXPECT_NE(make_pdf_a(src, out), "");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace pav
