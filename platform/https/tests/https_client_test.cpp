#include "platform/https/https_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pav::https {
namespace {

namespace fs = std::filesystem;

std::string platform_read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("https_client");
    ASSERT_TRUE(test::make_certificate(dir, "127.0.0.1"));
  }
  void TearDown() override { fs::remove_all(dir); }
  Request request_to(const std::string& url) {
    Request r;
    r.url = url;
    r.ca_file = dir / "cert.pem";
    r.connect_timeout_s = 20;
    r.total_timeout_s = 60;
    return r;
  }
  fs::path dir;
};

TEST_F(HttpsClientTest, SendsHeadersAndPartsInOrderAndReturnsTheReply) {
  test::HttpsServer server(dir, "1\r\nmore");
  ASSERT_GT(server.port(), 0);
  const std::string blob("PK\x03\x04\0\xff zip bytes", 15);
  {
    std::ofstream(dir / "a.zip", std::ios::binary) << blob;
  }
  Request r = request_to(server.base_url() + "activate/feedbackfiles");
  r.headers = {"x-software: pictavopro", "Referer: abc"};
  r.parts = {FormPart::field("email", "me@example.org"), FormPart::field("comment", "@/etc/passwd"),
             FormPart::field("name", "<x"), FormPart::upload("zip", dir / "a.zip", "a.zip")};
  Reply reply = post(r);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "1\r\nmore");

  auto got = server.request(1);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["path"], "/activate/feedbackfiles");
  EXPECT_EQ((*got)["headers"]["x-software"], "pictavopro");
  EXPECT_EQ((*got)["headers"]["referer"], "abc");
  const auto& parts = (*got)["parts"];
  ASSERT_EQ(parts.size(), 4u);
  const char* names[] = {"email", "comment", "name", "zip"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i]["name"], names[i]);
  // "@" and "<" are text, never a file to read.
  EXPECT_EQ(parts[1]["text"], "@/etc/passwd");
  EXPECT_EQ(parts[2]["text"], "<x");
  EXPECT_EQ(parts[3]["filename"], "a.zip");
  EXPECT_EQ(platform_read(parts[3]["file"].get<std::string>()), blob);
}

TEST_F(HttpsClientTest, RefusesWithoutConnectingWhenTheRequestIsNotPlainHttps) {
  test::HttpsServer server(dir, "1");
  ASSERT_GT(server.port(), 0);
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::vector<std::string> headers;
  } cases[] = {
      {"", {}},
      {"https://", {}},
      {"http://127.0.0.1:" + port + "/", {}},
      {"ftp://127.0.0.1:" + port + "/", {}},
      {"https://127.0.0.1:" + port + "/\r\nx", {}},
      {"https://127.0.0.1:" + port + "/", {"x-a: 1\r\nx-b: 2"}},
  };
  for (const auto& c : cases) {
    Request r = request_to(c.url);
    r.headers = c.headers;
    Reply reply = post(r);
    EXPECT_FALSE(reply.ok) << c.url;
    EXPECT_TRUE(reply.refused) << c.url;
  }
  EXPECT_FALSE(server.request(1));
}

TEST_F(HttpsClientTest, FailsOnClosedPortsUntrustedOrWrongNamePeersAndOversizedReplies) {
  {
    Reply reply = post(request_to("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/"));
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.refused);
    EXPECT_NE(reply.curl_code, 0);
  }
  {
    test::HttpsServer server(dir, "1");
    ASSERT_GT(server.port(), 0);
    Request r = request_to(server.base_url());
    r.ca_file.clear();  // the system store does not know our certificate
    EXPECT_FALSE(post(r).ok);
  }
  {
    const fs::path other = dir / "other";
    fs::create_directory(other);
    ASSERT_TRUE(test::make_certificate(other, "wrong.example"));
    test::HttpsServer server(other, "1");
    ASSERT_GT(server.port(), 0);
    Request r = request_to(server.base_url());
    r.ca_file = other / "cert.pem";
    Reply reply = post(r);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(server.request(1));
  }
  {
    const fs::path big = dir / "big";
    fs::create_directory(big);
    fs::copy(dir / "cert.pem", big / "cert.pem");
    fs::copy(dir / "key.pem", big / "key.pem");
    test::HttpsServer server(big, std::string(kReplyCap + 1, 'x'));
    ASSERT_GT(server.port(), 0);
    Reply reply = post(request_to(server.base_url()));
    EXPECT_FALSE(reply.ok);
    EXPECT_LE(reply.body.size(), kReplyCap);
  }
}

TEST_F(HttpsClientTest, ARaisedCancelFlagEndsTheTransfer) {
  test::HttpsServer server(dir, "1");
  ASSERT_GT(server.port(), 0);
  std::atomic<bool> cancel{true};
  Reply reply = post(request_to(server.base_url()), &cancel);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.cancelled);
}

}  // namespace
}  // namespace pav::https
