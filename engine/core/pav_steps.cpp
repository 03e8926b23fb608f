// Read, edit, convert and direct steps over the worker's step objects. A plain JPEG, BMP, GIF,
// PCX, TGA, TIFF, PNM or still PNG source is used as it is, its first page decoded by the read
// step; anything else goes through TPavRead into the worker's page list (or an intermediate
// file where an outside tool needs one). Edit runs TPavEdit on the action list, Convert writes
// the result with TPavConvert and makes the thumbnails of every output; Direct hands the source
// to TPavDirect.
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/actions/resize_actions.h"
#include "engine/core/dest_names.h"
#include "engine/core/pipeline_steps.h"
#include "engine/services/content_probes.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/shrink_hint.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_limits.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

bool same_name(const std::string& a, const std::string& b) { return lower_ascii(a) == lower_ascii(b); }
std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string r = buf;
  // Thousands separators in the whole part.
  const std::size_t dot = r.find('.');
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(dot) - 3; i > 0; i -= 3) r.insert(static_cast<std::size_t>(i), 1, ',');
  return r;
}
std::string missing_suffix() { return tool_missing ? " (missing module, check antivirus)" : ""; }

// The pages of `kept` replace the worker's. When fewer are left, they live in the list alone:
// the working file still holds the others.
void keep_pages(TPThread& w, TPavPageList& kept) {
  if (kept.size() < w.work.pages.size()) {
    if (!w.work.read.empty() && w.work.read != w.source.file_name) remove_quiet(w.work.read);
    w.work.read.clear();
    w.counts.original_pages = kept.size();
  }
  w.work.pages.swap(kept);
}

// A JPEG source whose first action shrinks it decodes at a reduced DCT scale: the hint for its
// page, empty wherever the action would not see the page first or the decode must be whole
// (blank-page test, no edit of a large file, nearest-neighbour resampling, no shrink).
TPavShrinkHint first_action_shrink(TPavEdit& edit, TMainSettings& s, const TPThread& w, const TPavHeader& h,
                                   bool upright) {
  if (w.job.act_file.empty() || s.skip_blank || s.show_transp) return {};
  if (h.file_type != iofJPEG || h.content_type != iofJPEG || h.pages != 1) return {};
  if (s.multipage_actions == 1 && !TMainSettings::in_list(1, s.actions_pages)) return {};
  if (file_size_mb(w.source.file_name) >= 1000) return {};
  edit.pSettings = &s;
  edit.act_file = w.job.act_file;
  const std::vector<std::string> lines = edit.action_lines();
  if (lines.empty()) return {};
  const bool swapped = upright && h.orientation >= 5 && h.orientation <= 8;
  int tw = 0, th = 0, quality = 0;
  if (!resize_line_target(lines.front(), swapped ? h.height : h.width, swapped ? h.width : h.height, tw, th, quality))
    return {};
  if (quality != 0 && quality != 1) return {};  // Lanczos and the box average only
  return shrink_hint(h.width, h.height, h.orientation, upright, tw, th);
}

}  // namespace

bool valid_tif(const std::string& file) { return valid_tif(read_header(file), file); }

bool valid_tif(const TPavHeader& h, const std::string& file) {
  const std::string e = own_extension(file);
  if (e != ".tif" && e != ".tiff") return true;
  if (!h.known()) return false;
  // A coding the TIFF codec does not know (LZMA, Zstandard, subsampled YCbCr, ...) goes to the
  // TIFF reader, which hands it to libtiff's tool; so does old-style JPEG, whose tiled form only
  // libtiff reads.
  return h.tiff_compression != ioTIFF_JPEG && h.tiff_compression != ioTIFF_UNKNOWN &&
         h.tiff_compression != ioTIFF_OLDJPEG &&
         std::int64_t(h.bits_per_sample) * h.samples_per_pixel < 48;
}

TPavSteps::TPavSteps() = default;

