/*
 * Composes the texts that list rows show and gathers a dialog's choices into the string fields of
 * a result. All wording comes in through the word structures, so the functions only choose, count
 * and join. Titles are kept with every "&" doubled: stored_title does the doubling and shown_title
 * undoes it.
 */
#include "gui/logic/item_texts.h"

#include <cctype>

#include "gui/logic/utilities.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// The search goes on after the inserted text, so turning "&" into "&&" does not find its own
// result again and ends. `from` must not be empty.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

std::string trimmed(std::string_view s) { return std::string(platform::trim_blanks(s)); }

}  // namespace

std::string format_code_shown(std::string_view dest_ext) {
  // As the format button spells it, except that no format shows as nothing.
  const std::string code = trimmed(dest_ext);
  return code.empty() ? code : display_code(code);
}

// Parts are joined with commas: code "PDF" with two actions and a log reads as convert_to, "PDF,
// 2", editing_actions, a comma and show_log. `close` counts only together with `log`, and without
// actions the text mentions that only when say_none is set.
std::string context_description(std::string_view code, int n_act, bool log, bool close, bool say_none,
                                 const DescriptionWords& w) {
  std::string d = w.convert_to + " " + std::string(code);
  if (n_act == 1)
    d += ", 1 " + w.editing_action;
  else if (n_act > 1)
    d += ", " + std::to_string(n_act) + " " + w.editing_actions;
  else if (say_none)
    d += ", " + w.no_editing_actions;
  if (log) d += ", " + (close ? w.show_and_close_log : w.show_log);
  return d;
}

// Unlike the context text, this one states the absence of actions in every case and has no part
// about the log.
std::string watch_description(std::string_view code, int n_act, const DescriptionWords& w) {
  std::string d = w.convert_to + " " + std::string(code) + ", ";
  if (n_act == 1) return d + "1 " + w.editing_action;
  return d + (n_act > 0 ? std::to_string(n_act) + " " + w.editing_actions : w.no_editing_actions);
}

// Option 0 is the source's folder and 1 a subfolder of the given name; every other value shows the
// chosen folder.
std::string watch_output_text(int option, std::string_view subfolder, std::string_view folder, const OutputWords& w) {
  if (option == 0) return w.same_folder;
  if (option == 1) return w.subfolder + " " + trimmed(subfolder);
  return trimmed(folder);
}

// "A & B" is stored as "A && B", and a typed "&&" as four signs, so shown_title gives back what
// was typed apart from the trimmed blanks.
std::string stored_title(std::string_view typed) { return replace_all(trimmed(typed), "&", "&&"); }

std::string shown_title(std::string_view stored) { return replace_all(std::string(stored), "&&", "&"); }

std::string replace_code_in_title(std::string_view title, std::string_view old_code, std::string_view new_code) {
  std::string out(title);
  // An empty code would match at every position and the loop would keep inserting the new one.
  if (old_code.empty()) return out;
  const std::string key = platform::fold_case(old_code);
  for (size_t pos = 0; pos + key.size() <= out.size();) {
    if (platform::fold_case(std::string_view(out).substr(pos, key.size())) == key) {
      out.replace(pos, key.size(), new_code);
      // Steps over the new code, so changing "TIF" to "TIFF" in "To TIF" gives "To TIFF" once and
      // does not match inside its own result.
      pos += new_code.size();
    } else {
      ++pos;
    }
  }
  return out;
}

std::string button_file_name(std::string_view name) { return shorten_middle(name, 16); }

// "/in" and "/in/" both give "/in/WatchFolderLog.txt".
std::string default_watch_log(std::string_view folder) {
  std::string f(folder);
  if (f.empty() || f.back() != '/') f += '/';
  return f + "WatchFolderLog.txt";
}

// Switches become "1" or "0" and the masks are trimmed, while the folder and the log path go
// through as they are. The last two fields hold finished display texts.
WatchResult watch_result(const WatchChoices& c, const OutputWords& ow, const DescriptionWords& dw) {
  WatchResult r;
  r.s = c.folder;
  r.s1 = c.cfg_file;
  r.s2 = c.act_file;
  r.s3 = c.read_subfolders ? "1" : "0";
  r.s4 = trimmed(c.mask);
  r.s5 = trimmed(c.ex_mask);
  r.s6 = trimmed(c.ex_subfolders);
  r.s7 = c.log;
  r.s8 = c.write_log ? "1" : "0";
  r.s9 = watch_output_text(c.option, c.subfolder, c.output_folder, ow);
  r.s10 = watch_description(c.code, c.n_act, dw);
  return r;
}

// The fields do not line up with those of watch_result: s9 is the close switch here but the output
// text there. The description always mentions missing actions.
ContextItemResult context_item_result(const ContextChoices& c, const DescriptionWords& dw) {
  ContextItemResult r;
  r.s = stored_title(c.title);
  r.s1 = c.cfg_file;
  r.s2 = c.act_file;
  r.s3 = c.log ? "1" : "0";
  r.s9 = c.close ? "1" : "0";
  r.s10 = context_description(c.code, c.n_act, c.log, c.close, true, dw);
  return r;
}

}  // namespace pav::gui
