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

// Writes the work file page by page: the first page makes the file, later ones are appended.
class TWorkFile {
 public:
  explicit TWorkFile(std::string path) : path_(std::move(path)) {}
  void add(TPxBitmap& image, TPxIOParams& params) {
    TImageIO io(&image);
    io.AssignParams(params);
    if (pages_ == 0) {
      io.Params().SetImageIndex(0);
      io.SaveToFile(path_);
    } else {
      io.Params().SetImageIndex(pages_);
      io.InsertToFileTIFF(path_);
    }
    ++pages_;
  }
  int pages() const { return pages_; }

 private:
  std::string path_;
  int pages_ = 0;
};

// Removes the work file unless the run finished.
struct TWorkFileGuard {
  const std::string& path;
  bool keep = false;
  ~TWorkFileGuard() {
    if (!keep) remove_quiet(path);
  }
};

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

void load_page(TImageIO& io, const std::string& file, int index) {
  io.Params().SetImageIndex(index);
  io.LoadFromFileAuto(file);
}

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

int TPavEdit::Edit(std::string& log, const std::string& done, const std::string& fail, const std::string&,
                   const std::string& page_text, bool&) {
  TMainSettings& s = *pSettings;
  TMainSettings& js = job_settings ? *job_settings : s;
  int result = kEditDone;
  std::string log1;
  remove_quiet(o_file);

  std::vector<std::string> lines = action_lines();
  if (lines.empty()) {
    log += log1;
    return kEditDone;
  }

  // Colour management of this worker's loads, chosen once before the first page.
  TPxCMSScope cms(s.icc_option == 1);
  TCounterGuard counter{js.page_counter};
  TWorkFileGuard guard{o_file};
  int running = (s.multipage_option == 2 || s.to_one_was_changed) ? std::atomic_ref<int>(js.page_counter).load() : 0;

  TPxBitmap bmp;
  TImageIO io(&bmp);
  TPxIOParams& p = io.Params();
  p.BMP_HandleTransparency = true;
  p.JPEG_EnableAdjustOrientation = true;
  p.TIFF_EnableAdjustOrientation = true;
  io.SetNativePixelFormat(true);
  load_page(io, s_file, 0);

  if (!act_file.empty() && !s.show_transp && bmp.GetHasAlphaChannel())
    lines.insert(lines.begin(), "Transparency(255;255;255)");

  int count = 1;
  const std::string ext = own_extension(s_file);
  if (ext == ".gif") count = p.GIF_ImageCount();
  else if (ext == ".tif" || ext == ".tiff") count = p.TIFF_ImageCount();
  if (s.pages_limit > 0 && s.pages_limit < count) count = s.pages_limit;
  if (count <= 0) {
    log += log1;
    return result;
  }

  TWorkFile work(o_file);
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
    if (pg > 1) load_page(io, s_file, pg - 1);
    if (bmp.GetWidth() <= 0 || bmp.GetHeight() <= 0) {
      result = kEditPageEmpty;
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
      for (const std::string& line : lines) {
        // Side pages of an earlier line are dropped at once: only the last line's survive.
        ctx.split_pages.clear();
        ctx.separate_pages.clear();
        const bool ok = run_action_line(line, ctx);
        const std::string name = get_command_name(line);
        if (lower_ascii(name) != "transparency")
          log1 += "     " + action_log_name(name) + "..." + (ok ? done : fail) +
                  (ok || ctx.note.empty() ? std::string() : " " + ctx.note) + kCrLf;
        if (!ok) result = kEditLineFailed;
      }
    }
    if (ctx.watermarked_pages.empty() && ctx.split_pages.empty() && ctx.separate_pages.empty()) {
      prepare_work_page_params(bmp, p);
      work.add(bmp, p);
    } else {
      for (auto* side : {&ctx.watermarked_pages, &ctx.split_pages, &ctx.separate_pages}) {
        for (TEditPage& e : *side) work.add(*e.image, *e.params);
        side->clear();
      }
    }
  }
  guard.keep = work.pages() > 0;
  counter.keep = true;
  log += log1;
  return result;
}

}  // namespace pav
