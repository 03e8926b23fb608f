#pragma once
// The image library's reading of action lines: one image, no log, no side pages. It runs the
// engine's keyword table with each row's preview rule, so every action the table holds works
// here as soon as its routine is in the build.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

// True only while an edit runs that was started with the scale integers A = B = 1: only such
// an edit can be stopped.
extern std::atomic<bool> edit_cancellable;

// Applies one line to `image` in place. Nothing when stop_requested is set. A line that does not
// parse, names no action, has the wrong count or a bad number does nothing; the errors of the
// rows whose preview rule says so throw TActionRunError.
void apply_action_line(std::string_view line, const std::string& source_file, TPxBitmap& image);

// The lines of an action text: the piece before each line feed (a CR before it is dropped).
// Text after the last line feed is not a line.
std::vector<std::string> split_action_text(std::string_view text);

enum class TLineErrors {
  skip_line,  // a failing line is skipped, the next one follows
  fail_edit,  // a failing line ends the edit (the error is thrown on)
};

// The start of every edit: edit_cancellable := A = B = 1, stop_requested := false, the
// temporary folder of the routines := temp_dir (empty: the per-user temporary folder).
void begin_edit(int a, int b, const std::string& temp_dir);
// A / B when both are above 0, else 1.
double scale_ratio_of(int a, int b);
// scale_ratio := A / B when there is at least one line, then each line in order until a stop.
void apply_action_lines(const std::vector<std::string>& lines, int a, int b, const std::string& source_file,
                        TPxBitmap& image, TLineErrors errors);

}  // namespace pav
