/*
 * Gathers what an issue report holds and shapes it for the archive, the upload request and the
 * form. Settings and typed values become plain structs; report_members turns the files and a JSON
 * description into a member list, which both consent_lines and write_report_archive take, so the
 * user is shown the same members that are packed. The signature is passed in ready made:
 * signed_text only builds the text for it, and upload_request places the result in a header.
 * page_for_reply then maps the server's answer to a dialog page.
 */
#include "runner/logic/issue_report.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <system_error>

#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "runner/logic/json_text.h"

namespace pav::runner {

using platform::trim_blanks;

namespace {


std::string file_name(const fs::path& p) { return p.filename().string(); }

// These deleters let the archive loop leave by continue or break at several points without leaking
// a handle.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryCloser {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Settings that cannot be loaded give a result with every field empty, not an exception.
ReportSettings read_report_settings(const fs::path& settings_file) {
  ReportSettings s;
  platform::IniFile ini;
  try {
    ini.load(settings_file);
  } catch (...) {
    return s;
  }
  s.upload_url = trim_blanks(ini.read_string("Report", "Upload_url", ""));
  // Unlike its neighbours, the key is not trimmed here, since blanks at its ends would be part of
  // the signed text.
  s.upload_key = ini.read_string("Report", "Upload_key", "");
  s.ca_file = trim_blanks(ini.read_string("Report", "Upload_ca_file", ""));
  s.support_url = trim_blanks(ini.read_string("Report", "Support_url", ""));
  return s;
}

// The windows field is not filled here, so the caller has to set it before the fields are shown or
// packed.
ReportFields make_report_fields(const std::string& email, const std::string& comment,
                                const std::vector<std::string>& attachments,
                                const std::vector<std::string>& first_failed_log) {
  ReportFields f;
  f.email = trim_blanks(email);
  // Trimming comes first, so blanks at the start do not use up the limit. Cutting by code points
  // keeps a multi-byte character whole.
  f.comment = platform::first_code_points(trim_blanks(comment), kCommentLimit);
  f.name = gui::get_user_name();
  f.files = attachments;
  // The size test also guards the iterator: begin() + 1 on an empty log would be out of range. A
  // log of one line leaves log_lines empty.
  if (first_failed_log.size() > 1) f.log_lines.assign(first_failed_log.begin() + 1, first_failed_log.end());
  return f;
}

std::string curl_json_text(const ReportFields& f) {
  const std::pair<const char*, std::string> rows[] = {
      {"software", kSoftware}, {"version", kVersionMajor}, {"build", kBuild}, {"windows", f.windows},
      {"name", f.name},        {"email", f.email},         {"comment", f.comment},
  };
  std::string t = "{\r\n";
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    t += json_quote(rows[i].first) + ": " + json_quote(rows[i].second);
    t += i + 1 < std::size(rows) ? ",\r\n" : "\r\n";
  }
  t += "}\r\n";
  return t;
}

std::uint64_t ArchiveMember::size() const {
  if (file.empty()) return data.size();
  std::error_code ec;
  const auto n = fs::file_size(file, ec);
  // On an error file_size returns the largest possible value, so it is replaced by 0.
  return ec ? 0 : n;
}

// A load failure is passed on as an exception; report_members relies on that to leave the settings
// out.
std::string cfg_without_passwords(const fs::path& cfg) {
  platform::IniFile ini;
  ini.load(cfg);
  for (const auto& section : ini.sections()) {
    ini.erase_key(section, "user_password");
    ini.erase_key(section, "owner_password");
  }
  return ini.bytes();
}

std::vector<ArchiveMember> report_members(const ReportFields& f, const fs::path& report_cfg,
                                          const fs::path& report_act, const fs::path& log_file) {
  std::vector<ArchiveMember> out;
  std::set<std::string> names;
  // Adds a number in front of a name already taken, which keeps the extension: three files called
  // "a.pdf" become "a.pdf", "2_a.pdf" and "3_a.pdf". The second value of insert tells whether the
  // name was still free.
  auto unique = [&names](std::string n) {
    if (n.empty()) n = "file";
    std::string candidate = n;
    for (int k = 2; !names.insert(candidate).second; ++k) candidate = std::to_string(k) + "_" + n;
    return candidate;
  };
  auto is_file = [](const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
  };
  // Attachments claim their names first, so a later member with an equal name is the one that gets
  // the number.
  for (const auto& a : f.files)
    if (is_file(a)) out.push_back({unique(file_name(a)), a, {}});
  if (is_file(report_cfg)) {
    try {
      out.push_back({unique(file_name(report_cfg)), {}, cfg_without_passwords(report_cfg)});
    } catch (...) {
      // A settings copy that cannot be read without its passwords is left out of the report:
      // sending it as it is could send them.
    }
  }
  if (is_file(report_act)) out.push_back({unique(file_name(report_act)), report_act, {}});
  if (is_file(log_file)) out.push_back({unique(file_name(log_file)), log_file, {}});
  out.push_back({unique("curl.json"), {}, curl_json_text(f)});
  return out;
}

ArchiveResult write_report_archive(const fs::path& zip, const std::vector<ArchiveMember>& members,
                                   const std::atomic<bool>* cancel) {
  std::error_code ec;
  fs::remove(zip, ec);
  // With the old file removed, O_EXCL makes sure a new one is created: the call fails if anything,
  // even a symbolic link, has taken the path meanwhile. The mode 0600 takes effect only on
  // creation.
  const int fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ArchiveResult::Failed;
  ArchiveResult result = ArchiveResult::Written;
  {
    // The enclosing block frees the archive before the descriptor is closed. Freeing can still
    // write pending output, and libarchive does not close a descriptor it was handed.
    std::unique_ptr<archive, ArchiveCloser> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    // Keeps libarchive from padding the last block with zero bytes.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) result = ArchiveResult::Failed;
    const std::time_t now = std::time(nullptr);
    std::vector<char> buf(1 << 16);
    for (const auto& m : members) {
      if (result != ArchiveResult::Written) break;
      if (cancel && cancel->load()) {
        result = ArchiveResult::Cancelled;
        break;
      }
      std::unique_ptr<std::FILE, FileCloser> in;
      if (!m.file.empty()) {
        // The file is opened before its header is written, so one that cannot be opened is skipped
        // without leaving an entry that has no contents.
        in.reset(std::fopen(m.file.c_str(), "rb"));
        if (!in) continue;  // gone since the form listed it
      }
      std::unique_ptr<archive_entry, EntryCloser> e(archive_entry_new());
      archive_entry_set_pathname_utf8(e.get(), m.name.c_str());
      archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.size()));
      archive_entry_set_filetype(e.get(), AE_IFREG);
      archive_entry_set_perm(e.get(), 0600);
      archive_entry_set_mtime(e.get(), now, 0);
      if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
        result = ArchiveResult::Failed;
        break;
      }
      if (!in) {
        if (archive_write_data(a.get(), m.data.data(), m.data.size()) < 0) result = ArchiveResult::Failed;
        continue;
      }
      for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0;) {
        if (cancel && cancel->load()) {
          result = ArchiveResult::Cancelled;
          // This leaves only the read loop; the test of result at the top of the member loop then
          // ends that one as well.
          break;
        }
        if (archive_write_data(a.get(), buf.data(), n) < 0) {
          result = ArchiveResult::Failed;
          break;
        }
      }
    }
    // Closing writes the ZIP's central directory, without which the archive is incomplete, so an
    // error here counts as a failure like one in the data.
    if (result == ArchiveResult::Written && archive_write_close(a.get()) != ARCHIVE_OK) result = ArchiveResult::Failed;
  }
  ::close(fd);
  if (result != ArchiveResult::Written) fs::remove(zip, ec);
  return result;
}

