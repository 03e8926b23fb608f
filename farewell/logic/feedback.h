#pragma once
// The uninstall feedback: what the form collects, the JSON document made from it, and how it
// goes out (gzip, one POST). Nothing here touches Qt, so it is checked without a window.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/product.h"

namespace pav::farewell {

namespace fs = std::filesystem;

using product::kBuild;
using product::kSoftware;
using product::kVersionMajor;
inline constexpr std::size_t kCommentLimit = 1024;  // code points

// Section [Report] of settings2.cfg, read only; empty values by default, nothing built in.
struct FeedbackSettings {
  std::string url;         // Feedback_url: empty sends nothing
  std::string upload_key;  // Upload_key: signs the upload when set
  fs::path ca_file;        // Upload_ca_file: extra trust anchors (PEM)
};
FeedbackSettings read_feedback_settings(const fs::path& settings_file);

struct FeedbackInput {
  std::string reason, email, comment;
  bool include_error_report = false;
};

// The form's fields as they go out: trimmed, the comment cut to kCommentLimit.
FeedbackInput prepared(const FeedbackInput& raw);
bool nothing_to_send(const FeedbackInput& prepared);

// The runner's error report (a JSON array); [] when missing, unreadable or not an array.
nlohmann::json read_error_report(const fs::path& file);

// The document, keys in the order the feedback service reads them. "name" stays empty: the
// account name is not ours to send.
nlohmann::ordered_json feedback_document(const FeedbackInput& prepared, const std::string& os_text,
                                         const nlohmann::json& error_report);
// The text shown to the user and sent, byte for byte (UTF-8, no mark).
std::string feedback_text(const nlohmann::ordered_json& document);

// gzip member of `data`, made in memory. Throws std::runtime_error when zlib fails.
std::string gzip(const std::string& data);

// One POST as the feedback service takes it.
struct FeedbackPost {
  std::string url;
  std::vector<std::string> headers;
  std::string body;  // gzip of the document
  fs::path ca_file;
};
// Headers: JSON, gzip, and the Referer signature when a key is set. `sha256_hex` is the digest
// used for the signature of software + version + build + key.
FeedbackPost feedback_post(const FeedbackSettings& settings, const std::string& text,
                           const std::function<std::string(const std::string&)>& sha256_hex);

struct SendOutcome {
  bool ok = false;
  std::string error;  // why not, for the note shown to the user
};
// The transport: given a POST, tells how it went. Runs off the GUI thread.
using FeedbackSender = std::function<SendOutcome(const FeedbackPost&)>;

// The POST over verified HTTPS; only a 2xx answer counts as sent.
SendOutcome send_feedback(const FeedbackPost& post);

}  // namespace pav::farewell
