/*
 * Converts numbers to and from text and handles trimming, case, substrings, file extensions and
 * URL schemes. The parsers trim first and return the caller's default unless the whole text is a
 * number. String positions count from 1, with 0 for "not found". Comparisons of extensions and
 * schemes go through the lower-case helper, so case does not matter.
 */
#include "imagecore/container/text_routines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagecore/container/file_stream.h"

namespace pav {

std::string PxFloatToStrDotA(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  std::string s(buf);
  // snprintf takes the decimal separator from the C locale, which may be a comma.
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

// Strips control characters as well as spaces. The unsigned casts keep bytes above 0x7F, such as
// UTF-8 parts, from counting as negative and being cut.
std::string PxTrimA(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string PxUpperCaseA(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string PxLowerCaseA(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string PxIntToStrA(std::int64_t v) { return std::to_string(v); }

std::string PxIntToHexA(std::uint64_t v, int Digits) {
  char buf[32];
  // Digits is a minimum width: 255 with 4 gives "00FF", and longer values are not cut. The clamp
  // keeps the padding within buf.
  std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(Digits, 0, 16), static_cast<unsigned long long>(v));
  return buf;
}

std::int64_t PxStrToIntDefA(const std::string& text, std::int64_t Default) {
  const std::string s = PxTrimA(text);
  if (s.empty()) return Default;
  std::size_t i = 0;
  bool neg = false;
  // The sign is taken off before the prefix, so "-$1F" parses as -31.
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return Default;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str() + i, &end, base);
  // strtoll would itself accept a blank or a second sign, as in "--5"; the digit test refuses
  // these. Overflow and trailing characters give the default too.
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(s[i]))) return Default;
  return neg ? -v : v;
}

double PxStrToFloatDefA(const std::string& text, double Default) {
  std::string s = PxTrimA(text);
  if (s.empty()) return Default;
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return (end && *end == '\0') ? v : Default;
}

std::string PxCopyA(const std::string& s, int Start, int Count) {
  // A start below 1 is moved to 1 without shortening Count.
  if (Start < 1) Start = 1;
  if (Count <= 0 || static_cast<std::size_t>(Start) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(Start - 1), static_cast<std::size_t>(Count));
}

int PxPosA(const std::string& Sub, const std::string& s) {
  if (Sub.empty()) return 0;
  const auto p = s.find(Sub);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string PxExtractFileExtW(const std::string& FileName, bool WithDot) {
  const auto slash = FileName.find_last_of('/');
  const auto dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a directory name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return PxLowerCaseA(FileName.substr(WithDot ? dot : dot + 1));
}

bool PxIsExtensionInList(std::string Ext, const std::string& List) {
  Ext = PxLowerCaseA(Ext);
  if (Ext.empty() || Ext[0] != '.') Ext = "." + Ext;
  if (Ext.size() < 2) return false;
  // Dot and semicolon enclose the extension, so "mp" does not match "*.mpg;". The semicolon added
  // to the list lets its last entry match without one.
  return (PxLowerCaseA(List) + ";").find(Ext + ";") != std::string::npos;
}

int PxGetURLTypeW(const std::string& Name) {
  const std::string n = PxLowerCaseA(Name);
  // rfind with position 0 tests only the beginning of the name.
  if (n.rfind("http://", 0) == 0) return 1;
  if (n.rfind("https://", 0) == 0) return 2;
  if (n.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

bool PxFileExistsW(const std::string& FileName) { return PxFileExists(FileName); }

}  // namespace pav
