#include "engine/core/job.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <system_error>

#include "engine/actions/action_language.h"
#include "engine/core/second_stage.h"
#include "engine/readers/adobe_read.h"
#include "engine/services/dxf_tool_server.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/pav_convert.h"
#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/io/global_settings.h"
#include "platform/atomic_file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/temp_names.h"
#include "platform/text.h"
#include "settings/action_line.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

bool in_set(std::string_view list, const std::string& ext) { return key_in_list(";" + ext + ";", list); }

}  // namespace

TPavProcess::TPavProcess() = default;
TPavProcess::~TPavProcess() {
  if (!fresh_temp_folder.empty()) platform::delete_tree(fresh_temp_folder);
}

int TPavProcess::worker_count(int processors, int cpu_priority, int multipage_option, bool watch_job, int* sleep_ms) {
  int n = std::max(1, processors);
  int sleep = 0;
  if (cpu_priority == 1) {
    sleep = 5;
    n = 1;
  }
  if (multipage_option == 2 || multipage_option == 4) n = 1;
  if (watch_job && cpu_priority == 2 && n >= 2) n = static_cast<int>(std::lround(4.0 * n / 5.0));
  if (sleep_ms) *sleep_ms = sleep;
  return n;
}

int TPavProcess::jpeg_repair_quality(const std::vector<std::string>& lines) {
  int best = 0;
  for (const auto& line : lines) {
    if (lower_ascii(parse_action_name(line)) != "jpeg_repair") continue;
    Script_com rec;
    parse_action_args(line, rec);
    if (rec.com_count < 1) continue;
    try {
      best = std::max(best, std::clamp(action_int(rec, 0), 1, 100));
    } catch (const TActionArgError&) {
    }
  }
  return best;
}

std::string TPavProcess::normalise_destination(TMainSettings& s) {
  std::string e = lower_ascii(s.dest_ext);
  s.dest_ext = e;
  s.orig_dest_ext = e;
  s.dest_png_psd_webp = false;
  std::string unavailable;
  // A destination its second-stage writer makes goes through TIFF (or PDF) only when that writer
  // is here; otherwise the raster road fails every file with the reason.
  auto redirect = [&](const char* to) {
    const std::string why = second_stage_unavailable(second_stage_key(s, "." + e), e);
    if (!why.empty()) {
      if (unavailable.empty()) unavailable = why;
      return false;
    }
    s.dest_png_psd_webp = true;
    s.orig_dest_ext = e;
    s.dest_ext = to;
    e = to;
    return true;
  };
  if (const std::string as(formats::written_as(e, s.x3d_html)); as != e) {
    s.orig_dest_ext = e;
    if (as == "plt") s.plt_hpgl2 = true;
    s.dest_ext = e = as;
  }
  if (e == "html") s.x3d_html = true;
  if (e == "pcl") redirect("tif");
  if (e == "ico" && s.multipage_option == 2) redirect("tif");
  if (e == "apng") s.png_animated = true;
  if (in_set(";png;apng;", e) && (s.png_animated || s.png_optimized)) redirect("tif");
  if (e == "swf" && s.multipage_option != 3) redirect("pdf");
  if (s.multipage_option == 4 && e == "pdf" && redirect("tif")) s.temp_multi_file = make_temp_name() + ".tif";
  if (s.jpg_save_jpeg && e == "jpg") s.dest_ext = "jpeg";
  if (s.tif_save_tiff && e == "tif") s.dest_ext = "tiff";
  if (!s.copy_if_same && s.multipage_option == 2 && s.merge_to_one > 0 && in_set(formats::set_list(formats::TFormatSet::CommonPictures), e) &&
      redirect("tif"))
    s.temp_multi_file = make_temp_name() + ".tif";
  const bool to_one = (!s.copy_if_same && s.multipage_option == 2) || s.multipage_option == 4;
  s.one_dwf = false;
  if (to_one && e == "dwf") {
    s.one_dwf = true;
    s.orig_dest_ext = e;
    s.dest_ext = e = "pdf";
  }
  s.one_pdf = false;
  if (to_one) {
    if (e == "pdf") {
      s.one_pdf = true;
      s.one_pdf_temp = make_temp_name() + "/";
      s.multipage_option = 1;
      s.to_one_was_changed = true;
    }
    s.temp_multi_file = make_temp_name() + "." + s.dest_ext;
  }
  if (!s.copy_if_same) {
    const bool merge = s.multipage_option == 2 && s.merge_to_one > 0;
    // Every picture of the job as an image of one icon.
    const bool one_icon = s.multipage_option == 2 && s.orig_dest_ext == "ico";
    auto to_separate = [&] {
      s.multipage_option = 3;
      s.changed_multipage_option = true;
      s.prev_suffix = s.mask_suffix;
    };
    if ((s.multipage_option == 1 || s.multipage_option == 2) &&
        !in_set(formats::set_list(formats::TFormatSet::PagedOutputs), s.orig_dest_ext) && !merge && !one_icon)
      to_separate();
    if ((s.multipage_option == 1 || s.multipage_option == 2) && in_set(";png;apng;", s.orig_dest_ext) &&
        !s.png_animated && !merge)
      to_separate();
    if (s.multipage_option == 3 && (s.mask_prefix + s.mask + s.mask_suffix).find('#') == std::string::npos) {
      s.prev_suffix = s.mask_suffix;
      if (s.orig_dest_ext != "swf") s.mask_suffix += "<PAGE:_page_##>";
      s.changed_multipage_option = true;
    }
  }
  s.convert_one_to_one = s.multipage_option == 1;
  s.save_all_to_one = s.multipage_option == 2;
  s.save_separately = s.multipage_option == 3;
  s.save_group_to_one = s.multipage_option == 4;
  return unavailable;
}

