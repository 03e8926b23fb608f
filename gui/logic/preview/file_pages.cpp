/*
 * Turns one source file at a time into numbered page files, on a worker thread that sleeps until a
 * request is filed. A caller binds the file with Init and files the request with Start; the loop
 * takes it and read_pages picks a route by extension, makes pages in a staging folder and renames
 * them into place. Shared state sits behind one mutex, while the counters that consumers poll are
 * atomics. Writes from a run are checked against the current generation, so a displaced run cannot
 * alter what belongs to the next file. Init must come before Start, because Start copies the bound
 * file and settings into the request.
 */
#include "gui/logic/preview/file_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <vector>

#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/image_tools.h"
#include "gui/logic/runners.h"
#include "gui/logic/utilities.h"
#include "platform/ini.h"
#include "platform/tools.h"

namespace pav::gui {

namespace {

namespace fs = std::filesystem;

// The key brings its own semicolons, so ";tif;" is not found inside ";tiff;".
bool in_set(std::string_view set, const std::string& key) { return set.find(key) != std::string_view::npos; }

// The configured folder is joined as it is, so it has to end in a slash; the system's temporary
// folder gets one added here. Mode 0700 keeps the pages of the user's documents from other
// accounts.
std::string new_temp_folder() {
  const std::string base = gui_paths().gui_temp_folder.empty() ? with_trailing_slash(fs::temp_directory_path().string())
                                                               : gui_paths().gui_temp_folder;
  const std::string f = base + make_unique_name();
  std::error_code ec;
  fs::create_directories(f, ec);
  ::chmod(f.c_str(), 0700);
  return f;
}

// Page 7 becomes 00007.tif. The fixed width makes name order equal page order.
std::string page_file(const std::string& folder, int page) { return folder + "/" + zero_pad(page, 5) + ".tif"; }

bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// An error reads as size 0, so a page that was never written fails the minimum size test in the
// TIFF route.
std::uintmax_t size_of(const std::string& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The ".tif" files of a folder in name order.
std::vector<fs::path> tif_files(const std::string& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && platform::fold_case(it->path().extension().string()) == ".tif")
      out.push_back(it->path());
  // Directory iteration has no defined order, and place() numbers pages in the order it gets them.
  std::sort(out.begin(), out.end());
  return out;
}

// A missing tool is the reason a route made nothing; "" when it is there.
std::string missing_tool(const char* name) {
  const platform::ToolLookup t = platform::find_tool(name);
  return t.path.empty() ? t.error : std::string();
}

// The tool a route of the extension key (";pdf;") runs, for the reason of a failure.
const char* route_tool(const std::string& key) {
  // The answer only words an error message, so it has to be kept in step with the routes in
  // read_pages. The engine comes last because it is the fallback for extensions that no other line
  // claims.
  if (in_set(formats::set_list(formats::TFormatSet::GhostscriptPreviews), key)) return "gs";
  if (in_set(formats::set_list(formats::TFormatSet::MagickPreviews), key))
    return key == ";heic;" || key == ";heif;" ? "heif-convert" : "convert";
  if (key == ";jxl;") return "djxl";
  if (key == ";webp;") return "dwebp";
  if (key == ";avif;") return "avifdec";
  if (key == ";sff;") return "sfftobmp";
  return "pavengine8";
}

}  // namespace

// The thread starts last, once the folders and the page saver it uses are set. The default saver
// wants both a success result and a file on disk before it reports a page.
TFilePages::TFilePages(SavePage save_page) : save_page_(std::move(save_page)) {
  if (!save_page_)
    save_page_ = [](const std::string& source, int index, const std::string& target) {
      return image_library().save_page(source, index, target) && exists(target);
    };
  folder = new_temp_folder();
  folder_ed = new_temp_folder();
  temp_cfg = folder_ed + "/temp.cfg";
  thread_ = std::thread([this] { loop(); });
}

TFilePages::~TFilePages() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    pending_.reset();
    // A run still going on loses its right to publish, and the raised stop flag makes its loops
    // end early.
    ++generation_;
    pages_stop_flag = true;
  }
  wake_.notify_all();
  // The join has to come before the folders are deleted, since a run may still be writing into
  // them.
  thread_.join();
  delete_folder_tree(folder);
  delete_folder_tree(folder_ed);
}

