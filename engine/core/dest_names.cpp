/*
 * Works out where the result of one source file is saved, and where its thumbnails go. The source
 * path is split into folder, name and extension, the masks turn these into names, and the settings
 * decide the folder and how much of the source's path is repeated under it. Thumbnail paths are
 * left in `s.thumb_filename_arr`, while the main path is returned. The main path is also recorded
 * in the reservations, when there are any, so later calls in the same job can see it.
 */
#include "engine/core/dest_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/core/masks.h"
#include "engine/services/text_utils.h"
#include "platform/js_regex.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// The stem shortened, at a whole UTF-8 character, so that its file name with `suffix_bytes`
// more stays within the 255 bytes a file name may have.
std::string stem_within_name_limit(const std::string& stem, std::size_t leaf_start, std::size_t suffix_bytes) {
  // For the suffix " (1).jpg", 8 bytes, the leaf may keep 247 bytes. If the cut would fall on a
  // UTF-8 continuation byte (10xxxxxx), it moves back to the start of that character. A suffix
  // that fills the limit alone leaves the stem as it is.
  constexpr std::size_t kNameMax = 255;
  const std::size_t leaf = stem.size() - leaf_start;
  if (leaf + suffix_bytes <= kNameMax || suffix_bytes >= kNameMax) return stem;
  std::size_t keep = leaf_start + (kNameMax - suffix_bytes);
  while (keep > leaf_start && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep);
}

}  // namespace

namespace fs = std::filesystem;

