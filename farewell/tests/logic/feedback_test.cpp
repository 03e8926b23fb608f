/*
 * Checks the feedback logic without a window or a network: raw fields through trimming to the
 * document and its text, the comment limit, the error report's fallbacks, and the settings through
 * to the finished POST. The cases that need files work in a temporary folder of their own and
 * remove it at the end. The digest is replaced by a lambda that records its input, so the signed
 * text itself can be compared.
 */
#include "farewell/logic/feedback.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace pav::farewell {
namespace {

TEST(FeedbackDocument, KeysInServiceOrderAndTheReportOnlyWhenAsked) {
  nlohmann::json report = nlohmann::json::parse(R"([{"file":"/a.jpg"},{"file":"/b.png"}])");
  // Blanks, a tab and line breaks surround the fields; the break inside the comment has to survive
  // the trimming.
  FeedbackInput in{"  Conversion was too slow ", " me@example.org\t", "\n He said \"no\"\nand left \n", false};
  const FeedbackInput p = prepared(in);
  auto doc = feedback_document(p, "Debian GNU/Linux 12 (6.1.0)", report);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  // Iterating gives the keys in stored order, which the checks of single values below would not
  // notice.
  EXPECT_EQ(keys, (std::vector<std::string>{"software", "version", "build", "windows", "name", "email", "reason",
                                            "comment", "errorLog"}));
  EXPECT_EQ(doc["software"], "pictavopro");
  EXPECT_EQ(doc["version"], "8");
  EXPECT_EQ(doc["build"], "0.198");
  EXPECT_EQ(doc["windows"], "Debian GNU/Linux 12 (6.1.0)");
  EXPECT_EQ(doc["name"], "");
  EXPECT_EQ(doc["email"], "me@example.org");
  EXPECT_EQ(doc["reason"], "Conversion was too slow");
  EXPECT_EQ(doc["comment"], "He said \"no\"\nand left");
  EXPECT_EQ(doc["errorLog"], nlohmann::ordered_json::array());

  in.include_error_report = true;
  doc = feedback_document(prepared(in), "", report);
  ASSERT_EQ(doc["errorLog"].size(), 2u);
  EXPECT_EQ(doc["errorLog"][1]["file"], "/b.png");
  const std::string text = feedback_text(doc);
  // The text must not begin with a UTF-8 byte order mark.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(nlohmann::json::parse(text)["comment"], "He said \"no\"\nand left");

  // Asking for the report does not by itself make something to send.
  EXPECT_TRUE(nothing_to_send(prepared({" ", "\n", " \t ", true})));
  EXPECT_FALSE(nothing_to_send(prepared({"", "", "x", false})));
}

TEST(FeedbackDocument, CommentIsCutOnCodePoints) {
  std::string comment;
  for (int i = 0; i < 1000; ++i) comment += "a\xF0\x9F\x98\x80";  // 2000 code points, emoji among them
  const std::string cut = prepared({"", "", comment, false}).comment;
  // Each pair is two code points and five bytes, so 1024 code points are 512 pairs, or 2560 bytes.
  EXPECT_EQ(cut.size(), 512u * 5u);
  EXPECT_EQ(cut, comment.substr(0, cut.size()));
}

TEST(FeedbackDocument, ErrorReportReadsOnlyAnArray) {
  const auto dir = test::unique_temp_dir("pavfarewell");
  const auto write = [&](const std::string& s) {
    std::ofstream(dir / "error2.json", std::ios::binary) << s;
    return read_error_report(dir / "error2.json");
  };
  EXPECT_EQ(read_error_report(dir / "missing.json"), nlohmann::json::array());
  EXPECT_EQ(write("[{\"file\":\"/x\"},{\"file\":\"/y\"}]").size(), 2u);
  // An object, a cut-off array and an empty file all fall back to [].
  EXPECT_EQ(write("{\"file\":\"/x\"}"), nlohmann::json::array());
  EXPECT_EQ(write("[{\"file\":"), nlohmann::json::array());
  EXPECT_EQ(write(""), nlohmann::json::array());
  std::filesystem::remove_all(dir);
}

TEST(FeedbackPost, SettingsAndHeaders) {
  const auto dir = test::unique_temp_dir("pavfarewell");
  // The file is UTF-16LE and the address has blanks around it, so both decoding and trimming are
  // exercised.
  platform::write_text_file(dir / "settings2.cfg",
                            {"[Report]", "Feedback_url= https://h/activate/feedback ", "Upload_key=k",
                             "Upload_ca_file=/c.pem"},
                            platform::TextEncoding::Utf16LE);
  const FeedbackSettings s = read_feedback_settings(dir / "settings2.cfg");
  EXPECT_EQ(s.url, "https://h/activate/feedback");
  EXPECT_EQ(s.ca_file, "/c.pem");
  EXPECT_TRUE(read_feedback_settings(dir / "none.cfg").url.empty());

  std::string signed_text;
  const auto hash = [&](const std::string& t) {
    signed_text = t;
    return std::string("abc");
  };
  FeedbackPost post = feedback_post(s, "{}", hash);
  EXPECT_EQ(post.headers, (std::vector<std::string>{"Content-Type: application/json", "Content-Encoding: gzip",
                                                    "Referer: abc"}));
  EXPECT_EQ(signed_text, "pictavopro80.198k");
  // The two bytes that open a gzip member.
  EXPECT_EQ(post.body.substr(0, 2), "\x1f\x8b");

  FeedbackSettings unsigned_settings = s;
  unsigned_settings.upload_key.clear();
  post = feedback_post(unsigned_settings, "{}", hash);
  // Without a key just the two content headers remain.
  EXPECT_EQ(post.headers.size(), 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pav::farewell