bool TPavProcess::temp_ready() {
  const std::string name = make_temp_name() + ".txt";
  temp_folder = fs::path(name).parent_path().string() + "/";
  try {
    platform::write_new_private_file(name, {});
  } catch (const std::exception&) {
    return false;
  }
  std::error_code ec;
  return fs::remove(name, ec) && !ec;
}

std::string TPavProcess::totals_text(int converted, int entries, long long ms) const {
  const TJobMessages& m = messages;
  std::string t = std::string(kCrLf) + m.completed;
  t += std::string(kCrLf) + std::to_string(converted) + " " + m.of + " " + std::to_string(entries) + " " +
       m.files_processed;
  if (converted > 0) {
    const std::string secs = format_seconds(static_cast<double>(ms) / 1000.0);
    if (ms < 1000) {
      t += std::string(kCrLf) + m.total_time + " " + secs + " sec.";
    } else {
      const long long s = std::llround(static_cast<double>(ms) / 1000.0);
      const long long mins = s / 60, rest = s - 60 * mins;
      if (mins > 0)
        t += std::string(kCrLf) + m.total_time + " " + std::to_string(mins) + " " + m.minutes + " " +
             std::to_string(rest) + " " + m.seconds;
      else
        t += std::string(kCrLf) + m.total_time + " " + secs + " " + m.seconds;
    }
  }
  return t + kCrLf;
}