void TPavSteps::set_file_info(TPThread& w, const std::string& file) {
  myFileInfo& fi = w.file_info;
  fi = {};
  if (!exists_file(file)) return;
  const double bytes = static_cast<double>(get_file_size(file));
  const float kb = static_cast<float>(std::nearbyint(bytes / 102.4) / 10.0);
  if (kb >= 1024) fi.size = one_decimal(std::nearbyint(kb / 102.4) / 10.0) + "Mb";
  else fi.size = one_decimal(kb) + "Kb";
  fi.size_mb = static_cast<int>(std::nearbyint(kb / 1024.0));
  const std::string e = own_extension(file);
  if (fi.size_mb >= 999 || own_extension(w.source.file_name) == ".svs" || !names_plain_raster(file)) return;
  // The source's header was read once for the file; a result's facts come from its writer.
  const auto written = w.out.written.find(file);
  const TPavHeader h = file == w.source.file_name        ? w.source_header()
                       : written != w.out.written.end() ? written->second
                                                    : read_header(file);
  if (!h.known()) return;
  fi.wh = std::to_string(h.width) + "x" + std::to_string(h.height);
  fi.dpi = std::to_string(h.dpi_x) + "dpi";
  if ((e == ".jpg" || e == ".jpeg") && h.density_unset) fi.dpi.clear();
  fi.bpp = std::to_string(std::int64_t(h.bits_per_sample) * h.samples_per_pixel) + "bpp";
}

