/*
 * Compiles an expression into a PCRE2 program and runs it over input converted from UTF-8 to
 * UTF-16, so offsets count 16-bit units. The constructor splits pattern from flags and compiles;
 * code_ stays null unless that succeeds, which is why Search and Replace test valid_ first. Each
 * call makes its own Matching, whose offsets are overwritten by the next match, so Replace hands
 * them to the ReplacementExpander before it matches again.
 */
#include "platform/js_regex.h"

// Must stand before the include: it makes the unsuffixed names, such as pcre2_code, mean the
// 16-bit variants.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "platform/text.h"

namespace pav::platform {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct ContextDeleter {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The pointer lives only as long as s. The text is zero-terminated, which the lookup of a group by
// name relies on.
PCRE2_SPTR16 sptr(const std::u16string& s) { return reinterpret_cast<PCRE2_SPTR16>(s.c_str()); }

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

struct TJSRegexMatcher::Code {
  std::unique_ptr<pcre2_code, CodeDeleter> re;
  uint32_t capture_count = 0;
};

namespace {

// One scan over a subject: the match data and the subject in UTF-16.
struct Matching {
  const pcre2_code* re;
  // Held by reference, so the caller's string must outlive the scan.
  const std::u16string& subject;
  MatchData md;

  Matching(const pcre2_code* r, const std::u16string& s)
      : re(r), subject(s), md(pcre2_match_data_create_from_pattern(r, nullptr)) {}

  // >0 matched, PCRE2_ERROR_NOMATCH, or another negative error code.
  int match(size_t start, uint32_t options) {
    if (!md) return PCRE2_ERROR_NOMEMORY;
    const int rc = pcre2_match(re, sptr(subject), subject.size(), start, options, md.get(), nullptr);
    // Zero would mean too few offset pairs for the groups. It becomes an error, so a positive
    // result is always one more than the highest group that was set.
    if (rc <= 0) return rc == 0 ? PCRE2_ERROR_NOMEMORY : rc;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    if (ov[0] > ov[1]) return PCRE2_ERROR_BADOFFSET;  // \K in a look-ahead: refuse, do not guess
    return rc;
  }
  const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(md.get()); }
};

// Position after one character at pos, so that a global scan moves past an empty match
// without splitting a surrogate pair or a CR LF (any line break counts as a newline).
size_t next_position(const std::u16string& s, size_t pos) {
  // Past the end the result exceeds the size, which is what ends the loop in Replace.
  if (pos >= s.size()) return pos + 1;
  if (s[pos] == u'\r' && pos + 1 < s.size() && s[pos + 1] == u'\n') return pos + 2;
  if (s[pos] >= 0xD800 && s[pos] <= 0xDBFF && pos + 1 < s.size() && s[pos + 1] >= 0xDC00 && s[pos + 1] <= 0xDFFF)
    return pos + 2;
  return pos + 1;
}

// Walks the replacement from left to right and appends the result for one match. It keeps
// references to subject and replacement, so both must outlive it; one object serves all the
// matches of a scan.
class ReplacementExpander {
 public:
  ReplacementExpander(const pcre2_code* re, uint32_t capture_count, const std::u16string& subject,
                      const std::u16string& replacement)
      : re_(re), captures_(capture_count), subject_(subject), repl_(replacement) {}

