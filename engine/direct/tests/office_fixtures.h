/*
 * Builds small office files as strings and writes them out, so a test needs no stored sample. The
 * OpenDocument writers make just a body and pass it to one shared packer, which wraps it in
 * content.xml and adds the manifest. The DOCX parts come back as a member list that is zipped in a
 * separate step, and RTF is plain text written directly. The zip-based writers hand on the zip
 * writer's result. Words go in as they are, so they must hold no characters special to XML or RTF.
 */
#pragma once
// Small office documents written by the tests themselves: OpenDocument text and drawing, Word
// (DOCX) and RTF, each page holding one word that pdftotext can find again.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/zip_file.h"

namespace pav::test {

// Body and namespaces are pasted in as given: a body using a prefix other than office and text
// must bring its xmlns declaration in namespaces, or an XML reader rejects the prefix.
inline bool write_odf(const std::filesystem::path& file, const std::string& mime, const std::string& body,
                      const std::string& namespaces) {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" " +
      namespaces + " office:version=\"1.2\"><office:body>" + body + "</office:body></office:document-content>";
  // The root entry's media type has to equal the mimetype member; both come from mime, so they
  // cannot drift apart.
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + mime + "\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  // The mimetype member is listed first, where the OpenDocument package format expects it.
  return write_zip(file, {{"mimetype", mime}, {"content.xml", content}, {"META-INF/manifest.xml", manifest}});
}

// A text document of one paragraph per word.
inline bool write_odt(const std::filesystem::path& file, const std::vector<std::string>& words) {
  std::string body = "<office:text>";
  for (const std::string& w : words) body += "<text:p>" + w + "</text:p>";
  return write_odf(file, "application/vnd.oasis.opendocument.text", body + "</office:text>", "");
}

// A drawing of one page: a rectangle with the word inside.
inline bool write_odg(const std::filesystem::path& file, const std::string& word) {
  return write_odf(file, "application/vnd.oasis.opendocument.graphics",
                   "<office:drawing><draw:page draw:name=\"page1\"><draw:rect svg:x=\"2cm\" svg:y=\"2cm\" "
                   "svg:width=\"12cm\" svg:height=\"5cm\"><text:p>" + word +
                       "</text:p></draw:rect></draw:page></office:drawing>",
                   "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                   "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"");
}

// The members of a DOCX holding the words, a page break between each two.
inline ZipMembers docx_members(const std::vector<std::string>& words) {
  std::string body;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    body += "<w:p><w:r><w:t>" + words[i] + "</w:t></w:r></w:p>";
  }
  // The parts find one another by name: the relationship targets word/document.xml and the
  // override names /word/document.xml, so renaming the part means changing all three places.
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
           "</w:body></w:document>"},
  };
}

inline bool write_docx(const std::filesystem::path& file, const std::vector<std::string>& words) {
  return write_zip(file, docx_members(words));
}

// An RTF document of one page per word.
inline void write_rtf(const std::filesystem::path& file, const std::vector<std::string>& words) {
  // RTF font sizes are half-points, so fs48 is 24 pt. The outer brace opened here is closed when
  // the file is written.
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs48 ";
  // The break precedes a word, except the first, so two words give two pages and no blank one at
  // the end.
  for (std::size_t i = 0; i < words.size(); ++i) rtf += (i > 0 ? "\\page " : "") + words[i] + "\\par ";
  put_file(file, rtf + "}");
}

}  // namespace pav::test