int TPavProcess::Execute() {
  std::error_code ec;
  app_path = platform::program_dir().string() + "/";
  all_files_converted = false;
  tool_missing = false;
  stop_tools = stop_job.load();
  messages = TJobMessages{};

  // Job type: the first character of a two- or three-character token.
  type1 = 0;
  if ((ParamStr1.size() == 2 || ParamStr1.size() == 3) && std::isdigit(static_cast<unsigned char>(ParamStr1[0])))
    type1 = ParamStr1[0] - '0';
  watch_folders = type1 == 4;

  if (own_extension(ParamStr2) != ".cfg") return kJobNoSettings;
  cfg_file = ParamStr2;
  job_settings = std::make_unique<TMainSettings>(SettingsBuild::Engine);
  TMainSettings& s = *job_settings;
  s.SetDefault();
  s.cfg_file = cfg_file;
  s.changed_multipage_option = false;
  // A settings file that is missing, empty or unreadable runs nothing, and the log says so.
  std::string why;
  try {
    if (!fs::is_regular_file(cfg_file, ec)) why = "the file does not exist";
    else if (fs::file_size(cfg_file, ec) == 0) why = "the file is empty";
    else if (!s.read_ini_settings(cfg_file, kIniJob)) why = "the file does not exist";
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!why.empty()) {
    write_to_log("Error! Unable to read the settings file: " + cfg_file + " (" + why + ")" + kCrLf);
    return kJobNoSettings;
  }

  // Only a folder of ours that no one else may enter holds the job's files: in any other, another
  // user could read them, or plant or swap what the tools write and the job reads back.
  const platform::TJobTempFolder chosen = platform::choose_job_temp_folder(s.temp_folder);
  if (chosen.folder.empty()) {
    write_to_log("Error! Unable to create the temp folder: " + s.temp_folder + kCrLf);
    return kJobNoTempFolder;
  }
  if (chosen.fresh) {
    fresh_temp_folder = chosen.folder;
    write_to_log("Warning! The temp folder " + s.temp_folder + " is not used (" + chosen.refused +
                 "); this job uses a private folder of its own: " + chosen.folder + kCrLf);
  }
  s.temp_folder = chosen.folder + "/";
  PxCoreSettings().DefTempPath = chosen.folder;
  set_engine_temp_folder(s.temp_folder);
  const std::string temp_names_folder = fs::path(make_temp_name()).parent_path().string();
  fs::create_directories(temp_names_folder, ec);
  if (!fs::is_directory(temp_names_folder, ec)) {
    write_to_log("Error! Unable to create the temp folder: " + temp_names_folder + kCrLf);
    return kJobNoTempFolder;
  }
  // What a killed job left behind: temporary outputs and unpacked members of dead processes.
  clean_orphaned_temp(temp_names_folder);

  act_file = own_extension(ParamStr3) == ".act" ? ParamStr3 : std::string();
  if (!act_file.empty() && !fs::is_regular_file(act_file, ec)) act_file.clear();
  shared_ = std::make_unique<TJobShared>();

  n_cores = processor_count_override > 0 ? processor_count_override : platform::logical_cores();
  one_file_conversion = false;
  if (lower_ascii(s.dest_ext) == "svgz") {
    s.dest_ext = "svg";
    s.svg_compressed = true;
  }
  if (!s.temp_folder.empty()) fs::create_directories(s.temp_folder, ec);

  // Copy of the colour profile the writers use, beside the temporary names.
  const fs::path icc_src = fs::path(app_path) / "utl" / "AdobeRGB1998.icc";
  const fs::path icc_copy = fs::path(temp_names_folder) / "AdobeRGB1998.icc";
  if (fs::exists(icc_src, ec) && !fs::exists(icc_copy, ec)) fs::copy_file(icc_src, icc_copy, ec);

  if (!s.lang_file.empty()) messages.load_language(platform::languages_dir() / (s.lang_file + ".lng"));
  s.apng_counter = 1;
  s.apng_temp = make_temp_name();

  if (!watch_folders) write_to_log(messages.starting + kCrLf);
  if (!temp_ready()) {
    write_to_log(std::string(kCrLf) + messages.temp_warning1 + " " + temp_folder + " " + messages.temp_warning2 + kCrLf);
    write_to_log(messages.temp_warning3 + kCrLf);
    write_to_log(messages.temp_warning4 + kCrLf);
  }

  // Priority and worker count.
  int sleep_ms = 0;
  n_cores = worker_count(n_cores, s.cpu_priority, s.multipage_option, watch_folders, &sleep_ms);
  PxSetImageWorkers(n_cores);
  if (s.cpu_priority == 1) setpriority(PRIO_PROCESS, 0, 19);
  shared_->worker_sleep_ms = sleep_ms;
  shared_->page_budget = s.page_memory_mb < 0 ? default_page_budget(n_cores)
                                              : std::int64_t(s.page_memory_mb) * 1024 * 1024;

  // Pixel-sized action arguments are divided by this ratio in every worker.
  scale_ratio = scale_ratio_from(s.scale_koef);

  // jpeg_repair is a reading option, not an edit step.
  s.jpg_improve = false;
  if (!act_file.empty()) {
    try {
      int q = jpeg_repair_quality(platform::read_text_file(act_file, platform::TextEncoding::Ansi).lines);
      if (q > 0) {
        s.jpg_improve = true;
        s.jpg_improve_q = q;
      }
    } catch (...) {
      // An unreadable action list: the edit step reads it again and reports why for each file.
    }
  }

  // One source, or an explicit output file.
  std::string cur = fs::current_path(ec).string();
  if (!s.s_file.empty()) {
    one_file_conversion = true;
    if (s.s_file.find('/') == std::string::npos) s.s_file = cur + "/" + s.s_file;
  }
  if (!s.o_file.empty()) {
    fs::path o(s.o_file);
    s.dest_path = o.has_parent_path() ? o.parent_path().string() : cur;
    if (s.save_places.empty()) s.save_places.push_back({"local", {}, {}, 0, 0});
    s.save_places.resize(1);
    s.save_places[0].option = 2;
    s.save_places[0].folder = s.dest_path;
    std::string e = o.extension().string();
    s.dest_ext = e.empty() ? e : e.substr(1);
    s.mask = o.stem().string();
    s.same_as_source = false;
  }
  // The writer every raster-road file of the job reaches, checked once against those registered.
  shared_->dest_unavailable = normalise_destination(s);
  if (shared_->dest_unavailable.empty()) shared_->dest_unavailable = output_unavailable(s.dest_ext, s);
  if (s.dest_ext == "shp" || s.dest_ext == "dgn") n_cores = 1;

  // The job list.
  SourceListInput in;
  in.one_file_conversion = one_file_conversion;
  in.current_folder = cur;
  in.temp_root = temp_names_folder;
  job_list = build_job_list(s, in);
  if (job_list.one_worker) n_cores = 1;
  auto has_source = [&](std::initializer_list<const char*> exts) {
    return std::any_of(job_list.source_files.begin(), job_list.source_files.end(), [&](const std::string& f) {
      const std::string ext = own_extension(f);
      return std::any_of(exts.begin(), exts.end(), [&](const char* e) { return ext == e; });
    });
  };
  // Drawings go through the DXF tool's server, whose libraries take longer to load than the
  // workers take to reach their first drawing: it starts loading now.
  if (has_source({".dxf"})) start_job_dxf_tool();
  // PDF pages are drawn with a stand-in for fonts they do not embed: the font lookup runs while
  // the workers start.
  if (has_source({".pdf", ".ai"})) start_cid_substitute_lookup();
  // A library that splits one file's work across threads shares the cores with the other
  // workers; a watched folder's list grows later, so it counts every worker.
  platform::set_parallel_files(watch_folders ? n_cores : std::min<int>(n_cores, int(std::max<std::size_t>(1, job_list.size()))));

  shared_->settings = &s;
  shared_->messages = &messages;
  shared_->cfg_file = cfg_file;
  shared_->act_file = act_file;
  shared_->app_path = app_path;
  run_workers();

  cleanup_unpack_folders(job_list);
  stop_tools = true;
  fs::remove(icc_copy, ec);
  return all_files_converted ? kJobAllConverted : kJobSomeFailed;
}

}  // namespace pav
