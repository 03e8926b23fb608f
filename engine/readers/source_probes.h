#pragma once
// Small content probes the reader chain asks before it picks a reader.
#include <string>

namespace pav {

// The first line, lower-cased, holds "ps-adobe".
bool is_postscript_file(const std::string& path);
// The file starts with the bytes 01 00 73 6D 73 3A.
bool is_sms_001_file(const std::string& path);
// A path outside tools may not take as it stands: empty, or holding any character other than
// A-Z, a-z, 0-9, "-", ".", ":", "/" and "_" (a blank is unsafe). Never true for a ".dgn" file.
bool has_unsafe_path_chars(const std::string& path);

}  // namespace pav
