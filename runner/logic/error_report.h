#pragma once
// The error report file error2.json beside settings2.cfg: failures collected across runs, read
// by the feedback program. It is one JSON document: UTF-8 without a mark, CR LF line ends, an
// array whose elements are laid out on six lines each:
//   {
//   "file" : "<full path>",
//   "source" : "<extension in lower case, without the dot>",
//   "output" : "<the job's output extension>",
//   "log" : ["<line>","<line>"]
//   }
// with "}," between two elements. Appending parses the file, adds the new elements and replaces
// the file atomically (0600); a file that is not such a document is kept as error2.json.old.
#include <filesystem>
#include <string>
#include <vector>

namespace pav::runner {

namespace fs = std::filesystem;

struct TErrorEntry {
  std::string file;
  std::string source;
  std::string output;
  std::vector<std::string> log;
};

// The log lines of an error text: trimmed, split at line breaks, each trimmed, empties left out.
std::vector<std::string> error_log_lines(const std::string& text);

// An entry for a failed file and its error text.
TErrorEntry make_error_entry(const std::string& file, const std::string& dest_ext, const std::string& text);

// The document for the entries.
std::string error_report_text(const std::vector<TErrorEntry>& entries);

// The entries of a document; false when the text is not an error report.
bool parse_error_report(const std::string& text, std::vector<TErrorEntry>& entries);

// Adds the entries to the file. Returns false (and leaves the old file as it was, or moved to
// ".old" when foreign) when it cannot be written.
bool append_error_report(const fs::path& file, const std::vector<TErrorEntry>& entries);

}  // namespace pav::runner
