#include "engine/actions/pav_edit.h"

#include <atomic>
#include <filesystem>

#include "engine/actions/action_log_names.h"
#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr const char* kCrLf = "\r\n";

// Gives back the page numbers a failed run took from the job's counter, so that the next
// attempt numbers its pages from the same start.
struct TCounterGuard {
  int& counter;
  int taken = 0;
  bool keep = false;
  ~TCounterGuard() {
    if (!keep && taken) std::atomic_ref<int>(counter).fetch_sub(taken);
  }
};

}  // namespace

void prepare_work_page_params(TPxBitmap& image, TPxIOParams& params) {
  params.SetEXIF_Orientation(1);
  params.TIFF_Compression =
      image.GetWidth() >= 20000 || image.GetHeight() >= 20000 ? ioTIFF_LZW : ioTIFF_UNCOMPRESSED;
  if (image.GetPixelFormat() == px24RGB || image.GetHasAlphaChannel()) {
    params.BitsPerSample = 8;
    params.SamplesPerPixel = image.GetHasAlphaChannel() ? 4 : 3;
  }
}

std::vector<std::string> TPavEdit::action_lines() const {
  const TMainSettings& s = *pSettings;
  std::vector<std::string> lines;
  if (s.show_transp)
    lines.push_back("Transparency(" + std::to_string(s.transp_red) + ";" + std::to_string(s.transp_green) + ";" +
                    std::to_string(s.transp_blue) + ")");
  if (act_file.empty()) return lines;
  for (const std::string& line : platform::read_text_file(act_file, platform::TextEncoding::Ansi).lines) {
    const std::string_view t = trim_blanks(line);
    // Blank lines and "#" lines are notes; a "//" line is switched off. "//" inside a line (a
    // web address in a text watermark) is text.
    if (t.empty() || t.starts_with('#') || t.starts_with("//")) continue;
    lines.push_back(line);
  }
  return lines;
}

TResult TPavEdit::Edit(std::string& log, const std::string& done, const std::string& fail, const std::string&,
                       const std::string& page_text, bool&) {
  TMainSettings& s = *pSettings;
  TMainSettings& js = job_settings ? *job_settings : s;
  TResult result;
  edited = false;
  std::string log1;

  std::vector<std::string> lines = action_lines();
  if (lines.empty() || !pages) {
    log += log1;
    return {};
  }
  TPavPageList& in = *pages;
  int count = in.size();
  if (s.pages_limit > 0 && s.pages_limit < count) count = s.pages_limit;
  if (count <= 0) {
    log += log1;
    return result;
  }

  // Colour management of the pictures the actions load, chosen once before the first page.
  TPxCMSScope cms(s.icc_option == 1);
  TCounterGuard counter{js.page_counter};
  int running = (s.multipage_option == 2 || s.to_one_was_changed) ? std::atomic_ref<int>(js.page_counter).load() : 0;

  // The edited pages: in memory within the source list's budget, beyond it in the new list's
  // own TIFF. The source's pages stay as they are until the run has finished, so a retried run
  // starts from them again.
  TPavPageList out(in.budget());
  auto hand_on = [&out](TPavPage page) {
    if (!out.add(std::move(page))) throw std::runtime_error(out.error());
  };

  TActionContext ctx;
  ctx.settings = &s;
  ctx.routines = routines;
  ctx.file_name = file_name;
  ctx.original_filename = original_filename;
  ctx.app_path = app_path;
  for (int pg = 1; pg <= count; ++pg) {
    ++running;
    std::atomic_ref<int>(js.page_counter).fetch_add(1);
    ++counter.taken;
    const bool with_actions = s.multipage_actions != 1 || TMainSettings::in_list(pg, s.actions_pages);
    // A page loaded for this run is taken as it is (its file still holds it for a retried run);
    // one the list held before is copied, so that a retried run finds it unchanged.
    const bool was_held = in.in_memory(pg - 1);
    TPavPage& source = in.at(pg - 1);
    TPavPage page;
    if (!was_held && in.reloadable(pg - 1)) {
      page = in.take(pg - 1);
    } else {
      page = make_edit_page(*source.bitmap, source.params.get());
      page.full_width = source.full_width, page.full_height = source.full_height;
      if (!was_held) in.release(pg - 1);
    }
    TPxBitmap& bmp = *page.bitmap;
    TPxIOParams& p = *page.params;
    if (pg == 1 && !act_file.empty() && !s.show_transp && bmp.GetHasAlphaChannel())
      lines.insert(lines.begin(), "Transparency(255;255;255)");
    if (bmp.GetWidth() <= 0 || bmp.GetHeight() <= 0) {
      result = TResult::fail("", TOutcome::NothingRead);
      continue;
    }
    if (count > 1) log1 += "     " + page_text + " " + std::to_string(pg) + ":" + kCrLf;
    ctx.image = &bmp;
    ctx.params = &p;
    ctx.page_number = running;
    ctx.page_in_file = pg;
    ctx.split_done = ctx.separation_done = false;
    ctx.watermarked_pages.clear();
    if (with_actions) {
      // A page decoded smaller for the first line is sized by its full size there; when that
      // line fails, the run ends and the caller's next run decodes the page in full.
      const bool reduced = page.full_width > 0 && page.full_height > 0;
      ctx.full_width = page.full_width, ctx.full_height = page.full_height;
      page.full_width = page.full_height = 0;
      for (const std::string& line : lines) {
        // Side pages of an earlier line are dropped at once: only the last line's survive.
        ctx.split_pages.clear();
        ctx.separate_pages.clear();
        const bool ok = run_action_line(line, ctx);
        const std::string name = get_command_name(line);
        if (lower_ascii(name) != "transparency")
          log1 += "     " + action_log_name(name) + "..." + (ok ? done : fail) +
                  (ok || ctx.note.empty() ? std::string() : " " + ctx.note) + kCrLf;
        if (!ok) result = TResult::fail("");
        if (reduced && ctx.full_width > 0 && !ok)
          throw TActionRunError(std::string(trim_blanks(line)) + ": failed on the page decoded at a reduced scale");
        ctx.full_width = ctx.full_height = 0;
      }
    }
    if (ctx.watermarked_pages.empty() && ctx.split_pages.empty() && ctx.separate_pages.empty()) {
      prepare_work_page_params(bmp, p);
      hand_on(std::move(page));
    } else {
      for (auto* side : {&ctx.watermarked_pages, &ctx.split_pages, &ctx.separate_pages}) {
        for (TEditPage& e : *side) hand_on(std::move(e));
        side->clear();
      }
    }
  }
  counter.keep = true;
  if (!out.empty()) {
    in.swap(out);
    edited = true;
  }
  log += log1;
  return result;
}

}  // namespace pav
