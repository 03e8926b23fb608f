#pragma once
// The issue report: what it holds, the archive it travels in, and the signed upload. Nothing
// here sends anything by itself; the dialog shows the user every value and archive member
// (consent_lines) before the user chooses to send.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/https/https_client.h"
#include "platform/product.h"

namespace pav::runner {

namespace fs = std::filesystem;

using product::kBuild;
using product::kSoftware;
using product::kVersion;
using product::kVersionMajor;
inline constexpr std::uint64_t kReportSizeLimit = 104857600;  // 100 MiB
inline constexpr std::size_t kCommentLimit = 1024;            // characters

// Section "Report" of settings2.cfg. Nothing is built in: without an https:// upload address the
// report cannot be sent and is not offered.
struct ReportSettings {
  std::string upload_url;  // base address; the endpoint path is added
  std::string upload_key;  // signs the upload; never logged, shown or archived
  std::string ca_file;
  std::string support_url;
  bool can_send() const { return https::is_https_url(upload_url); }
};
ReportSettings read_report_settings(const fs::path& settings_file);

struct ReportFields {
  std::string email;    // trimmed
  std::string comment;  // trimmed, at most kCommentLimit characters
  std::string name;     // the user's login name
  std::string windows;  // the system's description
  std::vector<std::string> files;      // attachment list, in order
  std::vector<std::string> log_lines;  // first failed file's log from its second line on
};
// Fields from what the user typed and the run's facts.
ReportFields make_report_fields(const std::string& email, const std::string& comment,
                                const std::vector<std::string>& attachments,
                                const std::vector<std::string>& first_failed_log);

// The description member curl.json: UTF-8, CR LF, nine lines, values escaped.
std::string curl_json_text(const ReportFields& f);

// One member of the report archive: a file read from disk or a text made here.
struct ArchiveMember {
  std::string name;  // name inside the archive (no folders)
  fs::path file;     // when set, the member's contents
  std::string data;  // otherwise these bytes
  std::uint64_t size() const;
};

// A job settings file without its PDF passwords (user_password, owner_password).
std::string cfg_without_passwords(const fs::path& cfg);

// The archive's members: attachments, the job's settings (without passwords) and actions, the
// rewritten log, then curl.json. Missing files are left out; names are made unique.
std::vector<ArchiveMember> report_members(const ReportFields& f, const fs::path& report_cfg,
                                          const fs::path& report_act, const fs::path& log_file);

enum class ArchiveResult { Written, Cancelled, Failed };
// Writes a ZIP archive (mode 0600), watching `cancel` between blocks; a cancelled or failed
// archive is removed.
ArchiveResult write_report_archive(const fs::path& zip, const std::vector<ArchiveMember>& members,
                                   const std::atomic<bool>* cancel);

// The text whose SHA-256 signs an upload.
std::string signed_text(const std::string& timestamp, const std::string& key);

// The upload: endpoint, headers and the form parts in their order (text fields, then the zip).
https::Request upload_request(const ReportSettings& s, const ReportFields& f, const fs::path& zip,
                              const std::string& timestamp, const std::string& signature);

// Dialog pages after an attempt.
enum ReportPage { kPageForm = 0, kPageSending = 1, kPageThanks = 2, kPageTooLarge = 3, kPageNoConnection = 4,
                  kPageTooSoon = 5, kPageFailed = 6 };
ReportPage page_for_reply(const https::Reply& r);

// What the form shows before sending: every field and every member with its size.
std::vector<std::string> consent_lines(const ReportSettings& s, const ReportFields& f,
                                       const std::vector<ArchiveMember>& members);

}  // namespace pav::runner
