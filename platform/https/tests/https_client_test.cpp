#include "platform/https/https_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace pav::https {
namespace {

namespace fs = std::filesystem;

// Binary mode and the iterator pair return the file byte for byte, NUL and line breaks included.
std::string platform_read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("https_client");
    // The name must match the host in the server's URL, because the client checks it; a failed
    // assertion here keeps the test body from running.
    ASSERT_TRUE(test::make_certificate(dir, "127.0.0.1"));
  }
  void TearDown() override { fs::remove_all(dir); }
  Request request_to(const std::string& url) {
    Request r;
    r.url = url;
    // The server's own certificate serves as trust anchor, since the system store does not hold
    // it.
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
  // The explicit length is needed: without it the string would end at the embedded NUL.
  const std::string blob("PK\x03\x04\0\xff zip bytes", 15);
  {
    // The stream lives in its own block so that it is flushed and closed before `send` reads the
    // file.
    std::ofstream(dir / "a.zip", std::ios::binary) << blob;
  }
  Request r = request_to(server.base_url() + "activate/feedbackfiles");
  r.headers = {"x-software: pictavopro", "Referer: abc"};
  r.parts = {FormPart::field("email", "me@example.org"), FormPart::field("comment", "@/etc/passwd"),
             FormPart::field("name", "<x"), FormPart::upload("zip", dir / "a.zip", "a.zip")};
  Reply reply = send(r);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "1\r\nmore");

  // Recorded requests count from 1, so this is the first one the server got.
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
  // For a file part the server reports a path to what it received, so the contents are compared
  // through that file.
  EXPECT_EQ(platform_read(parts[3]["file"].get<std::string>()), blob);
}

TEST_F(HttpsClientTest, SendsAGetWithoutBodyAndARawBodyByteForByte) {
  test::HttpsServer server(dir, "8.0.2\nrest");
  ASSERT_GT(server.port(), 0);
  Request get = request_to(server.base_url() + "pv_version/");
  get.method = Method::Get;
  get.headers = {"Referer: r1"};
  Reply reply = send(get);
  ASSERT_TRUE(reply.success()) << reply.error;
  EXPECT_EQ(first_line(reply.body), "8.0.2");

  const std::string gz("\x1f\x8b\x08\0\0\r\n\xff", 8);  // NUL and line breaks go as they are
  Request raw = request_to(server.base_url() + "activate/feedback");
  raw.headers = {"Content-Type: application/json", "Content-Encoding: gzip"};
  raw.body = gz;
  ASSERT_TRUE(send(raw).success());

  auto first = server.request(1);
  auto second = server.request(2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["method"], "GET");
  EXPECT_EQ((*first)["path"], "/pv_version/");
  EXPECT_EQ((*first)["headers"]["referer"], "r1");
  // A GET must not even announce a body.
  EXPECT_FALSE((*first)["headers"].contains("content-length"));
  EXPECT_EQ((*second)["method"], "POST");
  EXPECT_EQ((*second)["headers"]["content-type"], "application/json");
  EXPECT_EQ((*second)["headers"]["content-encoding"], "gzip");
  // Compared with the bytes the server received, so a body cut at its NUL or with changed line
  // breaks would show.
  EXPECT_EQ(server.body(2), gz);

  // Any status is a completed exchange; only 2xx is a success.
  server.answer_with_status(500);
  reply = send(raw);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 500);
  EXPECT_FALSE(reply.success());
}

TEST_F(HttpsClientTest, RefusesWithoutConnectingWhenTheRequestIsNotPlainHttps) {
  test::HttpsServer server(dir, "1");
  ASSERT_GT(server.port(), 0);
  const std::string port = std::to_string(server.port());
  const std::string ok_url = "https://127.0.0.1:" + port + "/";
  // The defaults let each row name only the fields that make it malformed; the others stay those
  // of a valid POST.
  struct Case {
    std::string url;
    std::vector<std::string> headers;
    Method method = Method::Post;
    std::string body;
    std::vector<FormPart> parts;
  } cases[] = {
      {"", {}},
      {"https://", {}},
      {"http://127.0.0.1:" + port + "/", {}},
      {"ftp://127.0.0.1:" + port + "/", {}},
      {ok_url + "\r\nx", {}},
      {ok_url, {"x-a: 1\r\nx-b: 2"}},
      {ok_url, {}, Method::Get, "a body"},
      {ok_url, {}, Method::Get, "", {FormPart::field("a", "b")}},
      {ok_url, {}, Method::Post, "a body", {FormPart::field("a", "b")}},
  };
  for (const auto& c : cases) {
    Request r = request_to(c.url);
    r.headers = c.headers;
    r.method = c.method;
    r.body = c.body;
    r.parts = c.parts;
    Reply reply = send(r);
    EXPECT_FALSE(reply.ok) << c.url;
    EXPECT_TRUE(reply.refused) << c.url;
  }
  // Several rows point at this live server, so an empty record shows that they were stopped before
  // sending.
  EXPECT_FALSE(server.request(1));
}

TEST_F(HttpsClientTest, FailsOnClosedPortsUntrustedOrWrongNamePeersAndOversizedReplies) {
  {
    Reply reply = send(request_to("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/"));
    EXPECT_FALSE(reply.ok);
    // The URL is well formed, so this counts as a failed attempt with a curl code and not as a
    // refusal.
    EXPECT_FALSE(reply.refused);
    EXPECT_NE(reply.curl_code, 0);
  }
  {
    test::HttpsServer server(dir, "1");
    ASSERT_GT(server.port(), 0);
    Request r = request_to(server.base_url());
    r.ca_file.clear();  // the system store does not know our certificate
    EXPECT_FALSE(send(r).ok);
  }
  {
    const fs::path other = dir / "other";
    fs::create_directory(other);
    ASSERT_TRUE(test::make_certificate(other, "wrong.example"));
    test::HttpsServer server(other, "1");
    ASSERT_GT(server.port(), 0);
    Request r = request_to(server.base_url());
    // Trusting this certificate leaves the host name as the only mismatch: it was made for
    // "wrong.example" while the server is reached at its local address.
    r.ca_file = other / "cert.pem";
    Reply reply = send(r);
    EXPECT_FALSE(reply.ok);
    // The handshake fails before any HTTP data goes out, so the server has no request to show.
    EXPECT_FALSE(server.request(1));
  }
  {
    const fs::path big = dir / "big";
    fs::create_directory(big);
    // The same certificate and key are reused, so `request_to` still trusts this server and only
    // the size of the reply can fail.
    fs::copy(dir / "cert.pem", big / "cert.pem");
    fs::copy(dir / "key.pem", big / "key.pem");
    // One byte over the cap: 4097 bytes against 4096.
    test::HttpsServer server(big, std::string(kReplyCap + 1, 'x'));
    ASSERT_GT(server.port(), 0);
    Reply reply = send(request_to(server.base_url()));
    EXPECT_FALSE(reply.ok);
    EXPECT_LE(reply.body.size(), kReplyCap);
  }
}

TEST_F(HttpsClientTest, ARaisedCancelFlagEndsTheTransfer) {
  test::HttpsServer server(dir, "1");
  ASSERT_GT(server.port(), 0);
  // Raised before the call, so the outcome does not depend on timing or on a second thread.
  std::atomic<bool> cancel{true};
  Reply reply = send(request_to(server.base_url()), &cancel);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.cancelled);
}

}  // namespace
}  // namespace pav::https