// Does not stop a run; the new generation merely makes its later writes count for nothing. A
// request still pending from before is either replaced by Start or dropped by the loop as stale.
void TFilePages::Init(const std::string& file, const TMainSettings& settings) {
  std::lock_guard lock(mutex_);
  ++generation_;
  s_file_ = file;
  settings_ = settings;
  n_ready = 0;
  status = -1;
  cur_page = 1;
  error_.clear();
}

void TFilePages::Start() {
  {
    std::lock_guard lock(mutex_);
    // After Stop the status is 2, so a Start for the same generation goes on and queues a fresh
    // run instead of relying on the one that is ending.
    if (running_ && running_generation_ == generation_ && status != 2) return;
    if (pending_ && pending_->generation == generation_) return;
    if (running_) {
      // The run going on gives way; from here on its writes no longer count.
      ++generation_;
      pages_stop_flag = true;
    }
    pending_.emplace(Request{generation_, s_file_, settings_});
    error_.clear();
    n_ready = 0;
    status = 1;
  }
  wake_.notify_one();
}

// The generation stays as it is, so the run being stopped can still report its end through fail(),
// which turns status 2 into -1.
void TFilePages::Stop() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  status = 2;
  pages_stop_flag = true;
}

bool TFilePages::busy() const {
  std::lock_guard lock(mutex_);
  return running_ || pending_.has_value();
}

// Gives false on a timeout. The loop signals after each run, but a request filed meanwhile keeps
// the condition false and the wait goes on.
bool TFilePages::wait_idle(int timeout_ms) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !running_ && !pending_; });
}

TFilePages::Source TFilePages::source() const {
  std::lock_guard lock(mutex_);
  return source_;
}

std::string TFilePages::s_file() const {
  std::lock_guard lock(mutex_);
  return s_file_;
}

std::string TFilePages::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string TFilePages::get_page_name(int page) const {
  const std::string f = page_file(folder, page);
  return exists(f) ? f : std::string();
}

// Gives the path whether or not the file exists, unlike get_page_name.
std::string TFilePages::get_page_name_ed(int page) const { return page_file(folder_ed, page); }

// A run still going on qualifies as soon as its first page is recorded. The write time must equal
// the recorded one exactly, so a source saved again since then is rendered anew.
bool TFilePages::serves(const std::string& file) const {
  const int s = status;
  if ((s != 0 && s != 1) || n_ready <= 0) return false;
  const Source src = source();
  return src.last_file == file && src.last_write_time != 0 && get_file_date(file) == src.last_write_time &&
         has_tif_files(folder);
}

void TFilePages::ensure(const std::string& file, const TMainSettings& settings) {
  if (serves(file)) return;
  // Stop goes before Init, whose status -1 then replaces the 2 set here.
  if (status == 1) Stop();
  Init(file, settings);
  Start();
}

void TFilePages::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || pending_.has_value(); });
    if (quit_) break;
    // Taking the request and setting running_ happen under one lock, so busy() and wait_idle()
    // never see a gap between pending and running.
    Request r = std::move(*pending_);
    pending_.reset();
    running_ = true;
    running_generation_ = r.generation;
    // The run works unlocked: callers stay free to file or stop, and record() and fail() take this
    // non-recursive mutex themselves.
    lock.unlock();
    if (current(r.generation)) {
      // An exception leaving the thread function would end the whole program, so it becomes a
      // failure of this one file.
      try {
        read_pages(r);
      } catch (...) {
        fail(r, "the page could not be made");
      }
    }
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

void TFilePages::record(const Request& r) {
  const std::time_t t = get_file_date(r.file);
  {
    std::lock_guard lock(mutex_);
    if (!current(r.generation)) return;
    source_ = {r.file, t};
  }
  // Called after the lock is released, so the callback may use source() or other locking methods
  // without a deadlock.
  if (recorded) recorded(r.file, t);
}

void TFilePages::fail(const Request& r, std::string why, int n) {
  std::lock_guard lock(mutex_);
  if (!current(r.generation)) return;
  n_ready = n;
  status = -1;
  // Time 0 marks the pages as invalid, which makes serves() refuse them even if some files remain
  // in the folder.
  source_.last_write_time = 0;
  error_ = std::move(why);
}