void TPavSteps::Read(TPThread& w) {
  const TJobMessages& m = w.msg();
  TMainSettings& s = w.file_settings();
  warm_tags_.reset();  // a session the last file started and never used
  w.sleep_step();
  w.append("   " + m.reading);
  if (!is_url(w.source.file_name) && !exists_file(w.source.file_name)) {
    w.append(" " + m.not_found + kCrLf);
    w.outcome = TOutcome::Skipped;
    return;
  }
  std::string why;
  // Pages an action list edits keep their stored grey, palette or CMYK form.
  TPavLoadOptions load{true, true, s.icc_option == 1, !w.job.act_file.empty()};
  TPavHeader header;
  w.outcome = TOutcome::Ok;
  // A plain raster is its own working file: the hub reads it page by page. Icons go through the
  // reader, which picks their entry; an animated PNG through its frame reader; a file named as a
  // TIFF variant (".xif" strips, say) that holds no TIFF through the readers of its name.
  const int id = hub_format_of_file(w.source.file_name);
  const bool tiff_content = id != iofTIFF || w.source_header().content_type == iofTIFF;
  const bool direct = names_plain_raster(w.source.file_name) && id != iofICO && tiff_content &&
                      (id == iofPNG ? !w.source_kind.fact(TSourceFact::AnimatedPng) : valid_tif(w.source_header(), w.source.file_name));
  if (direct) {
    w.work.read = w.source.file_name;
    header = w.source_header();
    load.shrink = first_action_shrink(edit1, s, w, header, load.adjust_orientation);
  } else {
    const std::string ext = intermediate_extension();
    w.work.read = make_temp_name() + (ext.empty() ? std::string(".tif") : ext);
    read1.pSettings = &s;
    read1.CS_pstoedit = &w.job.cs_pstoedit;
    read1.vector2vector = w.road.vector2vector;
    read1.direct_pdf = [&w, &s](const TPavRead::TDirectPdf& call) {
      TPavDirect d;
      d.pSettings = &s;
      d.CS_pstoedit = &w.job.cs_pstoedit;
      d.from_raster = call.from_raster;
      d.rtf2tif = call.rtf2tif;
      d.path_source = call.path_source;
      d.s_file = call.source;
      d.o_file = call.pdf;
      TResult r = d.Direct();
      if (call.notes) call.notes->insert(call.notes->end(), d.notes.begin(), d.notes.end());
      return r;
    };
    read1.s_file = w.source.file_name;
    read1.kind = w.source_kind;
    read1.o_file = w.work.read;
    read1.pages = &w.work.pages;
    read1.colour_managed = load.colour_managed;
    read1.content_type = w.source_header().content_type;
    w.work.pages.clear();
    clear_tool_limit_reason();
    try {
      const TResult got = read1.Read();
      w.outcome = got.outcome;
      why = got.reason;
    } catch (...) {
      read1.pages = nullptr;
      read1.content_type = 0;
      w.work.pages.clear();
      w.outcome = TOutcome::Failed;
      w.append(" " + m.error + " " + m.could_not_read + missing_suffix() + " (" + current_failure_reason() + ")" +
               kCrLf);
      return;
    }
    read1.pages = nullptr;
    read1.content_type = 0;
    // A tool stopped at a limit is why nothing was read.
    if (w.work.pages.empty() && !exists_file(w.work.read) && !tool_limit_reason().empty()) why = tool_limit_reason();
    for (const auto& note : read1.notes) w.append(" " + note + kCrLf);
    if (read1.read_16_bit) w.road.read_16_bit = true;
    if (!w.work.pages.empty()) {
      // The hub's decode: the page itself, no file.
      w.work.read.clear();
      const TPxIOParams& p = *w.work.pages.at(0).params;
      header.file_type = p.FileType;
      header.width = p.Width;
      header.height = p.Height;
      header.bits_per_sample = p.BitsPerSample;
      header.samples_per_pixel = p.SamplesPerPixel;
      header.pages = w.work.pages.size();
    } else if (exists_file(w.work.read)) {
      header = read_header(w.work.read);
    }
  }
  w.sleep_step();
  // Pages and samples of the working file; an unreadable header leaves the defaults.
  w.counts.original_pages = 1;
  bool undecodable = false;  // the working file is there, its first page does not decode
  if (!w.work.read.empty() && exists_file(w.work.read)) {
    if (header.known()) {
      if (header.file_type == iofTIFF || header.file_type == iofGIF) w.counts.original_pages = std::max(1, header.pages);
      w.counts.original_bs = header.bits_per_sample;
      w.counts.original_sp = header.samples_per_pixel;
    }
    if (header.known() && (header.file_type == iofTIFF || header.file_type == iofGIF) && file_size_mb(w.work.read) >= 1000) {
      w.counts.original_bs = 8;
      w.counts.original_sp = 3;
    }
    if ((!header.known() || (header.width == 0 && header.height == 0)) && w.work.read != w.source.file_name) {
      remove_quiet(w.work.read);
      if (why.empty()) why = "the reader's working file holds no image";
    } else {
      w.work.pages.open_file(w.work.read, w.counts.original_pages, load, header.content_type);
      // The first page is decoded here, so that a file the decoder refuses or finds cut short
      // fails its reading line; the page stays decoded for the steps that follow. A working file
      // of 1000 MB or more is left to the large-file paths, which do not hold it whole.
      if (file_size_mb(w.work.read) < 1000) {
        try {
          w.work.pages.at(0);
        } catch (const std::exception& e) {
          why = e.what();
          w.work.pages.clear();
          if (w.work.read != w.source.file_name) remove_quiet(w.work.read);
          w.work.read.clear();
          undecodable = true;
        }
      }
    }
  } else if (!w.work.pages.empty()) {
    w.counts.original_bs = header.bits_per_sample;
    w.counts.original_sp = header.samples_per_pixel;
  }
  // The pages the user chose to load, of a source of several; a document the PDF and PostScript
  // reader rendered holds only those already. No page chosen, or every one, leaves them as they are.
  const bool pages_chosen = direct ? own_extension(w.source.file_name) != ".pdf" : read1.used_reader() != "adobe_read";
  int chosen = 0;
  if (w.work.pages.size() > 1 && s.multipage_loading == 1 && pages_chosen)
    for (int i = 0; i < w.work.pages.size(); ++i) chosen += TMainSettings::in_list(i + 1, s.loading_pages) ? 1 : 0;
  if (chosen > 0 && chosen < w.work.pages.size()) {
    try {
      TPavPageList kept(w.work.pages.budget());
      for (int i = 0; i < w.work.pages.size(); ++i)
        if (TMainSettings::in_list(i + 1, s.loading_pages) && !kept.add(w.work.pages.take(i)))
          throw std::runtime_error(kept.error());
      keep_pages(w, kept);
    } catch (const std::exception& e) {
      // Pages taken out of the list are gone from it: the file fails rather than pass short.
      why = std::string("the pages chosen to load could not be kept: ") + e.what();
      w.work.pages.clear();
    }
  }
  // Blank pages leave the list; a source of blank pages only is skipped.
  if (!w.work.pages.empty() && s.skip_blank) {
    TPavPageList kept(w.work.pages.budget());
    for (int i = 0; i < w.work.pages.size(); ++i) {
      TPavPage page = w.work.pages.take(i);
      if (page.empty() || !is_blank_page(*page.bitmap, s.skip_blank_accuracy)) kept.add(std::move(page));
    }
    if (kept.empty()) {
      if (w.work.read != w.source.file_name) remove_quiet(w.work.read);
      w.work.pages.clear();
      w.append(std::string(" All pages are blank. File was skipped.") + kCrLf);
      w.outcome = TOutcome::Skipped;
      return;
    }
    keep_pages(w, kept);
  }
  w.sleep_step();
  if (w.work.pages.empty())
    w.outcome = !undecodable ? TOutcome::NothingRead : w.outcome == TOutcome::Ok ? TOutcome::Failed : w.outcome;
  switch (w.outcome) {
    case TOutcome::Ok: w.append(m.done + kCrLf); break;
    case TOutcome::NothingRead: w.append(m.fail + missing_suffix() + (why.empty() ? "" : " (" + why + ")") + kCrLf); break;
    case TOutcome::Unsupported: w.append(" " + m.unsupported + kCrLf); break;
    default:
      w.append(" " + m.error + " " + m.could_not_read + missing_suffix() + (why.empty() ? "" : " (" + why + ")") +
               kCrLf);
  }
  w.sleep_step();
}