// The parts run together with no separator but the dot between version and build, and a changed
// order would give another signature. The result contains the key in plain form and needs the same
// secrecy.
std::string signed_text(const std::string& timestamp, const std::string& key) {
  return timestamp + kSoftware + kVersionMajor + "." + kBuild + key;
}

https::Request upload_request(const ReportSettings& s, const ReportFields& f, const fs::path& zip,
                              const std::string& timestamp, const std::string& signature) {
  https::Request r;
  r.url = s.upload_url;
  // A slash is added only where it is missing: bases ending in "/x" and in "/x/" both lead to
  // "/x/activate/feedbackfiles".
  if (r.url.empty() || r.url.back() != '/') r.url += '/';
  r.url += "activate/feedbackfiles";
  r.ca_file = s.ca_file;
  r.headers = {std::string("x-software: ") + kSoftware, std::string("x-version: ") + kVersion,
               "x-timestamp: " + timestamp, "Referer: " + signature};
  using https::FormPart;
  r.parts = {FormPart::field("email", f.email), FormPart::field("comment", f.comment), FormPart::field("name", f.name)};
  // Lists travel as repeated fields, one part per value under the same name, so their order is
  // kept.
  for (const auto& file : f.files) r.parts.push_back(FormPart::field("files", file));
  for (const auto& line : f.log_lines) r.parts.push_back(FormPart::field("log", line));
  r.parts.push_back(FormPart::upload("zip", zip, file_name(zip)));
  return r;
}

// A failed transfer is told apart before the body is looked at. After that only the first line
// counts, without blanks at its ends; any answer but "1" or "2", an empty one included, gives the
// failure page.
ReportPage page_for_reply(const https::Reply& r) {
  if (!r.ok) return kPageNoConnection;
  const std::string first(trim_blanks(https::first_line(r.body)));
  if (first == "1") return kPageThanks;
  if (first == "2") return kPageTooSoon;
  return kPageFailed;
}

// The user decides from these lines, so a value added to the upload or to curl.json needs a line
// here too. The upload key is left out on purpose: it must not be shown. Member sizes are read
// from disk at the time of the call.
std::vector<std::string> consent_lines(const ReportSettings& s, const ReportFields& f,
                                       const std::vector<ArchiveMember>& members) {
  std::vector<std::string> out;
  std::string host = s.upload_url;
  out.push_back("Sent to: " + host);
  out.push_back(std::string("software: ") + kSoftware + ", version: " + kVersion);
  out.push_back("system: " + f.windows);
  out.push_back("name: " + f.name);
  out.push_back("email: " + f.email);
  out.push_back("comment: " + f.comment);
  for (const auto& file : f.files) out.push_back("files: " + file);
  for (const auto& line : f.log_lines) out.push_back("log: " + line);
  out.push_back("Archive:");
  for (const auto& m : members) out.push_back("  " + m.name + " (" + std::to_string(m.size()) + " bytes)");
  return out;
}

}  // namespace pav::runner
