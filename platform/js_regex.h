#pragma once
// Regular expressions written as in web scripting, "/pattern/flags", over PCRE2 with
// UTF-16 code units (positions are counted in UTF-16 code units, as scripts count them).
// Flags: "g" replace every match, "i" case-insensitive, "m" "^"/"$" at line breaks,
// "s" "." matches line breaks; other letters are ignored.
#include <memory>
#include <string>
#include <string_view>

namespace pav::platform {

class TJSRegexMatcher {
 public:
  // Parses and compiles; never throws. An invalid pattern gives is_valid() false and
  // error_message() the compiler's message, for the caller to log.
  explicit TJSRegexMatcher(std::string_view expression);
  ~TJSRegexMatcher();
  TJSRegexMatcher(TJSRegexMatcher&&) noexcept;
  TJSRegexMatcher& operator=(TJSRegexMatcher&&) noexcept;
  TJSRegexMatcher(const TJSRegexMatcher&) = delete;
  TJSRegexMatcher& operator=(const TJSRegexMatcher&) = delete;

  // True when the expression matches anywhere; false when invalid or on a matching error.
  bool IsMatch(std::string_view input) const;
  // 0-based position in UTF-16 code units of the first match; -1 for none, invalid or error.
  long long Search(std::string_view input) const;
  // The input with the first match (every match with "g") replaced by the expanded
  // replacement ($$ $& $n $nn $0 $<name> $` $' $+ $_, and "\" in place of "$" before
  // digits, & ` ' +; "\\" and "\$" are literal). The input unchanged when invalid or on error.
  std::string Replace(std::string_view input, std::string_view replacement) const;

  bool is_valid() const { return valid_; }
  const std::string& error_message() const { return error_; }
  const std::string& pattern() const { return pattern_; }
  const std::string& flags() const { return flags_; }
  bool global() const { return global_; }

 private:
  struct Code;
  std::string pattern_;
  std::string flags_;
  bool global_ = false;
  bool valid_ = false;
  std::string error_;
  std::unique_ptr<Code> code_;
};

// One-shot forms: each builds a matcher and runs the operation.
bool JSRegexIsMatch(std::string_view input, std::string_view expression);
long long JSRegexSearch(std::string_view input, std::string_view expression);
std::string JSRegexReplace(std::string_view input, std::string_view expression, std::string_view replacement);

}  // namespace pav::platform
