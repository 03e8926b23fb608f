/*
 * Turns the names a file manager passes into absolute local paths. selection_paths sorts each name
 * by its scheme: file URIs go through decode_file_uri, other schemes are refused, and names
 * without one are taken as paths. Order is kept, and the first refused name ends the call, with
 * the paths before it still in the output.
 */
#include "shellmenu/selection_args.h"

#include "platform/text.h"

#include <cctype>
#include <filesystem>

namespace pav::shellmenu {

namespace {

// "scheme:" followed by "//": the scheme's length, else 0.
std::size_t uri_scheme_length(const std::string& s) {
  std::size_t i = 0;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  return s.compare(i, 3, "://") == 0 ? i : 0;
}

bool decode_file_uri(const std::string& uri, std::string& path, std::string& error) {
  std::string rest = uri.substr(7);  // after file://
  const std::size_t slash = rest.find('/');
  const std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  if (!host.empty() && host != "localhost") {
    error = "not a local file: " + uri;
    return false;
  }
  // From here on rest is empty or starts with "/", so a decoded path is absolute.
  rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  path.clear();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the string: "%41" gives "A", while a trailing "%4" gives -1 and
    // is refused.
    const int hi = i + 2 < rest.size() ? platform::hex_digit_value(rest[i + 1]) : -1;
    const int lo = i + 2 < rest.size() ? platform::hex_digit_value(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      error = "malformed file URI: " + uri;
      return false;
    }
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (path.empty()) {
    error = "malformed file URI: " + uri;
    return false;
  }
  return true;
}

}  // namespace

bool selection_paths(const std::vector<std::string>& names, const std::string& current_dir,
                     std::vector<std::string>& paths, std::string& error) {
  paths.clear();
  for (const std::string& name : names) {
    if (name.empty()) {
      error = "empty file name";
      return false;
    }
    std::string path = name;
    if (const std::size_t scheme = uri_scheme_length(name)) {
      std::string lower = name.substr(0, scheme);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "file") {
        error = "only local files can be converted: " + name;
        return false;
      }
      if (!decode_file_uri(name, path, error)) return false;
    }
    // path is not empty here, so front() is valid. With an empty current_dir the path stays
    // relative, and check_list_path refuses it later.
    if (path.front() != '/') path = (std::filesystem::path(current_dir) / path).string();
    paths.push_back(path);
  }
  return true;
}

}  // namespace pav::shellmenu
