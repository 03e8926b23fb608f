/*
 * Builds an output name from a mask by one left-to-right scan. ParseFileMask copies literal text,
 * turns a "#" run into the padded counter and hands each "<...>" token, lower-cased, to
 * expand_token, which picks the value from the MaskInput or from the helpers for dates, parent
 * folders and page numbers. Expanded text goes straight to the result and is not scanned again, so
 * a "#" or "<" inside a source name stays literal. A token that is unknown or has unusable
 * arguments adds nothing instead of stopping the job.
 */
#include "engine/core/masks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <vector>

#include "settings/action_line.h"
#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"
#include "platform/ini.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// Arguments of a token as an action argument list: "a;b" -> {"a","b"}, "" -> {}.
std::vector<std::string> token_args(std::string_view a) {
  // Wraps the text as the argument list of a dummy command "aa", so that the action-line parser
  // does the splitting and masks follow the same argument rules as actions.
  Script_com rec;
  parse_command("aa(" + std::string(a) + ")", rec);
  std::vector<std::string> out;
  for (int i = 0; i < rec.com_count; ++i) out.emplace_back(trim_blanks(rec.com_args[static_cast<std::size_t>(i)]));
  return out;
}

std::optional<long long> to_int(const std::string& s) {
  auto v = platform::parse_int64(s);
  if (!v) return std::nullopt;
  return *v;
}

