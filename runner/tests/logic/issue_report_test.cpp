/*
 * Checks the issue report from field values to upload without touching a network: the fields are
 * built from raw input, turned into archive members, written as a ZIP and laid out as a request.
 * The fixture supplies one set of fields for the archive and upload tests, so both look at the
 * same report. Python opens the finished archive, which keeps the check independent of the code
 * that wrote it. The remaining tests cover how comments are cut, how a server reply selects a page
 * and how the settings are read.
 */
#include "runner/logic/issue_report.h"

#include "platform/ini.h"
#include "runner/tests/logic/runner_test_support.h"

namespace pav::runner {
namespace {

struct IssueReport : test::RunnerFolders {
  ReportFields fields() {
    // The address has blanks around it that must be trimmed. The comment starts with "@", which
    // curl's form syntax can take as a file to read, so it has to arrive as plain text.
    ReportFields f = make_report_fields("  me@example.org ", "@/etc/passwd", {(root / "bad.xyz").string()},
                                        {"bad.xyz", "Error: one", "Error: two", "Error: three"});
    f.windows = "Debian \"12\" (6.1)";
    return f;
  }
};

TEST_F(IssueReport, TheArchiveHoldsThePasswordFreeJobAndAValidDescription) {
  test::write_bytes(root / "bad.xyz", std::string(70000, 'z'));
  const fs::path cfg = paths.temp_dir / "qvp1.cfg", act = paths.temp_dir / "qvp2.act", log = paths.temp_dir / "qvp3.log";
  test::write_utf16(cfg, {"[Main]", "Dest_ext=pdf", "[PDF_write]", "set_user_password=1", "user_password=s3cret",
                          "owner_password=0wner", "pdf_jpg_quality=80"});
  test::write_bytes(act, "resize(10)\r\n");
  test::write_utf16(log, {"log line"});
  const ReportFields f = fields();
  const auto members = report_members(f, cfg, act, log);
  const fs::path zip = paths.temp_dir / "r.zip";
  ASSERT_EQ(write_report_archive(zip, members, nullptr), ArchiveResult::Written);
  EXPECT_EQ(test::mode_of(zip), 0600u);

  // The utf-16 decoder picks the byte order from the mark at the start of the file. Python keeps
  // the key order of the JSON object, so list(d) also checks the order in which the fields were
  // written.
  const std::string out = test::python(
      "import zipfile,json,sys\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(','.join(i.filename for i in z.infolist()))\n"
      "print(len(z.read('bad.xyz')))\n"
      "cfg=z.read('qvp1.cfg').decode('utf-16')\n"
      "print('s3cret' in cfg, '0wner' in cfg, 'pdf_jpg_quality=80' in cfg, 'set_user_password=1' in cfg)\n"
      "d=json.loads(z.read('curl.json').decode('utf-8'))\n"
      "print(d['software'], d['version'], d['build'], d['email'], d['comment'], d['windows'])\n"
      "print(list(d))\n",
      {zip.string()}, root);
  EXPECT_EQ(out,
            "bad.xyz,qvp1.cfg,qvp2.act,qvp3.log,curl.json\n70000\nFalse False True True\n"
            "pictavopro 8 0.198 me@example.org @/etc/passwd Debian \"12\" (6.1)\n"
            "['software', 'version', 'build', 'windows', 'name', 'email', 'comment']\n");
  EXPECT_EQ(test::read_bytes(zip).find("s3cret"), std::string::npos);

  // The consent text names every field value and every member with its size.
  const auto lines = consent_lines({"https://h/", "KEY", "", ""}, f, members);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // The action file is the ten characters of resize(10) plus CR LF, hence 12 bytes.
  for (const char* want : {"me@example.org", "@/etc/passwd", "Error: two", "bad.xyz (70000 bytes)", "qvp2.act (12 bytes)",
                           "curl.json (", "Debian \"12\""})
    EXPECT_NE(all.find(want), std::string::npos) << want;
  EXPECT_EQ(all.find("KEY"), std::string::npos);

  // A raised cancel flag leaves no archive behind.
  std::atomic<bool> cancel{true};
  // The same path still holds the archive written above, so a cancelled run must also remove an
  // older file there.
  EXPECT_EQ(write_report_archive(zip, members, &cancel), ArchiveResult::Cancelled);
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(IssueReport, TheUploadIsSignedAndItsPartsComeInOrder) {
  const ReportFields f = fields();
  EXPECT_EQ(f.email, "me@example.org");
  // The first of the four lines handed in is the file name. It moves to the name field, and only
  // the three lines after it are log lines.
  EXPECT_EQ(f.log_lines, (std::vector<std::string>{"Error: one", "Error: two", "Error: three"}));
  // The pieces are joined without separators, the timestamp first and the key last.
  EXPECT_EQ(signed_text("1700000000", "k3y"), "1700000000pictavopro8.0.198k3y");
  const https::Request r = upload_request({"https://h.example:8443", "k3y", "/ca.pem", ""}, f, "/t/r.zip", "17", "sig");
  EXPECT_EQ(r.url, "https://h.example:8443/activate/feedbackfiles");
  EXPECT_EQ(r.ca_file, "/ca.pem");
  EXPECT_EQ(r.headers, (std::vector<std::string>{"x-software: pictavopro", "x-version: 8.0.1", "x-timestamp: 17",
                                                 "Referer: sig"}));
  std::vector<std::string> names;
  // Parts that carry a file get an "@" here, so the expected list also shows that zip is the only
  // file part.
  for (const auto& p : r.parts) names.push_back(p.name + (p.file.empty() ? "" : "@"));
  EXPECT_EQ(names, (std::vector<std::string>{"email", "comment", "name", "files", "log", "log", "log", "zip@"}));
  EXPECT_EQ(r.parts[1].text, "@/etc/passwd");
  EXPECT_TRUE(r.parts[1].file.empty());
}

TEST_F(IssueReport, CommentsAreCutByCharactersAndRepliesSelectThePage) {
  std::string comment;
  // 1500 characters make 3000 bytes. The cut leaves 2048 bytes, which is 1024 whole characters.
  for (int i = 0; i < 1500; ++i) comment += "\xc3\xa4";  // two bytes per character
  const ReportFields f = make_report_fields("", comment, {}, {});
  EXPECT_EQ(f.comment.size(), 2048u);
  EXPECT_TRUE(f.log_lines.empty());

  // Only the first line of the body counts, without blanks around it, and a failed transfer
  // outranks even a body of "1".
  struct Case {
    bool ok;
    const char* body;
    ReportPage page;
  } cases[] = {{true, "1", kPageThanks},   {true, "1\r\nrest", kPageThanks}, {true, "2", kPageTooSoon},
               {true, "0", kPageFailed},   {true, "", kPageFailed},          {true, " 1 ", kPageThanks},
               {false, "1", kPageNoConnection}};
  for (const auto& c : cases) {
    https::Reply r;
    r.ok = c.ok;
    r.body = c.body;
    EXPECT_EQ(page_for_reply(r), c.page) << c.body;
  }
}

TEST_F(IssueReport, SettingsComeFromTheReportSectionOnly) {
  // The settings file does not exist yet, and reading it must simply give settings that cannot
  // send.
  EXPECT_FALSE(read_report_settings(paths.settings_file()).can_send());
  test::write_utf16(paths.settings_file(), {"[Report]", "Upload_url= https://h/ ", "Upload_key=k", "Support_url=https://s/"});
  const ReportSettings s = read_report_settings(paths.settings_file());
  EXPECT_TRUE(s.can_send());
  EXPECT_EQ(s.upload_url, "https://h/");
  EXPECT_EQ(s.upload_key, "k");
  EXPECT_EQ(s.support_url, "https://s/");
}

}  // namespace
}  // namespace pav::runner
