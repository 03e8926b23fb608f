#pragma once
// The job's log file: UTF-16 LE without a byte-order mark, CR LF line ends, flushed after every
// call, written by the main thread only. The runner reads it while the job runs and follows each
// file through its marker lines: "*" + a 20-character header of three job numbers + a status text.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

// Callback types the job writes through (plain text; text and the three marker numbers).
using TArg = std::function<void(const std::string&)>;
using TArg1 = std::function<void(const std::string&, int, int, int)>;

// "job*source*count" filled with blanks to 20 characters (never cut).
std::string marker_header(long long job_no, long long source_no, long long source_count);

// Every CR LF, lone CR and lone LF becomes "#", so no text can break a log line.
std::string marker_message(std::string_view text);

// The lines (without line ends) that one status text gives: the marker line, and one marker
// line plus a result line ("_done", "_fail", "_skipped") per result tag the text carries.
std::vector<std::string> marker_lines(std::string_view text, long long job_no, long long source_no,
                                      long long source_count);

class TLogFile {
 public:
  TLogFile() = default;
  // Opens for appending, creating the file when missing. Throws std::runtime_error naming it.
  explicit TLogFile(const std::filesystem::path& path);
  TLogFile(TLogFile&&) noexcept = default;
  TLogFile& operator=(TLogFile&&) noexcept = default;

  bool is_open() const { return file_ != nullptr; }
  // The text exactly as given (UTF-8 in, UTF-16 LE out), then a flush. Throws on a failed write.
  void write_log_text(const std::string& text);
  // The marker and result lines of a status text, then a flush.
  void write_log_line(const std::string& text, int job_no, int source_no, int source_count);
  void close();

 private:
  void put(std::string_view utf8);
  void flush();
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path path_;
};

}  // namespace pav
