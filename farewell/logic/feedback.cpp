/*
 * Turns the form's raw fields into one compressed POST and sends it. The fields pass through
 * prepared, become an ordered JSON document and then text, and that same text is compressed, so a
 * caller can show it first. Unreadable settings or reports give empty values; compression failures
 * throw, and transport failures come back in the outcome.
 */
#include "farewell/logic/feedback.h"

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/https/https_client.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace pav::farewell {

FeedbackSettings read_feedback_settings(const fs::path& settings_file) {
  FeedbackSettings s;
  platform::IniFile ini;
  try {
    ini.load(settings_file);
  } catch (...) {
    return s;
  }
  s.url = platform::trim_blanks(ini.read_string("Report", "Feedback_url", ""));
  s.upload_key = ini.read_string("Report", "Upload_key", "");
  s.ca_file = std::string(platform::trim_blanks(ini.read_string("Report", "Upload_ca_file", "")));
  return s;
}

FeedbackInput prepared(const FeedbackInput& raw) {
  FeedbackInput p = raw;
  p.reason = platform::trim_blanks(raw.reason);
  p.email = platform::trim_blanks(raw.email);
  // Trimming comes before the cut so that outer blanks use up none of the limit: 10 leading blanks
  // and 1020 letters keep all 1020.
  p.comment = platform::first_code_points(platform::trim_blanks(raw.comment), kCommentLimit);
  return p;
}

bool nothing_to_send(const FeedbackInput& p) { return p.reason.empty() && p.email.empty() && p.comment.empty(); }

nlohmann::json read_error_report(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nlohmann::json::array();
  // Broken JSON gives a discarded value instead of an exception, and that value is no array, so it
  // also ends as [].
  nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  return j.is_array() ? j : nlohmann::json::array();
}

nlohmann::ordered_json feedback_document(const FeedbackInput& p, const std::string& os_text,
                                         const nlohmann::json& error_report) {
  // ordered_json keeps insertion order, so moving an assignment below changes the order of the
  // keys sent.
  nlohmann::ordered_json d;
  d["software"] = kSoftware;
  d["version"] = kVersionMajor;
  d["build"] = kBuild;
  d["windows"] = os_text;
  d["name"] = "";
  d["email"] = p.email;
  d["reason"] = p.reason;
  d["comment"] = p.comment;
  d["errorLog"] = p.include_error_report ? nlohmann::ordered_json(error_report) : nlohmann::ordered_json::array();
  return d;
}

std::string feedback_text(const nlohmann::ordered_json& document) {
  // Text that is not valid UTF-8 is replaced rather than refused: the user sees what goes.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // 15 picks the 32 KiB window, and the added 16 asks for a gzip wrapper in place of the zlib one.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot start compression");
  // deflateBound plus a margin gives room for the whole result, so the single Z_FINISH call below
  // can reach Z_STREAM_END.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd, and the state is released before the throw.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("compression failed");
  return out;
}

FeedbackPost feedback_post(const FeedbackSettings& settings, const std::string& text,
                           const std::function<std::string(const std::string&)>& sha256_hex) {
  FeedbackPost post;
  post.url = settings.url;
  post.ca_file = settings.ca_file;
  post.headers = {"Content-Type: application/json", "Content-Encoding: gzip"};
  // The parts are joined without separators, so key k gives the digest of pictavopro80.198k;
  // without a key no such header is added.
  if (!settings.upload_key.empty())
    post.headers.push_back("Referer: " + sha256_hex(std::string(kSoftware) + kVersionMajor + kBuild + settings.upload_key));
  post.body = gzip(text);
  return post;
}

SendOutcome send_feedback(const FeedbackPost& post) {
  https::Request r;
  r.url = post.url;
  r.headers = post.headers;
  r.body = post.body;
  r.ca_file = post.ca_file;
  r.total_timeout_s = 60;
  const https::Reply reply = https::send(r);
  if (reply.success()) return {true, {}};
  if (reply.ok) return {false, "the feedback service answered with status " + std::to_string(reply.status)};
  return {false, reply.error};
}

}  // namespace pav::farewell
