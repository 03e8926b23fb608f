/*
 * Checks the error report by writing it to disk and reading it back, both with the project's own
 * parser and with Python's as an independent judge. The cases cover appending to an earlier
 * report, replacing a file that is not a report, and text that JSON cannot hold as it is.
 */
#include "runner/logic/error_report.h"

#include "runner/tests/logic/runner_test_support.h"

namespace pav::runner {
namespace {

struct ErrorReport : test::RunnerFolders {};

TEST_F(ErrorReport, TwoRunsMakeOneValidDocumentWithEveryPathExactlyBack) {
  const fs::path file = paths.error_report_file();
  // Quotes, a backslash and a tab need escapes, and "ü" must stay UTF-8. The literal is split
  // because "be" would otherwise be read as more hex digits of the escape.
  const std::string odd = "/data/say \"hi\"\\back\tslash/\xc3\xbc" "ber.PNG";
  ASSERT_TRUE(append_error_report(file, {make_error_entry(odd, "jpg", "  first line\n\n  second  \n"),
                                         make_error_entry("/data/plain", "jpg", "one")}));
  // The second append must join the same array, not start another behind it: two entries and two
  // more make the 4 expected below.
  ASSERT_TRUE(append_error_report(file, {make_error_entry("/x/a.tif", "", "e1"), make_error_entry("/x/b.tif", "", "e2")}));
  EXPECT_EQ(test::mode_of(file), 0600u);

  const std::string bytes = test::read_bytes(file);
  // No byte order mark may come first, since the file is to be read as plain UTF-8 JSON.
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(0, 3), "[\r\n");
  // An independent reader accepts it and gives the paths back as they were.
  test::python("import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", {file.string()}, root);
  test::python("import subprocess,sys; subprocess.run([sys.executable,'-m','json.tool',sys.argv[1]],check=True,"
               "stdout=subprocess.DEVNULL)",
               {file.string()}, root);
  const std::string out = test::python(
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "sys.stdout.buffer.write(('%d\\n' % len(d)).encode())\n"
      "for e in d: sys.stdout.buffer.write((e['file']+'|'+e['source']+'|'+e['output']+'|'+'+'.join(e['log'])+'\\n').encode())\n",
      {file.string()}, root);
  // The source is the extension in lower case, so "PNG" gives "png" and a path without one gives
  // an empty field. The log text is trimmed and its blank line dropped, leaving two entries.
  EXPECT_EQ(out, "4\n" + odd + "|png|jpg|first line+second\n/data/plain||jpg|one\n/x/a.tif|tif||e1\n/x/b.tif|tif||e2\n");

  // Each element on its six lines, CR LF.
  const auto lines = platform::split_lines(bytes);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], "{");
  EXPECT_EQ(lines[2], "\"file\" : \"/data/say \\\"hi\\\"\\\\back\\tslash/\xc3\xbc" "ber.PNG\",");
  EXPECT_EQ(lines[3], "\"source\" : \"png\",");
  EXPECT_EQ(lines[4], "\"output\" : \"jpg\",");
  EXPECT_EQ(lines[5], "\"log\" : [\"first line\",\"second\"]");
  EXPECT_EQ(lines[6], "},");
  EXPECT_EQ(lines.back(), "]");
  EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
  EXPECT_EQ(bytes.find('\n') - 1, bytes.find('\r'));
}

TEST_F(ErrorReport, AForeignFileIsKeptAsideAndAnEmptyOneIsTaken) {
  const fs::path file = paths.error_report_file();
  // The older layout (blocks without brackets) is not one document.
  const std::string old = "\xEF\xBB\xBF{\r\n\"file\" : \"C:\\a.png\",\r\n}\r\n";
  test::write_bytes(file, old);
  ASSERT_TRUE(append_error_report(file, {make_error_entry("/a.png", "", "x")}));
  // The earlier content must be kept byte for byte, while the new report holds just the new entry.
  EXPECT_EQ(test::read_bytes(fs::path(file.string() + ".old")), old);
  std::vector<TErrorEntry> got;
  ASSERT_TRUE(parse_error_report(test::read_bytes(file), got));
  ASSERT_EQ(got.size(), 1u);

  test::write_bytes(file, "\r\n");
  // Removed so that the check after the next append tells of that append alone: a file with only a
  // line break has nothing worth keeping.
  fs::remove(file.string() + ".old");
  ASSERT_TRUE(append_error_report(file, {make_error_entry("/b.png", "", "y")}));
  EXPECT_FALSE(fs::exists(file.string() + ".old"));
  ASSERT_TRUE(parse_error_report(test::read_bytes(file), got));
  EXPECT_EQ(got.size(), 1u);
  // Valid JSON of the wrong shape is refused too: "file" has to be a string.
  EXPECT_FALSE(parse_error_report("[{\"file\":1}]", got));
}

TEST_F(ErrorReport, ControlCharactersAndBrokenUtf8StayValidJson) {
  const fs::path file = paths.error_report_file();
  ASSERT_TRUE(append_error_report(file, {make_error_entry(std::string("/a\x01\x7f\xff.png"), "", "line\x1b[0m")}));
  std::vector<TErrorEntry> got;
  ASSERT_TRUE(parse_error_report(test::read_bytes(file), got));
  // 0x01 and 0x7F come back unchanged through their escapes, but 0xFF is never valid in UTF-8 and
  // returns as the three bytes of U+FFFD.
  EXPECT_EQ(got[0].file, "/a\x01\x7f\xef\xbf\xbd.png");
  test::python("import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", {file.string()}, root);
}

}  // namespace
}  // namespace pav::runner