  void expand(const PCRE2_SIZE* ov, int rc, std::u16string& out) const {
    ov_ = ov;
    rc_ = rc;
    const size_t len = repl_.size();
    size_t i = 0;
    while (i < len) {
      const char16_t c = repl_[i];
      // A marker in last place has nothing to select and is copied as it is.
      if ((c != u'$' && c != u'\\') || i + 1 == len) {
        out += c;
        ++i;
        continue;
      }
      const char16_t n = repl_[i + 1];
      // Both characters are consumed here, so "\$1" gives the plain text "$1" and not group 1.
      if (c == u'\\' && (n == u'\\' || n == u'$')) {
        out += n;
        i += 2;
      } else if (c == u'$' && n == u'$') {
        out += u'$';
        i += 2;
      } else if (n == u'&') {
        append_group(0, out);
        i += 2;
      } else if (is_digit(n)) {
        const uint32_t d1 = n - u'0';
        // Two digits count only if such a group exists: with 3 groups "$12" is group 1 followed by
        // "2", with 12 groups it is group 12.
        if (i + 2 < len && is_digit(repl_[i + 2]) && d1 * 10 + (repl_[i + 2] - u'0') <= captures_) {
          append_group(d1 * 10 + (repl_[i + 2] - u'0'), out);
          i += 3;
        } else {
          append_group(d1, out);
          i += 2;
        }
      } else if (n == u'`') {
        // Reaches back to the start of the subject, not to the end of the previous match.
        out.append(subject_, 0, ov_[0]);
        i += 2;
      } else if (n == u'\'') {
        out.append(subject_, ov_[1]);
        i += 2;
      } else if (n == u'+') {
        // The highest-numbered group, which adds nothing if it took no part in the match.
        if (captures_ > 0) append_group(captures_, out);
        i += 2;
      } else if (c == u'$' && n == u'_') {
        out += subject_;
        i += 2;
      } else if (c == u'$' && n == u'<') {
        // Without a closing ">" the whole rest of the replacement is taken as the name.
        const size_t close = repl_.find(u'>', i + 2);
        const std::u16string name =
            repl_.substr(i + 2, close == std::u16string::npos ? std::u16string::npos : close - (i + 2));
        i = close == std::u16string::npos ? len : close + 1;
        // The lookup stops at the first zero unit, so a name that holds one would be cut short and
        // could find a different group.
        const int number = name.find(u'\0') == std::u16string::npos
                               ? pcre2_substring_number_from_name(re_, sptr(name))
                               : PCRE2_ERROR_NOSUBSTRING;
        if (number >= 0) {
          append_group(static_cast<uint32_t>(number), out);
        } else {
          out += u"${";
          out += name;
          out += u"}";
        }
      } else {
        out += c;  // "$" or "\" before anything else stays as written
        ++i;
      }
    }
  }

 private:
  // Empty for a group above the count or one that did not take part in the match.
  void append_group(uint32_t n, std::u16string& out) const {
    // Groups from rc_ on were not set: when (a)|(b) matches "a", rc_ is 2 and group 2 is left out
    // here.
    if (n > captures_ || n >= static_cast<uint32_t>(rc_)) return;
    const PCRE2_SIZE b = ov_[2 * n];
    const PCRE2_SIZE e = ov_[2 * n + 1];
    // A lower group can be unset too: when (a)|(b) matches "b", rc_ is 3 and group 1 has no
    // offsets.
    if (b == PCRE2_UNSET || e < b) return;
    out.append(subject_, b, e - b);
  }

  const pcre2_code* re_;
  uint32_t captures_;
  const std::u16string& subject_;
  const std::u16string& repl_;
  // Points into the match data, so it holds only during the expand() call that set it.
  mutable const PCRE2_SIZE* ov_ = nullptr;
  mutable int rc_ = 0;
};

}  // namespace

TJSRegexMatcher::TJSRegexMatcher(std::string_view expression) {
  const std::string_view s = trim_blanks(expression);
  if (s.starts_with('/')) {
    // The closing slash: searched from the end, the first "/" not preceded by "\",
    // or the "/" right after the opening one.
    size_t close = std::string_view::npos;
    // "/a\/b/gi" closes at index 5: the pattern is "a\/b" and the flags are "gi".
    for (size_t n = s.size(); n >= 2; --n) {
      const size_t i = n - 1;
      if (s[i] == '/' && (s[i - 1] != '\\' || n == 2)) {
        close = i;
        break;
      }
    }
    if (close != std::string_view::npos) {
      pattern_ = std::string(s.substr(1, close - 1));
      flags_ = std::string(s.substr(close + 1));
    } else {
      pattern_ = std::string(s.substr(1));
    }
  } else {
    pattern_ = std::string(s);
  }

  // In UTF mode a surrogate pair matches as one character.
  uint32_t options = PCRE2_UTF;
  for (const char f : flags_) {
    if (f == 'g') global_ = true;
    if (f == 'i') options |= PCRE2_CASELESS;
    if (f == 'm') options |= PCRE2_MULTILINE;
    if (f == 's') options |= PCRE2_DOTALL;
  }

  std::unique_ptr<pcre2_compile_context, ContextDeleter> ctx(pcre2_compile_context_create(nullptr));
  if (!ctx) {
    error_ = "out of memory";
    return;
  }
  // next_position depends on this setting when it steps over CR LF as one line break.
  pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_ANY);
  const std::u16string pat = utf8_to_utf16(pattern_);
  int err = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> re(pcre2_compile(sptr(pat), pat.size(), options, &err, &offset, ctx.get()));
  if (!re) {
    PCRE2_UCHAR16 buf[256];
    const int n = pcre2_get_error_message(err, buf, sizeof buf / sizeof buf[0]);
    error_ = n > 0 ? utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n)))
                   : "invalid regular expression";
    // The offset counts UTF-16 units of the converted pattern, not bytes of the expression.
    error_ += " at offset " + std::to_string(offset);
    return;
  }
  code_ = std::make_unique<Code>();
  pcre2_pattern_info(re.get(), PCRE2_INFO_CAPTURECOUNT, &code_->capture_count);
  code_->re = std::move(re);
  valid_ = true;
}