void TPavSteps::Edit(TPThread& w) {
  TMainSettings& s = w.file_settings();
  const TJobMessages& m = w.msg();
  w.sleep_step();
  if (w.outcome != TOutcome::Ok) return;
  w.work.edited = w.work.read;
  const bool actions = !w.job.act_file.empty();
  if (file_size_mb(w.work.read) >= 1000 || (!actions && !s.show_transp)) return;
  if (!actions && (lower_ascii(s.orig_dest_ext) == "ico" || own_extension(w.work.read) == ".jpg")) return;
  if (actions) w.append("   " + m.applying + kCrLf);
  // The action engine works on the pages as the read step left them and puts the edited ones in
  // their place.
  edit1.pSettings = &s;
  edit1.job_settings = &w.settings();
  edit1.app_path = w.job.app_path;
  edit1.act_file = w.job.act_file;
  edit1.was_changed = false;
  edit1.check_change = s.copy_if_same;
  edit1.file_name = w.source.file_name;
  edit1.original_filename = w.source.original_file_name;
  edit1.pages = &w.work.pages;
  edit1.original_bs = w.counts.original_bs;
  edit1.original_sp = w.counts.original_sp;
  w.sleep_step();
  std::string log;
  TResult edited;
  bool ran = false;  // the action engine came to its end (a run-ending error is tried again)
  for (int attempt = 0; attempt < 3 && !ran; ++attempt) {
    try {
      if (attempt > 0) {
        w.sleep_step();
        w.work.pages.drop_shrink_hint();  // a retried run works on the page as the source holds it
      }
      edited = edit1.Edit(log, m.done, m.fail, m.skipped, m.page, w.simple_conversion);
      ran = true;
    } catch (...) {
      edited = TResult::fail(current_failure_reason());
    }
  }
  edit1.pages = nullptr;
  // The page decoded smaller was for the first action alone: unedited, it goes on whole.
  if (!edit1.edited) w.work.pages.drop_shrink_hint();
  w.outcome = edited.outcome;
  w.append(log);
  w.sleep_step();
  if (w.outcome == TOutcome::Ok && edit1.edited) {
    // The edited pages live in the list alone; a writer that needs a file gets one made from them.
    if (!w.work.read.empty() && !same_name(w.work.read, w.source.file_name)) remove_quiet(w.work.read);
    w.work.edited.clear();
    w.sleep_step();
  } else if (w.outcome != TOutcome::Ok) {
    w.append("     " + m.error + " " + m.could_not_edit + (edited.reason.empty() ? "" : " (" + edited.reason + ")") +
             kCrLf);
  }
  w.sleep_step();
}

