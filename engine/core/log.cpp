#include "engine/core/log.h"

#include <chrono>
#include <stdexcept>

#include "platform/text.h"

namespace pav {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Removes every occurrence of `what` from `s`.
void remove_all(std::string& s, std::string_view what) {
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
}

}  // namespace

std::string marker_header(long long job_no, long long source_no, long long source_count) {
  std::string h = std::to_string(job_no) + "*" + std::to_string(source_no) + "*" + std::to_string(source_count);
  if (h.size() < 20) h.append(20 - h.size(), ' ');
  return h;
}

std::string marker_message(std::string_view text) {
  std::string m;
  m.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      m += '#';
    } else if (c == '\n') {
      m += '#';
    } else {
      m += c;
    }
  }
  return m;
}

std::vector<std::string> marker_lines(std::string_view text, long long job_no, long long source_no,
                                      long long source_count) {
  const std::string head = "*" + marker_header(job_no, source_no, source_count);
  std::string msg = marker_message(text);
  const bool converted = msg.find("*converted*") != std::string::npos;
  const bool not_converted = msg.find("*not_converted*") != std::string::npos;
  const bool skipped = msg.find("*skipped*") != std::string::npos;
  std::vector<std::string> out;
  if (converted) {
    remove_all(msg, "*converted*#");
    out.push_back(head + msg);
    out.push_back(head + "_done");
  }
  if (not_converted) {
    remove_all(msg, "*not_converted*#");
    out.push_back(head + msg);
    out.push_back(head + "_fail");
  }
  if (skipped) {
    remove_all(msg, "*skipped*#");
    out.push_back(head + msg);
    out.push_back(head + "_skipped");
  }
  if (!converted && !not_converted && !skipped) out.push_back(head + msg);
  return out;
}

TLogFile::TLogFile(const std::filesystem::path& path) : path_(path) {
  file_.reset(std::fopen(path.c_str(), "ab"));
  if (!file_) throw std::runtime_error("cannot open the log file \"" + path.string() + "\"");
}

void TLogFile::put(std::string_view utf8) {
  if (!file_) throw std::runtime_error("the log file is not open");
  const std::string bytes = platform::utf8_to_utf16le(utf8);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    throw std::runtime_error("cannot write the log file \"" + path_.string() + "\"");
}

void TLogFile::flush() {
  if (std::fflush(file_.get()) != 0)
    throw std::runtime_error("cannot write the log file \"" + path_.string() + "\"");
}

void TLogFile::write_log_text(const std::string& text) {
  put(text);
  flush();
}

void TLogFile::write_log_line(const std::string& text, int job_no, int source_no, int source_count) {
  std::string all;
  for (const auto& line : marker_lines(text, job_no, source_no, source_count)) {
    all += line;
    all += kCrLf;
  }
  put(all);
  // The runner's reader follows the file as each call flushes it. Nothing waits here: a pause
  // would hold the main thread, which hands the next file to every worker that waits (at six
  // status texts a file, a 1 ms pause each kept eight workers of quick files idle half the
  // time), and even a yield hands a loaded machine's processor away for a whole time slice
  // (4 ms a line on two busy cores: 14 s for a GIF of 3,000 frames written as PNG files).
  flush();
}

void TLogFile::close() {
  if (!file_) return;
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) throw std::runtime_error("cannot close the log file \"" + path_.string() + "\"");
}

}  // namespace pav
