/*
 * Runs the text lines of an edit one after another on a single image, each through the engine's
 * action table in preview mode. An edit begins with begin_edit, which clears an earlier stop
 * request; apply_action_lines then sets the global scale ratio and applies the lines. The stop
 * flag is looked at between lines here, so a stop leaves the image as the finished lines made it.
 */
#include "imagelib/action_interpreter.h"

#include "engine/actions/action_language.h"
#include "engine/actions/action_table.h"
#include "engine/services/temp_names.h"
#include "imagecore/io/io_params.h"
#include "platform/paths.h"
#include "settings/main_settings.h"

namespace pav {

std::atomic<bool> edit_cancellable{false};

namespace {

// Routines that read job settings see the defaults.
const TMainSettings& preview_settings() {
  static const TMainSettings s = [] {
    TMainSettings d;
    d.SetDefault();
    return d;
  }();
  return s;
}

}  // namespace

void apply_action_line(std::string_view line, const std::string& source_file, TPxBitmap& image) {
  if (stop_requested) return;
  // Parameters and context are built anew for each line, so no line sees what an earlier one set
  // in them; the image carries the result on.
  TPxIOParams params;
  TActionContext ctx;
  ctx.image = &image;
  ctx.params = &params;
  ctx.settings = &preview_settings();
  ctx.file_name = ctx.original_filename = source_file;
  ctx.app_path = platform::program_dir().string() + "/";
  ctx.page_number = ctx.page_in_file = 1;
  run_action_line(line, ctx, TActionDispatch::preview);
}

std::vector<std::string> split_action_text(std::string_view text) {
  std::vector<std::string> lines;
  // Empty lines are kept: "a\r\n\nb" gives "a" and "", and the unfinished "b" is dropped.
  for (size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
    std::string_view l = text.substr(0, lf);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.emplace_back(l);
  }
  return lines;
}

void begin_edit(int a, int b, const std::string& temp_dir) {
  set_engine_temp_folder(temp_dir);
  edit_cancellable = a == b && a == 1;
  stop_requested = false;
}

double scale_ratio_of(int a, int b) { return a > 0 && b > 0 ? static_cast<double>(a) / b : 1.0; }

void apply_action_lines(const std::vector<std::string>& lines, int a, int b, const std::string& source_file,
                        TPxBitmap& image, TLineErrors errors) {
  if (lines.empty()) return;
  scale_ratio = scale_ratio_of(a, b);
  for (const std::string& line : lines) {
    if (stop_requested) break;
    if (errors == TLineErrors::fail_edit) {
      apply_action_line(line, source_file, image);
      continue;
    }
    // A line that throws halfway is not rolled back.
    try {
      apply_action_line(line, source_file, image);
    } catch (...) {
      // The line is skipped; the next one starts from the image as it is.
    }
  }
}

}  // namespace pav