namespace {

// An empty string becomes "/", the root, so callers replace an empty folder with the fallback
// before or instead of calling this.
std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
bool starts_with_no_case(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && lower_ascii(s.substr(0, prefix.size())) == lower_ascii(prefix);
}
bool is_file(const std::string& p) {
  // The error_code overload makes an unreadable or malformed path count as "no file" instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Keeps a name inside its folder: ".." elements and empty names become harmless.
std::string contained_name(std::string name) {
  // A "." or ".." element or a leading slash turns all slashes into underscores: "a/../b" becomes
  // "a_.._b". A plain "sub/b" is kept, so a mask can still place files in subfolders.
  bool escapes = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = name.find('/', start);
    std::string part = name.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (part == ".." || part == ".") escapes = true;
    if (p == std::string::npos) break;
    start = p + 1;
  }
  if (!name.empty() && name[0] == '/') escapes = true;
  if (escapes) std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

}  // namespace

std::string create_dest_filename(TMainSettings& s, const std::string& _filename, int _n_pr, int _page_index,
                                 const std::string& _path, const std::string& _exif, const std::string& _xmp,
                                 const DestNameContext& ctx) {
  // 1. Source pieces.
  const std::size_t slash = _filename.find_last_of('/');
  const std::string n0 = slash == std::string::npos ? _filename : _filename.substr(slash + 1);
  const std::string d = slash == std::string::npos ? std::string() : _filename.substr(0, slash + 1);
  const std::size_t dot = n0.find_last_of('.');
  // The extension keeps its dot and is lower case: "Photo.JPG" gives ".jpg". A name whose only dot
  // comes first, such as ".profile", has none.
  const std::string x = dot == std::string::npos || dot == 0 ? std::string() : lower_ascii(n0.substr(dot));
  std::string pi;
  if (d.size() > 1) pi = d.substr(1);  // "/pics/a/" -> "pics/a/"
  while (!pi.empty() && pi[0] == '/') pi.erase(0, 1);
  const std::string fallback = with_slash(ctx.fallback_folder.empty() ? platform::pictures_dir().string()
                                                                      : ctx.fallback_folder);

  // 2. Base name.
  std::string b = n0;
  // For a URL the last part stays whole, since what follows a dot there need not be a file
  // extension.
  if (!is_url(_filename) && !x.empty()) b = n0.substr(0, dot);
  // 3. Replace rule.
  if (s.replace_file_name && !s.replace_file_name_str1.empty()) {
    b = platform::JSRegexReplace(b, s.replace_file_name_str1, s.replace_file_name_str2);
  }
  // 4. Image size, only when the main mask asks for it.
  int w = 0, h = 0;
  // The callback is given the source file to measure, so it is called just for a mask that uses
  // the size. Otherwise, or when it fails, the mask sees 0 x 0.
  if (lower_ascii(s.mask_prefix + s.mask + s.mask_suffix).find("<orientation>") != std::string::npos && is_file(_filename) &&
      ctx.image_size) {
    if (!ctx.image_size(_filename, w, h)) w = h = 0;
  }

  MaskInput in;
  in.filename = b;
  in.page_index = _page_index;
  in.ext = x;
  in.full_name = _filename;
  in.exif = _exif;
  in.xmp = _xmp;

  // 5. Thumbnails.
  for (int i = 0; i < kThumbSets; ++i) {
    MaskInput t = in;
    t.mask = s.thumb_mask_arr[i];
    t.index = static_cast<long long>(s.thumb_counter_arr[i]) + _n_pr;
    t.for_thumb = true;
    std::string name = ParseFileMask(t, s);
    if (s.change_case) {
      // The case option is applied before the extension is added, because the extension has its
      // own setting.
      if (s.case_option == 1) name = upper_ascii(name);
      if (s.case_option == 2) name = lower_ascii(name);
    }
    name += "." + (s.lower_case_ext ? lower_ascii(s.thumb_ext_arr[i]) : upper_ascii(s.thumb_ext_arr[i]));
    name = contained_name(name);
    std::string tf = trim_blanks(s.thumb_folder_arr[i]).empty() ? fallback : with_slash(s.thumb_folder_arr[i]);
    std::string path;
    if (!s.save_path_info) {
      path = tf + name;
    } else if (s.save_path_info_option == 1) {
      path = tf + pi + name;
    } else {
      // `_path` ends in the file name, and cutting that off leaves the folder: "a/b.jpg" less the
      // 5 bytes of "b.jpg" gives "a/". Signed arithmetic matters because `_path` may be shorter
      // than the name, and an unsigned difference would wrap.
      long long qn = static_cast<long long>(_path.size()) - static_cast<long long>(n0.size());
      path = tf + (qn > 0 ? _path.substr(0, static_cast<std::size_t>(qn)) : std::string()) + name;
    }
    s.thumb_filename_arr[i] = path;
  }

  // 6. Main name.
  in.mask = s.mask;
  in.mask_prefix = s.mask_prefix;
  in.mask_suffix = s.mask_suffix;
  in.index = static_cast<long long>(s.start_number) + _n_pr;
  in.nx = w;
  in.ny = h;
  std::string o = ParseFileMask(in, s);
  if (s.change_case) {
    if (s.case_option == 1) o = upper_ascii(o);
    if (s.case_option == 2) o = lower_ascii(o);
  }
  std::string e = s.dest_ext;
  // Only the text after the first ">" is the extension, so "x>png" yields "png".
  if (std::size_t gt = e.find('>'); gt != std::string::npos) e = e.substr(gt + 1);
  o += "." + (s.lower_case_ext ? lower_ascii(e) : upper_ascii(e));
  o = contained_name(o);

  std::string f;
  if (s.same_as_source) {
    // `d` ends with a slash, so the subfolder can be appended directly. It is empty when the
    // source has no folder part, and the fallback below then applies unless a subfolder is set.
    f = d;
    if (!s.subfolder.empty()) f += s.subfolder;
  } else {
    f = trim_blanks(s.dest_path);
  }
  // An empty folder must never mean the file-system root.
  f = f.empty() ? fallback : with_slash(f);

  std::string path;
  if (!s.save_path_info) {
    path = f + o;
  } else if (s.save_path_info_option == 1) {
    path = f + pi + o;
  } else {
    // The default is written back to the settings, so later calls go on using this folder as the
    // base.
    if (s.current_folder.empty()) s.current_folder = s.source_folder;
    const std::string r = with_slash(s.current_folder);
    std::string rp = pi;
    if (starts_with_no_case(_filename, r)) {
      std::size_t last = _filename.find_last_of('/');
      // Repeats the part of the folder below the base: with base "/pics/", "/pics/a/b/x.jpg" gives
      // "a/b/", and "/pics/x.jpg" gives nothing. A source outside the base keeps its full folder
      // path without the leading slash.
      rp = last >= r.size() ? _filename.substr(r.size(), last - r.size()) + "/" : std::string();
    }
    path = f + rp + o;
  }

  // 7. Name clash: the first free " (n)" name; names other workers hold count as taken. The
  // replace rule is about files that were there before the job: a name an earlier source of this
  // job got is always taken.
  if (s.replace_ask_skip == 2 || (ctx.reservations && ctx.reservations->handed_out(path))) {
    auto taken = [&](const std::string& p) { return is_file(p) || (ctx.reservations && ctx.reservations->reserved(p)); };
    if (taken(path)) {
      std::size_t ps = path.find_last_of('/');
      std::size_t pd = path.find_last_of('.');
      std::string stem = path, xe;
      // A dot counts only after the last slash, so a dotted folder name is not mistaken for an
      // extension.
      if (pd != std::string::npos && (ps == std::string::npos || pd > ps)) {
        stem = path.substr(0, pd);
        xe = lower_ascii(path.substr(pd));
      }
      const std::size_t leaf = ps == std::string::npos ? 0 : ps + 1;
      for (long long n = 1;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")" + xe;
        // Each candidate starts from the original stem, so numbers do not pile up: "a.jpg" is
        // followed by "a (1).jpg", then "a (2).jpg". Shortening is redone each time because the
        // suffix grows with n.
        std::string cand = stem_within_name_limit(stem, leaf, suffix.size()) + suffix;
        if (!taken(cand)) {
          path = cand;
          break;
        }
      }
    }
    if (ctx.reservations && s.replace_ask_skip == 2) ctx.reservations->reserve(path);
  }
  // Recorded whatever the clash setting, since the test at the start of step 7 depends on it to
  // notice a name given to an earlier source.
  if (ctx.reservations) ctx.reservations->hand_out(path);
  return path;
}

}  // namespace pav
