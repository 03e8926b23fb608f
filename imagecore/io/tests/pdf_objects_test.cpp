/*
 * Checks how PDF objects serialise and how a whole file is framed around them. Single objects are
 * written to memory and compared byte for byte; for whole files, buildDocument fills an object
 * list and checkXRef follows the written table back to the objects. The writers run in a fixed
 * order, header, objects, then table and trailer, because the table prints the Position that an
 * object has once it is written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/codecs/pdf/pdf_objects.h"

namespace pav {
namespace {

std::string written(TPxPDFObject& o) {
  TMemoryStream m;
  o.Write(m);
  return std::string(m.Data().begin(), m.Data().end());
}

TEST(PdfObjects, NamesEscapeDelimitersHashAndOutsideBytes) {
  // An escape is # and the two upper-case hex digits of the byte: a space is 20, so "A B" becomes
  // /A#20B. The # itself must be escaped as 23, or a reader would take the two characters after it
  // for a code. An empty name leaves the bare slash.
  const std::pair<const char*, const char*> cases[] = {
      {"Type", "/Type"},          {"A B", "/A#20B"},       {"a#b", "/a#23b"},    {"x(y)", "/x#28y#29"},
      {"p/q%r", "/p#2Fq#25r"},    {"<[{}]>", "/#3C#5B#7B#7D#5D#3E"}, {"\xE9t\x7F", "/#E9t#7F"}, {"", "/"}};
  for (const auto& [in, out] : cases) {
    TPxPDFNameObject n(in);
    EXPECT_EQ(written(n), out) << in;
  }
}

TEST(PdfObjects, StringsNumbersArraysAndDictionaries) {
  TPxPDFStringObject s("a(b)c\\d\re\n\t\b\f");
  EXPECT_EQ(written(s), "(a\\(b\\)c\\\\d\\re\\n\\t\\b\\f)");
  // PDF has no exponent notation, so numbers must come out as plain decimals: 3221225472 is 3 *
  // 2^30, beyond a signed 32-bit integer, and 1e-20 collapses to 0.
  const std::pair<double, const char*> nums[] = {{595, "595"}, {-1, "-1"}, {0.5, "0.5"}, {3221225472.0, "3221225472"}, {1e-20, "0"}};
  for (const auto& [v, t] : nums) {
    TPxPDFNumericObject n(v);
    EXPECT_EQ(written(n), t) << v;
  }
  TPxPDFArrayObject box;
  for (double v : {0.0, 0.0, 595.0, 842.0}) box.Add(PDFNumber(v));
  EXPECT_EQ(written(box), "[0 0 595 842 ]");
  TPxPDFDictionaryObject empty;
  EXPECT_EQ(written(empty), "<< >>");
  TPxPDFDictionaryObject d;
  d.Add("Type", PDFName("Page"));
  d.Add("Contents", PDFRef(4));
  // Entries keep their order and Insert counts from zero, so Flag lands between Type and Contents.
  d.Insert(1, "Flag", PDFBoolean(false));
  EXPECT_EQ(written(d), "<< /Type /Page\n/Flag false\n/Contents 4 0 R\n>>");
}

TEST(PdfObjects, StreamLengthFollowsDataAndCacheKeepsBytes) {
  auto s = TPxPDFStreamObject::CreateCopy("abc", 3);
  s->Append("de", 2);
  EXPECT_EQ(written(*s), "<< /Length 5\n>>\nstream\nabcde\nendstream");
  std::vector<std::uint8_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  auto c = TPxPDFStreamObject::CreateCopy(big.data(), static_cast<std::int64_t>(big.size()));
  c->FlushToCache();
  EXPECT_TRUE(c->data.empty());
  // The length has to survive the emptied buffer, because /Length is printed ahead of the data.
  EXPECT_EQ(c->length(), 300000);
  const std::string out = written(*c);
  const std::string head = "<< /Length 300000\n>>\nstream\n";
  // The 10 is the size of "\nendstream", which closes the object.
  ASSERT_EQ(out.size(), head.size() + big.size() + 10);
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + head.size(), out.end() - 10), big);
}

// A document of three pages built by hand; returns the objects and the info dictionary.
TPxPDFObject* buildDocument(TPxPDFObjectList& list, TPxPDFPageList& pages) {
  // Objects are numbered in the order of these calls: catalog 1, resources 2, content and page
  // pairs 3/4, 5/6 and 7/8, page tree 9, info 10. The literal references in the frame test depend
  // on it, so an extra object here shifts them.
  PDFAddCatalog(list);
  auto* res = PDFAddObject(list, std::make_unique<TPxPDFDictionaryObject>());
  for (int i = 0; i < 3; ++i) {
    auto* content = PDFAddObject(list, TPxPDFStreamObject::CreateCopy("q Q", 3));
    auto box = std::make_unique<TPxPDFArrayObject>();
    for (double v : {0.0, 0.0, 100.0, 100.0}) box->Add(PDFNumber(v));
    PDFAddPageObject(list, pages, res, content->Index, std::move(box));
  }
  PDFAddPagesTree(list, pages);
  return PDFAddObject(list, std::make_unique<TPxPDFDictionaryObject>());
}

// Every xref entry names the offset of its "n 0 obj" line; startxref names the "xref" line.
void checkXRef(const std::string& tail, std::int64_t tailStart, const TPxPDFObjectList& list) {
  // The "\n0 " after the keyword keeps the search from stopping at "startxref", which is followed
  // by an offset.
  const std::size_t x = tail.rfind("xref\n0 ");
  ASSERT_NE(x, std::string::npos);
  const std::size_t entries = tail.find("0000000000 65535 f \n", x);
  ASSERT_NE(entries, std::string::npos);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a space,
    // the letter, a space and a line feed. Entry 0 is the free one, so object i sits in entry i +
    // 1.
    const std::string e = tail.substr(entries + 20 * (i + 1), 20);
    ASSERT_EQ(e.substr(10), " 00000 n \n") << i;
    const std::int64_t off = std::stoll(e.substr(0, 10));
    EXPECT_EQ(off, list[i]->Position);
    const std::string obj = std::to_string(i + 1) + " 0 obj\n";
    EXPECT_EQ(tail.substr(static_cast<std::size_t>(off - tailStart), obj.size()), obj) << i;
  }
  const std::size_t sx = tail.rfind("startxref\n");
  EXPECT_EQ(std::stoll(tail.substr(sx + 10)), tailStart + static_cast<std::int64_t>(x));
  EXPECT_EQ(tail.substr(tail.size() - 6), "%%EOF\n");
}

TEST(PdfObjects, DocumentFrameNumbersObjectsAndPointsTheTableAtThem) {
  TPxPDFObjectList list;
  TPxPDFPageList pages;
  TPxPDFObject* info = buildDocument(list, pages);
  TMemoryStream m;
  PDFWriteHeader(m);
  PDFWriteObjects(m, list);
  PDFWriteXRefAndTrailer(m, list, info);
  const std::string f(m.Data().begin(), m.Data().end());
  EXPECT_EQ(f.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  checkXRef(f, 0, list);
  EXPECT_NE(f.find("1 0 obj\n<< /Type /Catalog\n/Pages 9 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(f.find("/Kids [4 0 R 6 0 R 8 0 R ]\n/Count 3\n"), std::string::npos);
  EXPECT_NE(f.find("/Contents 3 0 R\n/Parent 9 0 R\n"), std::string::npos);
  EXPECT_NE(f.find("trailer\n<< /Size 11\n/Root 1 0 R\n/Info 10 0 R\n>>\nstartxref\n"), std::string::npos);
}

// Objects written past 3 GiB of a sparse file (the hole reads as NUL bytes, which PDF takes as
// white space): the offsets keep all their digits and qpdf opens the file through its table
// without a warning (a wrong offset makes it rebuild the table and exit with 3). "qpdf --check"
// would read every byte of the hole, so the page count stands in for it.
TEST(PdfObjects, CrossReferenceStaysValidPastTwoGigabytes) {
  const std::string path = PxGetTempFileName() + ".pdf";
  // The cast comes first because 3 << 30 does not fit a 32-bit int.
  const std::int64_t at = (std::int64_t(3) << 30) + 17;
  TPxPDFObjectList list;
  TPxPDFPageList pages;
  TPxPDFObject* info = buildDocument(list, pages);
  {
    TPxWideFileStream f(path, fmCreate);
    PDFWriteHeader(f);
    f.SetPosition(at);
    PDFWriteObjects(f, list);
    PDFWriteXRefAndTrailer(f, list, info);
  }
  std::string tail;
  {
    // Reading starts at the objects, which skips the hole; the writer's scope has closed the file
    // by then.
    std::ifstream in(path, std::ios::binary);
    in.seekg(at);
    tail.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& o : list) EXPECT_GT(o->Position, std::int64_t(1) << 31);
  checkXRef(tail, at, list);
  using pav::testing::RunTool;
  if (RunTool({"qpdf", "--version"}) == 0) EXPECT_EQ(RunTool({"qpdf", "--show-npages", path}), 0);
  std::filesystem::remove(path);
}

// Beyond ten digits the table cannot describe the file: the writer refuses instead of lying.
class TFarStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t Count) override {
    fPos += Count;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) fPos = Offset;
    else fPos += Offset;
    return fPos;
  }

 private:
  std::int64_t fPos = 0;
};

TEST(PdfObjects, OffsetsBeyondTenDigitsAreRefused) {
  TPxPDFObjectList list;
  TPxPDFPageList pages;
  TPxPDFObject* info = buildDocument(list, pages);
  TFarStream s;
  // The first object starts at 9999999990, still ten digits; it is longer than ten bytes, so the
  // second starts past 9999999999. Writing the objects succeeds and the refusal comes only from
  // the table.
  s.SetPosition(9999999990);
  PDFWriteObjects(s, list);
  EXPECT_THROW(PDFWriteXRefAndTrailer(s, list, info), EWriteError);
  EXPECT_EQ(PDFPadLeft(9999999999, 10), "9999999999");
  EXPECT_EQ(PDFPadLeft(42, 10), "0000000042");
}

}  // namespace
}  // namespace pav
