/*
 * Turns failed jobs into entries of a JSON report and merges them with the entries of earlier
 * runs. An error text is cut into lines for an entry, and appending reads the old document into
 * the same entry type before the whole is written again. The writer builds its text by hand to
 * keep a fixed layout, while the reader uses the JSON library, so a document with other spacing is
 * accepted too.
 */
#include "runner/logic/error_report.h"

#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "runner/logic/json_text.h"

namespace pav::runner {

using platform::trim_blanks;

std::vector<std::string> error_log_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : platform::split_lines(trim_blanks(text))) {
    std::string t(trim_blanks(l));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

TErrorEntry make_error_entry(const std::string& file, const std::string& dest_ext, const std::string& text) {
  TErrorEntry e;
  e.file = file;
  // "/data/Plan.DWG" gives ".DWG", then "DWG", then "dwg". A name without an extension leaves the
  // source empty.
  std::string ext = fs::path(file).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // The cast keeps tolower defined: bytes of non-ASCII UTF-8 text are negative where char is
  // signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  e.source = ext;
  e.output = dest_ext;
  e.log = error_log_lines(text);
  return e;
}

std::string error_report_text(const std::vector<TErrorEntry>& entries) {
  std::string t = "[\r\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TErrorEntry& e = entries[i];
    t += "{\r\n";
    t += "\"file\" : " + json_quote(e.file) + ",\r\n";
    t += "\"source\" : " + json_quote(e.source) + ",\r\n";
    t += "\"output\" : " + json_quote(e.output) + ",\r\n";
    t += "\"log\" : [";
    // The comma goes before each line but the first, so an empty log gives [].
    for (std::size_t k = 0; k < e.log.size(); ++k) t += (k ? "," : "") + json_quote(e.log[k]);
    t += "]\r\n";
    t += i + 1 < entries.size() ? "},\r\n" : "}\r\n";
  }
  t += "]\r\n";
  return t;
}

bool parse_error_report(const std::string& text, std::vector<TErrorEntry>& entries) {
  entries.clear();
  try {
    const auto doc = nlohmann::json::parse(text);
    if (!doc.is_array()) return false;
    // A missing key or a value of the wrong type throws, and the handler then drops the entries
    // already read: the caller gets the whole document or nothing.
    for (const auto& el : doc) {
      TErrorEntry e;
      e.file = el.at("file").get<std::string>();
      e.source = el.at("source").get<std::string>();
      e.output = el.at("output").get<std::string>();
      for (const auto& l : el.at("log")) e.log.push_back(l.get<std::string>());
      entries.push_back(std::move(e));
    }
    return true;
  } catch (...) {
    entries.clear();
    return false;
  }
}

bool append_error_report(const fs::path& file, const std::vector<TErrorEntry>& entries) {
  std::vector<TErrorEntry> all;
  std::error_code ec;
  platform::make_private_dir(file.parent_path());
  if (fs::exists(file, ec)) {
    std::string old;
    try {
      old = platform::read_file_bytes(file);
    } catch (...) {
      return false;
    }
    // An empty file is a report without entries; anything else foreign is kept aside.
    if (trim_blanks(old).empty()) {
      all.clear();
    } else if (!parse_error_report(old, all)) {
      fs::path aside = file;
      aside += ".old";
      // The rename comes before the write, and its failure ends the call, so foreign content is
      // not overwritten by the new report. An earlier ".old" file is replaced.
      fs::rename(file, aside, ec);
      if (ec) return false;
      all.clear();
    }
  }
  all.insert(all.end(), entries.begin(), entries.end());
  try {
    platform::write_file_atomic(file, error_report_text(all), 0600);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pav::runner
