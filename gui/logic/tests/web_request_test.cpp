/*
 * Runs curl_request against a local HTTPS server and checks both what the server received and what
 * the caller gets back. Each failure has to come out as an empty string. The fixture's folder
 * holds the certificate and the reply file, and pages_stop_flag is shared with the code under
 * test.
 */
#include "gui/logic/web_request.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gui/logic/gui_paths.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

class WebRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("pav_gui_web");
    ASSERT_TRUE(test::make_certificate(dir, "127.0.0.1"));
    pages_stop_flag = false;
  }
  void TearDown() override {
    pages_stop_flag = false;
    fs::remove_all(dir);
  }
  // Replaces the body that the running server gives to later requests.
  void reply_with(const std::string& body) { std::ofstream(dir / "reply", std::ios::binary) << body; }
  fs::path dir;
};

TEST_F(WebRequest, GetsOrPostsAndGivesTheFirstLineOfASuccessfulReply) {
  test::HttpsServer server(dir, "8.0.2\r\nnext line");
  ASSERT_GT(server.port(), 0);
  const fs::path ca = dir / "cert.pem";

  EXPECT_EQ(curl_request(server.base_url() + "pv_version/", "", "", ca), "8.0.2");
  auto get = server.request(1);
  ASSERT_TRUE(get);
  EXPECT_EQ((*get)["method"], "GET");
  EXPECT_EQ((*get)["path"], "/pv_version/");
  // An empty third argument sends no Referer header at all.
  EXPECT_FALSE((*get)["headers"].contains("referer"));

  reply_with("1");
  EXPECT_EQ(curl_request(server.base_url() + "x", "a=1&b=\"2\"", "sig", ca), "1");
  auto post = server.request(2);
  ASSERT_TRUE(post);
  EXPECT_EQ((*post)["method"], "POST");
  EXPECT_EQ((*post)["headers"]["referer"], "sig");
  // The body arrives as passed in, quotes included, with no extra encoding.
  EXPECT_EQ(server.body(2), "a=1&b=\"2\"");

  // Nothing worth reading: an empty reply, an error status, an untrusted peer, a stop.
  reply_with("");
  EXPECT_EQ(curl_request(server.base_url(), "", "", ca), "");
  reply_with("error page");
  server.answer_with_status(404);
  EXPECT_EQ(curl_request(server.base_url(), "", "", ca), "");
  server.answer_with_status(200);
  // Without the CA file the server's own certificate is not trusted.
  EXPECT_EQ(curl_request(server.base_url(), "", ""), "");
  pages_stop_flag = true;
  EXPECT_EQ(curl_request(server.base_url(), "", "", ca), "");
}

TEST_F(WebRequest, PlainHttpAndClosedPortsGiveNothing) {
  test::HttpsServer server(dir, "1");
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(curl_request("http://127.0.0.1:" + std::to_string(server.port()) + "/", "", "", dir / "cert.pem"), "");
  // Plain HTTP sent to the TLS port must not count as a request.
  EXPECT_FALSE(server.request(1));
  EXPECT_EQ(curl_request("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/", "", "", dir / "cert.pem"),
            "");
}

}  // namespace
}  // namespace pav::gui