// Pads but never cuts: 7 with 3 digits gives "007", 1234 with 2 digits stays "1234".
std::string zero_padded(long long v, std::size_t digits) {
  std::string s = std::to_string(v);
  if (s.size() < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

// "<page:A>": the text of A before its first "#" run, the page number padded to the run's
// length, then the text up to the next "#".
std::string page_token(std::string_view a, int page_index) {
  std::size_t p = a.find('#');
  if (p == std::string_view::npos) return std::string(a);
  std::size_t q = p;
  while (q < a.size() && a[q] == '#') ++q;
  // Text from a second "#" run on is dropped: "_p##_x#y" on page index 4 gives "_p05_x".
  std::size_t next = a.find('#', q);
  std::string out(a.substr(0, p));
  out += zero_padded(static_cast<long long>(page_index) + 1, q - p);
  out += a.substr(q, next == std::string_view::npos ? std::string_view::npos : next - q);
  return out;
}

// Expects a whole token in lower case, brackets included. The order of the tests matters only for
// tokens matched by find, as the others need the exact text.
std::string expand_token(const std::string& t, const MaskInput& in, bool save_separately, std::time_t now) {
  const std::string& n = in.filename;
  const long long len = static_cast<long long>(n.size());
  // Gives the text after the head without the closing ">", or nullopt when the token is of another
  // kind.
  auto arg_of = [&](std::string_view head) -> std::optional<std::string> {
    std::size_t p = t.find(head);
    if (p == std::string::npos) return std::nullopt;
    std::string a = t.substr(p + head.size());
    if (!a.empty() && a.back() == '>') a.pop_back();
    return a;
  };
  // Nullopt means a wrong number of arguments and the caller then returns empty text; a single
  // argument that is not a number becomes the fallback instead.
  auto one_arg = [&](std::string_view head, long long fallback) -> std::optional<long long> {
    auto a = arg_of(head);
    if (!a) return std::nullopt;
    auto args = token_args(*a);
    if (args.size() != 1) return std::nullopt;
    return to_int(args[0]).value_or(fallback);
  };

  if (t == "<filename>") return n;
  if (t == "<ext>") return in.ext.empty() ? std::string() : in.ext.substr(in.ext[0] == '.' ? 1 : 0);
  if (t == "<orientation>") return in.nx < in.ny ? "portrait" : "landscape";
  // Tag values come from the contents of the source, so a "/" in one would otherwise split the
  // name into folders: "a/b" becomes "a_b".
  if (t == "<exif_copyright>") return clean_name_value(read_tag_value(in.exif, "copyright"));
  if (t == "<exif_make>") return clean_name_value(read_tag_value(in.exif, "make"));
  if (t == "<exif_model>") return clean_name_value(read_tag_value(in.exif, "camera model name"));
  if (t == "<exif_date_time>") return clean_name_value(read_tag_value(in.exif, "create date"));
  if (t == "<xmp_subject>") return clean_name_value(read_tag_value(in.xmp, "subject"));
  if (t == "<xmp_description>") return clean_name_value(read_tag_value(in.xmp, "description"));
  if (t.find("<subfolder:") != std::string::npos) {
    auto lv = one_arg("<subfolder:", 1);
    if (!lv) return {};
    return parent_folder_name(in.full_name, *lv == 0 ? 1 : static_cast<int>(*lv));
  }
  if (auto a = arg_of("<subname:")) {
    auto args = token_args(*a);
    if (args.size() != 2) return {};
    long long s = to_int(args[0]).value_or(1);
    // Start counts from 1, and a count that is not a number means up to the end. For "photo",
    // "<subname:2;3>" gives s = 2, c = 3 and so "hot". A count of zero or less gives the whole
    // name.
    long long c = to_int(args[1]).value_or(len - s + 1);
    if (c <= 0) return n;
    if (s < 1) s = 1;
    // A start past the end must leave here, because substr throws when its position is beyond the
    // size; a count that is too large is simply cut by substr.
    if (s > len) return {};
    return n.substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(c));
  }
  if (t.find("<first:") != std::string::npos) {
    auto k = one_arg("<first:", len);
    if (!k) return {};
    return *k > 0 ? n.substr(0, static_cast<std::size_t>(std::min(*k, len))) : n;
  }
  if (t.find("<last:") != std::string::npos) {
    auto k = one_arg("<last:", len);
    if (!k) return {};
    if (*k <= 0) return n;
    // The test against len keeps len - k from going negative before the cast to size_t: the last 9
    // of "photo" is the whole name.
    return *k >= len ? n : n.substr(static_cast<std::size_t>(len - *k));
  }
  if (t.find("<skipfirst:") != std::string::npos) {
    auto k = one_arg("<skipfirst:", len);
    if (!k) return {};
    // Skipping the whole name or more gives empty text, while zero or a negative number skips
    // nothing; "<skiplast:>" below follows the same rule.
    if (len - *k < 1) return {};
    return *k > 0 ? n.substr(static_cast<std::size_t>(*k)) : n;
  }
  if (t.find("<skiplast:") != std::string::npos) {
    auto k = one_arg("<skiplast:", len);
    if (!k) return {};
    if (len - *k < 1) return {};
    return *k > 0 ? n.substr(0, static_cast<std::size_t>(len - *k)) : n;
  }
  for (const char* head : {"<time:", "<date:"})
    if (auto a = arg_of(head)) {
      // The clock is read once so that seconds and milliseconds belong to the same instant. A time
      // given by the caller has no fraction and shows 0 ms.
      auto tp = std::chrono::system_clock::now();
      std::time_t when = now ? now : std::chrono::system_clock::to_time_t(tp);
      int ms = now ? 0
                   : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000);
      return format_date_time(*a, when, ms);
    }
  for (const char* head : {"<o_time:", "<o_date:"})
    if (auto a = arg_of(head)) {
      struct stat st {};
      // A source that cannot be examined, or whose modification time is 0, gives no date text.
      if (::stat(in.full_name.c_str(), &st) != 0 || st.st_mtime == 0) return {};
      return format_date_time(*a, st.st_mtime, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
    }
  if (t.find("<tif_tag:") != std::string::npos) return {};
  if (auto a = arg_of("<page:")) {
    // Page numbers appear only when pages go to separate files or a thumbnail is named; otherwise
    // the whole token vanishes, its literal text included.
    if (!(save_separately || in.for_thumb)) return {};
    return page_token(*a, in.page_index);
  }
  return {};
}

}  // namespace

std::string clean_name_value(std::string_view value) {
  std::string r(value);
  for (char& c : r)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
  return r;
}

std::string parent_folder_name(std::string_view full_path, int level) {
  std::string cur(full_path);
  int reps = level == 0 ? 1 : level;
  for (int i = 0; i < reps; ++i) {
    std::size_t p = cur.find_last_of('/');
    if (p == std::string::npos) {
      cur.clear();
      break;
    }
    // The added ".ext" gives each folder the shape of a file name, so the next round and the final
    // cut of four characters work alike. "/a/b/photo.jpg" at level 1 becomes "/a/b.ext", then "b";
    // at level 3 only ".ext" is left, which gives empty text.
    cur = cur.substr(0, p) + ".ext";
  }
  std::size_t p = cur.find_last_of('/');
  std::string last = p == std::string::npos ? cur : cur.substr(p + 1);
  if (last.size() > 4) return last.substr(0, last.size() - 4);
  return {};
}