void TFilePages::read_pages(const Request& r) {
  const unsigned gen = r.generation;
  auto set_ready = [&](int n) {
    if (current(gen)) n_ready = n;
  };
  const TMainSettings& s = r.settings;
  {
    std::lock_guard lock(mutex_);
    if (!current(gen)) return;
    n_ready = 0;
    status = 1;
    source_.last_write_time = 0;
  }
  // With the folder emptied first, finding page 1 at the end proves that this run made it.
  empty_folder(folder);
  // The flag may still be up from the Start that displaced an earlier run; left up, it would end
  // the loops below at once.
  pages_stop_flag = false;

  std::string e = platform::fold_case(fs::path(r.file).extension().string());
  const std::string key = ";" + (e.empty() ? e : e.substr(1)) + ";";
  const std::string& src = r.file;

  // Directly viewable: no page file; the consumers show the source itself.
  const bool jpeg = e == ".jpg" || e == ".jpeg";
  if ((jpeg && !s.jpg_improve) || e == ".bmp" || (e == ".png" && !is_animated_png(src))) {
    std::lock_guard lock(mutex_);
    if (!current(gen)) return;
    n_ready = 1;
    status = 0;
    return;
  }

  // Every tool writes into a staging folder; pages are renamed into `folder` one by one.
  const std::string staging = new_temp_folder();
  // The destructor removes the staging folder on each way out, early returns and exceptions
  // included.
  struct Cleanup {
    std::string f;
    ~Cleanup() { delete_folder_tree(f); }
  } cleanup{staging};
  int placed = 0;
  // Numbers a page by the count of pages already placed, so after two pages the next one becomes
  // 00003.tif, and a failed rename leaves no gap. The count is raised only after the rename, so a
  // consumer that sees n_ready at 3 can open page 3.
  auto place = [&](const fs::path& file) {
    if (!current(gen) || !exists(file.string())) return false;
    std::error_code ec;
    fs::rename(file, page_file(folder, placed + 1), ec);
    if (ec) return false;
    set_ready(++placed);
    record(r);
    return true;
  };
  auto place_all = [&] {
    for (const fs::path& f : tif_files(staging))
      if (!place(f)) break;
  };
  // A limit of zero or less means no limit.
  const int limit = s.pages_limit > 0 ? s.pages_limit : INT_MAX;
  const std::string stage_page = staging + "/page.tif";
  std::string reader_error;

  // Gives false only when the engine was stopped, and the caller must then return at once. An
  // engine that did not start still gives true: the reason is stored by fail() and picked up again
  // at the end. In the other cases the caller judges by the files it finds.
  auto engine_job = [&](const std::string& output, int multipage_option) -> bool {
    const std::string engine_temp = new_temp_folder();
    s.write_ini_copy(temp_cfg, kIniPageExtract);
    TMainSettings job(SettingsBuild::Gui);
    job.SetDefault();
    job.read_ini_settings(temp_cfg, kIniPageExtract);
    job.temp_folder = with_trailing_slash(engine_temp);
    job.s_file = src;
    job.o_file = output;
    // Option 1 is used for the single intermediate PDF, option 3 for one file per page under a
    // numbered name pattern.
    job.multipage_option = multipage_option;
    job.convert_one_to_one = multipage_option == 1;
    job.save_separately = multipage_option == 3;
    job.write_ini_settings(temp_cfg, kIniJob);
    const int rc = run_and_wait_renderer(ToolCommand("pavengine8", {"11", temp_cfg}));
    delete_folder_tree(engine_temp);
    std::error_code ec;
    fs::remove(temp_cfg, ec);
    if (rc == kRunStopped) {
      fail(r, "stopped", -1);
      return false;
    }
    if (rc == kRunNotStarted) fail(r, missing_tool("pavengine8"));
    return true;
  };

  if (in_set(formats::set_list(formats::TFormatSet::PreviewDocuments), key) && e != ".svg" && !formats::is_plotter_name(key)) {
    std::string pdf = src;
    bool own_pdf = false;
    if (!formats::holds(formats::TFormatSet::PdfAndPostScript, e)) {
      pdf = staging + "/" + make_unique_name() + ".pdf";
      own_pdf = true;
      if (!engine_job(pdf, 1)) return;
    }
    if (exists(pdf)) {
      const bool vector = s.v2r_improve && in_set(s.v2r_formats, key);
      // The page count is not known beforehand. The loop asks for page after page until no file
      // appears and place() fails; each successful place() moves stage_page away, so an old page
      // cannot pass for a new one.
      for (int j = 1; !pages_stop_flag && current(gen); ++j) {
        if (vector) {
          const std::string probe = staging + "/probe.tif";
          render_vector_page(pdf, stage_page, j, s.v2r_width, s.v2r_height, s.v2r_line_width);
          // The 10 dpi fax render only tells whether page j exists.
          render_page_ghostscript(pdf, probe, j, 1, 10, false);
          const bool page_exists = exists(probe);
          std::error_code ec;
          // A probe left behind would make the page after the last one seem to exist.
          fs::remove(probe, ec);
          if (!page_exists) fs::remove(stage_page, ec);
        } else {
          render_page_ghostscript(pdf, stage_page, j, 24, s.adobe_res > 0 ? s.adobe_res : 300, false);
        }
        // The limit is tested after placing, so a limit of 3 yields pages 1, 2 and 3 and then
        // stops.
        if (pages_stop_flag || !place(stage_page) || j >= limit) break;
      }
    }
    // Only a PDF made here is ours to delete; a user's stays wherever it lies.
    if (own_pdf) {
      std::error_code ec;
      fs::remove(pdf, ec);
    }
  } else if (e == ".tif" || e == ".tiff") {
    for (int i = 1; !pages_stop_flag && current(gen); ++i) {
      // The library counts pages from 0 and the loop from 1. A result under 100 bytes is taken as
      // no page, which also ends the loop after the last one.
      const bool made = save_page_(src, i - 1, stage_page) && size_of(stage_page) >= 100;
      if (!made) {
        // The library could not read the file at all: the converter's first picture stands in.
        if (i == 1) {
          run_and_wait_pages(ToolCommand("convert", {"tiff:" + fs::absolute(src).string() + "[0]",
                                                     "tiff:" + stage_page}));
          place(stage_page);
        }
        break;
      }
      if (pages_stop_flag || !place(stage_page) || i >= limit) break;
    }
  } else if (e == ".gif") {
    // Numbering from 1 with five digits gives 00001.tif, 00002.tif and so on, so the name order
    // used by place_all is the frame order.
    run_and_wait_pages(ToolCommand("convert", {"gif:" + fs::absolute(src).string(), "-scene", "1",
                                               "tiff:" + staging + "/%05d.tif"}));
    place_all();
  } else if ((e == ".jpg" || e == ".jpeg") && s.jpg_improve) {
    jpeg_smooth(src, stage_page, s.jpg_improve_q);
    place(stage_page);
  } else if (e == ".sff") {
    convert_sff(src, staging, -1);
    place_all();
  } else {
    if (needs_external_reader(key, s)) {
      read_with_external_tool(src, stage_page, true);
      // A missing decoder is the reason to give, whatever the engine makes of the file.
      if (!place(stage_page)) reader_error = missing_tool(route_tool(key));
    }
    if (placed == 0 && !pages_stop_flag) {
      // The engine gets a subfolder of its own, so a leftover page.tif in the staging folder is
      // not taken for one of its pages.
      const std::string out = staging + "/out";
      std::error_code ec;
      fs::create_directories(out, ec);
      if (!engine_job(out + "/#####.tif", 3)) return;
      for (const fs::path& f : tif_files(out))
        if (!place(f)) break;
    }
  }

  // The reason is sought from the most specific to the least: a missing decoder, an error stored
  // by the engine job, a missing route tool, and last a plain sentence such as "dwebp made no page
  // of the file". A stop overrides them all, even when pages were placed.
  if (!exists(page_file(folder, 1)) || pages_stop_flag) {
    std::string why = reader_error.empty() ? error() : reader_error;
    if (why.empty() && !pages_stop_flag) {
      why = missing_tool(route_tool(key));
      if (why.empty()) why = std::string(route_tool(key)) + " made no page of the file";
    }
    fail(r, pages_stop_flag ? std::string("stopped") : why, n_ready == -1 ? -1 : 0);
    return;
  }
  std::lock_guard lock(mutex_);
  if (!current(gen)) return;
  if (n_ready > 0) status = 0;
}

}  // namespace pav::gui

namespace pav::gui {

// Polls every 10 ms. A status of -1 ends the wait at once, so Start has to be called first: Init
// alone leaves that status. The steady clock keeps the bound unaffected by changes of the system
// time.
bool wait_for_first_page(const TFilePages& pages, std::chrono::milliseconds bound,
                         const std::function<bool()>& give_up) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (pages.n_ready == 0 && pages.status != -1 && std::chrono::steady_clock::now() < end) {
    if (give_up && give_up()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pages.n_ready > 0;
}

}  // namespace pav::gui