// Defaulted here and not in the header, because deleting code_ needs the complete Code type.
TJSRegexMatcher::~TJSRegexMatcher() = default;
TJSRegexMatcher::TJSRegexMatcher(TJSRegexMatcher&&) noexcept = default;
TJSRegexMatcher& TJSRegexMatcher::operator=(TJSRegexMatcher&&) noexcept = default;

bool TJSRegexMatcher::IsMatch(std::string_view input) const { return Search(input) >= 0; }

long long TJSRegexMatcher::Search(std::string_view input) const {
  if (!valid_) return -1;
  const std::u16string subject = utf8_to_utf16(input);
  Matching m(code_->re.get(), subject);
  if (m.match(0, 0) < 0) return -1;
  return static_cast<long long>(m.ovector()[0]);
}

std::string TJSRegexMatcher::Replace(std::string_view input, std::string_view replacement) const {
  if (!valid_) return std::string(input);
  const std::u16string subject = utf8_to_utf16(input);
  const std::u16string repl = utf8_to_utf16(replacement);
  Matching m(code_->re.get(), subject);
  const ReplacementExpander expander(code_->re.get(), code_->capture_count, subject, repl);
  std::u16string out;
  size_t copied = 0;  // subject copied up to here
  size_t start = 0;
  uint32_t options = 0;
  bool replaced = false;
  while (start <= subject.size()) {
    const int rc = m.match(start, options);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (options == 0) break;
      // No non-empty match where the last empty one was: step over one character.
      start = next_position(subject, start);
      options = 0;
      continue;
    }
    // Replacements already made in out are dropped as well.
    if (rc < 0) return std::string(input);  // a matching error counts as no match at all
    const PCRE2_SIZE* ov = m.ovector();
    // A match that begins before the copied part would make the length below wrap around.
    if (ov[0] < copied) return std::string(input);
    out.append(subject, copied, ov[0] - copied);
    expander.expand(ov, rc, out);
    copied = ov[1];
    replaced = true;
    if (!global_) break;
    start = ov[1];
    // Without these options an empty match would be found again at the same place for ever.
    options = ov[0] == ov[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  // Returns the caller's own bytes instead of a round trip through UTF-16.
  if (!replaced) return std::string(input);
  out.append(subject, copied);
  return utf16_to_utf8(out);
}

// The one-shot forms compile on each call and drop the error message; for many inputs, keep one
// matcher.
bool JSRegexIsMatch(std::string_view input, std::string_view expression) {
  return TJSRegexMatcher(expression).IsMatch(input);
}

long long JSRegexSearch(std::string_view input, std::string_view expression) {
  return TJSRegexMatcher(expression).Search(input);
}

std::string JSRegexReplace(std::string_view input, std::string_view expression, std::string_view replacement) {
  return TJSRegexMatcher(expression).Replace(input, replacement);
}

}  // namespace pav::platform
