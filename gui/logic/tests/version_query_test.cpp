/*
 * Asks a local HTTPS server for the latest version and checks which replies are accepted. Each
 * test makes its certificate in a temporary folder, starts the server on that folder and passes
 * the same certificate as the CA file. Every refused case has the same outcome, an empty string.
 * Reading the address from a settings file is tested without a server.
 */
#include "gui/logic/version_query.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

class VersionQuery : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::unique_temp_dir("pav_gui_version"); }
  void TearDown() override { fs::remove_all(dir); }
  // Replaces the body the running server sends, so one server can serve several cases.
  void reply_with(const std::string& body) { std::ofstream(dir / "reply", std::ios::binary) << body; }
  fs::path dir;
};

TEST_F(VersionQuery, FirstLineOfAVerifiedReplyElseNothing) {
  ASSERT_TRUE(test::make_certificate(dir, "127.0.0.1"));
  test::HttpsServer server(dir, "8.1.5\r\nx");
  ASSERT_GT(server.port(), 0);
  const UpdateSource src{server.base_url() + "pv_version/", (dir / "cert.pem").string()};
  EXPECT_EQ(query_latest_version(src), "8.1.5");
  auto req = server.request(1);
  ASSERT_TRUE(req);
  EXPECT_EQ((*req)["method"], "GET");

  // 5 MiB without a line end: an oversized reply is dropped as a whole, not cut to a version.
  reply_with(std::string(5 * 1024 * 1024, '9'));
  EXPECT_EQ(query_latest_version(src), "");
  reply_with("8.1.6");
  server.answer_with_status(404);
  EXPECT_EQ(query_latest_version(src), "");
  server.answer_with_status(200);
  // The body is unchanged since the 404, so success here shows that the status alone caused the
  // refusal.
  EXPECT_EQ(query_latest_version(src), "8.1.6");
  EXPECT_EQ(query_latest_version({"https://127.0.0.1:" + std::to_string(test::closed_port()) + "/", src.ca_file}), "");
  // The port is the live one; only the scheme differs from the accepted address.
  EXPECT_EQ(query_latest_version({"http://127.0.0.1:" + std::to_string(server.port()) + "/", src.ca_file}), "");
  EXPECT_EQ(query_latest_version({"", src.ca_file}), "");
}

TEST_F(VersionQuery, CertificateForAnotherNameIsRefused) {
  ASSERT_TRUE(test::make_certificate(dir, "updates.example"));
  test::HttpsServer server(dir, "9.0.0");
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(query_latest_version({server.base_url(), (dir / "cert.pem").string()}), "");
}

TEST_F(VersionQuery, AddressIsReadFromTheSettingsFileWithoutChangingIt) {
  const fs::path cfg = dir / "settings2.cfg";
  // The lengths are explicit because each second byte is zero and would end a C string early:
  // [Update] with its line end is 10 characters, hence 20 bytes.
  const std::string bytes = std::string("\xFF\xFE", 2) + std::string("[\0U\0p\0d\0a\0t\0e\0]\0\r\0\n\0", 20) +
                            std::string("V\0e\0r\0s\0i\0o\0n\0_\0u\0r\0l\0=\0h\0t\0t\0p\0s\0:\0/\0/\0a\0/\0", 44);
  std::ofstream(cfg, std::ios::binary) << bytes;
  EXPECT_EQ(read_update_source(cfg.string()).url, "https://a/");
  EXPECT_EQ(read_update_source((dir / "none.cfg").string()).url, "");
  std::ifstream in(cfg, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace
}  // namespace pav::gui