std::string format_date_time(std::string_view pic, std::time_t t, int millis) {
  std::tm tm{};
  localtime_r(&t, &tm);
  static const char* const kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  static const char* const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kDaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::string p = lower_ascii(pic);
  std::string out;
  // Set by an hour and still set across separators, so "hh-mm" at 14:05 gives "14-05". The first
  // "m" run clears it, and a later one is a month again.
  bool after_hour = false;
  std::size_t i = 0;
  auto run = [&](char c) {
    std::size_t k = i;
    while (k < p.size() && p[k] == c) ++k;
    return k - i;
  };
  while (i < p.size()) {
    char c = p[i];
    // At least 1, since the run starts at the current character, so the loop always advances.
    std::size_t n = run(c);
    switch (c) {
      case 'y':
        out += n <= 2 ? zero_padded((tm.tm_year + 1900) % 100, 2) : zero_padded(tm.tm_year + 1900, 4);
        break;
      case 'm':
        if (after_hour && n <= 2) {
          out += n == 2 ? zero_padded(tm.tm_min, 2) : std::to_string(tm.tm_min);
        } else if (n >= 4) {
          out += kMonthsLong[tm.tm_mon];
        } else if (n == 3) {
          out += kMonthsShort[tm.tm_mon];
        } else {
          out += n == 2 ? zero_padded(tm.tm_mon + 1, 2) : std::to_string(tm.tm_mon + 1);
        }
        after_hour = false;
        break;
      case 'd':
        if (n >= 4) out += kDaysLong[tm.tm_wday];
        else if (n == 3) out += kDaysShort[tm.tm_wday];
        else out += n == 2 ? zero_padded(tm.tm_mday, 2) : std::to_string(tm.tm_mday);
        after_hour = false;
        break;
      case 'h':
        out += n >= 2 ? zero_padded(tm.tm_hour, 2) : std::to_string(tm.tm_hour);
        after_hour = true;
        break;
      case 'n':
        out += n >= 2 ? zero_padded(tm.tm_min, 2) : std::to_string(tm.tm_min);
        after_hour = false;
        break;
      case 's':
        out += n >= 2 ? zero_padded(tm.tm_sec, 2) : std::to_string(tm.tm_sec);
        after_hour = false;
        break;
      case 'z':
        out += n >= 3 ? zero_padded(millis, 3) : std::to_string(millis);
        after_hour = false;
        break;
      default:
        out.append(n, c);
        break;
    }
    i += n;
  }
  return out;
}

std::string ParseFileMask(const MaskInput& in, bool save_separately, std::time_t now) {
  std::string m = in.mask_prefix + in.mask + in.mask_suffix;
  // Tested before the mask is looked at, so even a mask without "<filename>" gives "null" for an
  // empty name.
  if (in.filename.empty()) return "null";
  if (m.empty()) m = "<filename>";
  std::string r;
  std::size_t pos = 0;
  while (pos < m.size()) {
    // Whichever comes first wins, so a "#" inside a token such as "<page:_##>" is left to that
    // token and not taken as the counter.
    std::size_t p = m.find_first_of("#<", pos);
    if (p == std::string::npos) {
      r += m.substr(pos);
      break;
    }
    r += m.substr(pos, p - pos);
    if (m[p] == '<') {
      std::size_t close = m.find('>', p);
      if (close == std::string::npos) {
        // An unclosed token is kept as text so the name stays recognisable.
        r += m.substr(p);
        break;
      }
      r += expand_token(lower_ascii(m.substr(p, close - p + 1)), in, save_separately, now);
      pos = close + 1;
    } else {
      std::size_t q = p;
      while (q < m.size() && m[q] == '#') ++q;
      // With index 7, "<filename>_###" for "photo" ends as "photo_007".
      r += zero_padded(in.index, q - p);
      pos = q;
    }
  }
  return r;
}

std::string ParseFileMask(const MaskInput& in, const TMainSettings& settings) {
  return ParseFileMask(in, settings.save_separately);
}

}  // namespace pav