void TPavSteps::Convert(TPThread& w) {
  TMainSettings& s = w.file_settings();
  const TMainSettings& js = w.settings();
  const TJobMessages& m = w.msg();
  w.sleep_step();
  if (w.outcome != TOutcome::Ok) return;
  const std::string label =
      (s.dest_png_psd_webp || s.orig_dest_ext != s.dest_ext) ? s.orig_dest_ext : s.dest_ext;
  w.append("   " + m.converting_to + " " + upper_ascii(label) + "...");
  if (js.multipage_option == 2 || js.multipage_option == 4 || js.one_pdf || js.one_dwf) {
    // These modes run one worker; the scheduler raises last_saved_index as files finish.
    while (w.job.last_saved_index + 1 < w.ind()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  convert1.pSettings = &s;
  convert1.last_file = w.ind() + 1 == w.counts.files_count;
  convert1.s_file = w.work.edited;
  convert1.pages = &w.work.pages;
  convert1.ind = w.ind();
  w.sleep_step();
  w.work.output = make_temp_name() + "." + s.dest_ext;
  if (s.one_pdf) w.work.output = s.one_pdf_temp + "file" + zero_pad(w.ind(), 9) + ".pdf";
  std::error_code ec;
  fs::create_directories(fs::path(w.work.output).parent_path(), ec);
  convert1.file_name = w.source.file_name;
  convert1.o_file = w.work.output;
  warm_up_tag_copy(w, w.work.output);
  convert1.original_bs = w.counts.original_bs;
  convert1.original_sp = w.counts.original_sp;
  convert1.CS_pstoedit = &w.job.cs_pstoedit;
  convert1.was_rotate_exif = true;
  convert1.read_16_bit = w.road.read_16_bit;
  convert1.TempFiles.clear();
  convert1.notes.clear();
  clear_tool_limit_reason();
  convert1.direct_routine = [this, &w, &s](const std::string& routine, const std::string& src, const std::string& out) {
    direct1.pSettings = &s;
    direct1.CS_pstoedit = &w.job.cs_pstoedit;
    return direct1.run(routine, src, out);
  };
  convert1.source_jfif_units = w.source_header().jfif_units;
  for (auto& l : w.out.thumb_files) l.clear();
  const bool thumbs = js.create_any_thumb && js.multipage_option != 2 && js.multipage_option != 4;
  int first_pages = 0;
  convert1.on_first_page = nullptr;
  convert1.postscript_from_pdf = [&](const std::string& pdf, const std::string& out, TTempFiles& files) {
    TPavDirect d;
    d.pSettings = &s;
    d.CS_pstoedit = &w.job.cs_pstoedit;
    d.s_file = pdf;
    d.o_file = out;
    TResult r = d.Direct();
    files = d.TempFiles;
    return r;
  };
  if (thumbs)
    convert1.on_first_page = [&](const std::string&, TPxBitmap& page, const TPxIOParams& params) {
      page_thumbnails(w, first_pages++, page, params);
    };
  TResult converted;
  if (s.multipage_option == 1 && own_extension(w.work.edited) == ".tif" && own_extension(w.work.output) == ".tif" &&
      get_file_size(w.work.edited) > 999ll * 1024 * 1024) {
    w.work.output = w.work.edited;
    converted = exists_file(w.work.output) ? TResult{} : TResult::fail("");
    convert1.TempFiles = {{w.work.output, 0, {}}};
    w.simple_conversion = true;
  } else {
    w.sleep_step();
    try {
      converted = convert1.Convert();
    } catch (...) {
      converted = TResult::fail(current_failure_reason());
    }
  }
  w.outcome = converted.outcome;
  convert1.on_first_page = nullptr;
  for (const auto& note : convert1.notes) w.append(" " + note + kCrLf);
  w.out.outputs.clear();
  for (const TTempFile& t : convert1.TempFiles) w.out.outputs.push_back({t.name, t.page, t.dxf_layer});
  w.out.written = std::move(convert1.written);
  convert1.written.clear();
  w.sleep_step();
  if (w.outcome != TOutcome::Ok || w.out.outputs.empty()) {
    if (!same_name(w.work.edited, w.source.file_name)) remove_quiet(w.work.edited);
    for (const auto& o : w.out.outputs)
      if (o.name != js.temp_multi_file) remove_quiet(o.name);
    w.out.outputs.clear();
    w.sleep_step();
    std::string reason = converted.reason;
    if (w.outcome == TOutcome::Ok) w.outcome = TOutcome::NoOutput;
    if (!tool_limit_reason().empty()) reason = tool_limit_reason();
    w.append(" " + m.error + " " + m.could_not_convert + (reason.empty() ? "" : " (" + reason + ")") + kCrLf);
    return;
  }
  if (s.multipage_option == 1 && w.counts.original_pages > 1 && !s.skip_blank) {
    // The writer counts the pages it wrote; the output is not opened again for them.
    w.counts.result_pages = convert1.result_pages >= 0 ? convert1.result_pages : w.counts.original_pages;
    const std::string note = " (" + std::to_string(w.counts.result_pages) + " " + m.of + " " +
                             std::to_string(w.counts.original_pages) + " pages)";
    // Pages left out on purpose by the job's page limit are no lost pages.
    const int wanted = s.pages_limit > 0 ? std::min(w.counts.original_pages, s.pages_limit) : w.counts.original_pages;
    if (w.counts.result_pages < wanted && s.multipage_loading == 0) {
      w.outcome = TOutcome::LostPages;
      w.append(m.fail + note + kCrLf);
    } else {
      w.append(m.done + note + kCrLf);
    }
  } else {
    w.append(m.done + kCrLf);
  }
  if (!w.simple_conversion && !same_name(w.work.edited, w.source.file_name)) remove_quiet(w.work.edited);
  w.sleep_step();
  if (w.outcome == TOutcome::Ok && thumbs && first_pages == 0) convert_thumbnails(w);
  w.sleep_step();
}

void TPavSteps::Direct_convert(TPThread& w) {
  TMainSettings& s = w.file_settings();
  const TMainSettings& js = w.settings();
  const TJobMessages& m = w.msg();
  w.sleep_step();
  if (w.outcome != TOutcome::Ok) return;
  std::string src = upper_ascii(own_extension(w.source.original_file_name));
  if (!src.empty()) src.erase(0, 1);
  if (src == "FREP") src = "FPX";
  const std::string label =
      (s.dest_png_psd_webp || s.one_dwf || s.orig_dest_ext != s.dest_ext) ? s.orig_dest_ext : s.dest_ext;
  w.append("   " + m.converting_from + " " + src + " " + m.to + " " + upper_ascii(label) + "...");
  if (!is_url(w.source.file_name) && !exists_file(w.source.file_name)) {
    w.append(" " + m.not_found + kCrLf);
    w.outcome = TOutcome::Skipped;
    return;
  }
  w.work.output = make_temp_name() + "." + lower_ascii(s.dest_ext);
  if (js.one_pdf) {
    while (w.job.last_saved_index + 1 < w.ind()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.work.output = js.one_pdf_temp + "file" + zero_pad(w.ind(), 9) + ".pdf";
  }
  std::error_code ec;
  fs::create_directories(fs::path(w.work.output).parent_path(), ec);
  w.sleep_step();
  direct1.pSettings = &s;
  direct1.original_filename = w.source.original_file_name;
  direct1.source_kind = &w.source_kind;
  direct1.s_file = w.source.file_name;
  direct1.o_file = w.work.output;
  direct1.thumb_file = w.work.thumb_file;
  direct1.ii = w.ii % 17;
  direct1.CS_pstoedit = &w.job.cs_pstoedit;
  const TResult converted = direct1.Direct();
  w.outcome = converted.outcome;
  w.out.outputs.clear();
  for (const TTempFile& t : direct1.TempFiles) w.out.outputs.push_back({t.name, t.page, t.dxf_layer});
  if (!converted.ok())
    w.append(m.fail + missing_suffix() + (converted.reason.empty() ? "" : " (" + converted.reason + ")") + kCrLf);
  else
    w.append(m.done + kCrLf);
  for (const std::string& note : direct1.notes) w.append(" " + note + kCrLf);
  w.sleep_step();
}

bool TPavSteps::image_size(const std::string& file, int& width, int& height) {
  TImageIO io;
  io.ParamsFromFile(file);
  width = io.Params().Width;
  height = io.Params().Height;
  return io.Params().FileType != iofUnknown && width > 0;
}

std::unique_ptr<TConversionSteps> make_pav_steps() {
  // The image core starts once, on the thread that makes the workers' steps, before any runs.
  static std::once_flag once;
  std::call_once(once, [] { PxInitialize(); });
  return std::make_unique<TPavSteps>();
}

}  // namespace pav
