// Thumbnails of outputs and the second-stage writer. A thumbnail is the output loaded, fitted to
// its slot's size and saved by the slot's extension; thumbnails of raster-road outputs are made
// by the convert step, those of direct outputs and combined files by the save-place walk.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/actions/resize_actions.h"
#include "engine/core/pipeline_steps.h"
#include "engine/core/second_stage.h"
#include "engine/writers/page_stack_writers.h"
#include "engine/writers/pav_convert.h"
#include "engine/writers/writer_options.h"
#include "formats/format_sets.h"
#include "imagecore/codecs/webp/webp.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/hub_formats.h"
#include "engine/services/image_to_pdf.h"
#include "engine/services/shrink_hint.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/pixel_copy.h"
#include "imagecore/proc/resample.h"
#include "formats/format_catalog.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrLf = "\r\n";

TColor color_of(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

}  // namespace

bool thumb_target_size(int w, int h, int mode, bool no_enlarge, int& tw, int& th) {
  if (w <= 0 || h <= 0) return false;
  float fw = static_cast<float>(tw), fh = static_cast<float>(th);
  resize_target_size(w, h, mode, fw, fh);
  tw = std::max(1, static_cast<int>(fw));
  th = std::max(1, static_cast<int>(fh));
  if (no_enlarge && w < tw && h < th) {
    tw = w;
    th = h;
  }
  return true;
}

namespace {

// Fits the image to the slot and saves it as `thumb` (the image and the hub's parameters are
// changed on the way); true when `thumb` exists. Outputs of the convert road drop an alpha
// channel the job does not keep. A bitmap decoded smaller stands for full_width x full_height,
// by which its thumbnail is sized.
bool write_thumbnail(const TMainSettings& s, int slot, TImageIO& io, const std::string& thumb, bool convert_road,
                     int full_width = 0, int full_height = 0) {
  const auto i = static_cast<std::size_t>(slot);
  TPxBitmap& bmp = *io.PxBitmap();
  if (bmp.IsEmpty()) return false;
  const std::string x = own_extension(thumb);
  if (convert_road && bmp.GetHasAlphaChannel() && !s.copy_alpha) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  int tw = s.thumb_width_arr[i], th = s.thumb_height_arr[i];
  const bool reduced = full_width > 0 && full_height > 0;
  if (!thumb_target_size(reduced ? full_width : bmp.GetWidth(), reduced ? full_height : bmp.GetHeight(),
                         s.thumb_resize_type_arr[i], s.thumb_not_resize_arr[i], tw, th))
    return false;
  if ((tw != bmp.GetWidth() || th != bmp.GetHeight()) && !PxResampleKeepFormat(bmp, tw, th)) return false;
  TPxIOParams& p = io.Params();
  p.BitsPerSample = std::min(p.BitsPerSample, 8);
  p.SamplesPerPixel = std::min(p.SamplesPerPixel, 4);
  const int quality = s.thumb_jpg_q_arr[i] > 0 ? s.thumb_jpg_q_arr[i] : 80;
  set_encoding_options(hub_format_of_file(thumb), s, p);
  p.JPEG_Quality = quality;
  if (x.size() > 1 && formats::set_list(formats::TFormatSet::OpaqueThumbnails).find(";" + x.substr(1) + ";") != std::string_view::npos) {
    if (bmp.GetHasAlphaChannel()) {
      bmp.SetPixelFormat(px24RGB);
      bmp.RemoveAlphaChannel(true, color_of(s.transp_red, s.transp_green, s.transp_blue));
    }
    if (p.SamplesPerPixel == 4) p.SamplesPerPixel = 3;
    if (x == ".gif") {
      p.SamplesPerPixel = 1;
      p.BitsPerSample = 8;
    }
  }
  // WebP is encoded here at the slot's quality; the formats the image hub writes are saved by it.
  if (x == ".webp") {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!PxWebPEncode(bmp, TPxWebPOptions{quality, quality, false}, bytes, &why)) throw std::runtime_error(why);
    platform::write_file_atomic(thumb, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return exists_file(thumb);
  }
  io.SaveToFile(thumb);
  return exists_file(thumb);
}

// The decode hint of a JPEG file for the slot: a filtered shrink to the slot's size needs no
// more than twice that size decoded (empty for other files, filters and sizes).
TPavShrinkHint thumbnail_shrink(const TMainSettings& s, int slot, const std::string& source, bool upright) {
  const TResampleFilter f = PxDefaultResampleFilter();
  if (f == rfNearest || (!PxIsKernelFilter(f) && f != rfFastLinear)) return {};
  if (hub_format_of_file(source) != iofJPEG) return {};
  const TPavHeader h = read_header(source);
  if (h.file_type != iofJPEG || h.content_type != iofJPEG) return {};
  const bool swapped = upright && h.orientation >= 5 && h.orientation <= 8;
  const auto i = static_cast<std::size_t>(slot);
  int tw = s.thumb_width_arr[i], th = s.thumb_height_arr[i];
  if (!thumb_target_size(swapped ? h.height : h.width, swapped ? h.width : h.height, s.thumb_resize_type_arr[i],
                         s.thumb_not_resize_arr[i], tw, th))
    return {};
  return shrink_hint(h.width, h.height, h.orientation, upright, tw, th);
}

// The same for a file, loaded first: a JPEG at the smallest DCT scale that keeps twice the
// thumbnail's size.
bool write_thumbnail(const TMainSettings& s, int slot, const std::string& source, const std::string& thumb,
                     bool convert_road) {
  TPxBitmap bmp;
  TImageIO io(&bmp);
  TPxIOParams& p = io.Params();
  const TPavShrinkHint hint = thumbnail_shrink(s, slot, source, p.JPEG_EnableAdjustOrientation);
  if (!hint.empty()) {
    p.JPEG_Scale = ioJPEG_ATLEAST;
    p.Width = hint.min_width;
    p.Height = hint.min_height;
  }
  io.LoadFromFileAuto(source);
  const bool reduced = !hint.empty() && (bmp.GetWidth() != hint.full_width || bmp.GetHeight() != hint.full_height);
  return write_thumbnail(s, slot, io, thumb, convert_road, reduced ? hint.full_width : 0,
                         reduced ? hint.full_height : 0);
}

}  // namespace

void TPavSteps::page_thumbnails(TPThread& w, int output, TPxBitmap& page, const TPxIOParams& params) {
  const TMainSettings& s = w.file_settings();
  for (int k = 0; k < 5; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!s.create_thumb_arr[i] || (output > 0 && s.thumb_first_p_arr[i])) continue;
    const std::string name = make_temp_name() + "." + s.thumb_ext_arr[i];
    try {
      TPxBitmap bmp;
      bmp.Assign(&page);
      TImageIO io(&bmp);
      io.AssignParams(params);
      if (write_thumbnail(s, k, io, name, true)) w.out.thumb_files[i].push_back(name);
    } catch (...) {
      remove_quiet(name);
    }
  }
}

int TPavSteps::create_thumb(TPThread& w, int slot, const std::string& file, const std::string& thumb) {
  std::string tmp1 = make_temp_name() + ".tif";
  const bool from_direct = exists_file(w.work.thumb_file);
  if (from_direct) {
    tmp1 = w.work.thumb_file;
  } else {
    read1.pSettings = &w.file_settings();
    read1.CS_pstoedit = &w.job.cs_pstoedit;
    read1.s_file = file;
    const std::string ext = intermediate_extension();
    tmp1 = make_temp_name() + (ext.empty() ? std::string(".tif") : ext);
    read1.o_file = tmp1;
  }
  // The working file goes whatever happens; a failure travels to the caller with its reason.
  struct DropWorkingFile {
    const std::string& file;
    const std::string& keep;
    ~DropWorkingFile() {
      if (file != keep) remove_quiet(file);
    }
  } drop{tmp1, w.work.thumb_file};
  if (!from_direct) {
    const TResult read = read1.Read();
    if (!read.ok() && !exists_file(tmp1))
      throw std::runtime_error(read.reason.empty() ? "the source could not be read" : read.reason);
  }
  if (exists_file(tmp1)) write_thumbnail(w.file_settings(), slot, tmp1, thumb, false);
  return exists_file(thumb) ? 0 : 1;
}

void TPavSteps::convert_thumbnails(TPThread& w) {
  const TMainSettings& s = w.file_settings();
  for (int k = 0; k < 5; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!s.create_thumb_arr[i]) continue;
    w.out.thumb_files[i].clear();
    for (std::size_t j = 0; j < w.out.outputs.size(); ++j) {
      if (j > 0 && s.thumb_first_p_arr[i]) break;
      std::string p = w.out.outputs[j].name;
      bool made_tif = false;
      if (!hub_reads(hub_format_of_file(p))) {
        read1.pSettings = &w.file_settings();
        read1.CS_pstoedit = &w.job.cs_pstoedit;
        read1.s_file = p;
        const std::string ext = intermediate_extension();
        read1.o_file = make_temp_name() + (ext.empty() ? std::string(".tif") : ext);
        try {
          if (const TResult read = read1.Read(); !read.ok() && !exists_file(read1.o_file))
            w.append("     " + w.msg().error + " (thumbnail " + std::to_string(k + 1) + ": " +
                     (read.reason.empty() ? "the output could not be read" : read.reason) + ")" + kCrLf);
        } catch (...) {
          w.append_failure("thumbnail " + std::to_string(k + 1));
        }
        p = read1.o_file;
        made_tif = true;
      }
      if (exists_file(p)) {
        const std::string name = make_temp_name() + "." + s.thumb_ext_arr[i];
        try {
          if (write_thumbnail(s, k, p, name, true)) w.out.thumb_files[i].push_back(name);
        } catch (...) {
          remove_quiet(name);
          w.append_failure("thumbnail " + std::to_string(k + 1));
        }
      }
      if (made_tif) remove_quiet(p);
    }
  }
}

namespace {

// A writer of the page stack as a second-stage writer: its failure, or a note of a step that
// only improves the file (pngquant), goes to the log.
using TStackWriter = bool (*)(const TMainSettings& s, const std::string& tif, const std::string& out, std::string& why);
TSecondStageFn from_stack(TStackWriter write) {
  return [write](TPThread& w, const std::string& tif, const std::string& out) {
    std::string why;
    bool ok = false;
    try {
      ok = write(w.file_settings(), tif, out, why);
    } catch (...) {
      why = current_failure_reason();
      ok = false;
    }
    if (!ok || !exists_file(out)) {
      remove_quiet(out);
      const std::string e = own_extension(out);
      w.append("     " + w.msg().fail + " (" + (why.empty() ? "the " + e.substr(std::min<std::size_t>(1, e.size())) + " file was not written" : why) +
               ")" + kCrLf);
      return 1;
    }
    if (!why.empty()) w.append("     " + why + kCrLf);
    return 0;
  };
}

// PCL: the printer-job writer on the joined pages, with an object of its own.
int write_pcl(TPThread& w, const std::string& tif, const std::string& out) {
  TPavConvert pcl;
  pcl.pSettings = &w.file_settings();
  pcl.CS_pstoedit = &w.job.cs_pstoedit;
  pcl.apppath = platform::program_dir().string() + "/";
  pcl.file_name = w.source.file_name;
  pcl.s_file = tif;
  pcl.o_file = out;
  const TWriterSet& set = writer_set();
  TResult r = TResult::fail("");
  try {
    if (auto it = set.find("pcl_write"); it != set.end()) r = it->second(pcl);
  } catch (...) {
    r = TResult::fail(current_failure_reason());
  }
  if (!r.ok() || !exists_file(out)) {
    remove_quiet(out);
    w.append("     " + w.msg().fail + " (" + (r.reason.empty() ? "the PCL job was not written" : r.reason) + ")" + kCrLf);
    return 1;
  }
  return 0;
}

// PDF of a group: every page of the TIFF on a page of the job's paper.
int write_pdf(TPThread& w, const std::string& tif, const std::string& out) {
  const TMainSettings& s = w.file_settings();
  int resolution = 0, pages = 0;
  try {
    image_to_pdf(tif, out, s.pdf_compression, s.pdf_paper, s.pdf_jpg_quality, 300, true, 3, s.pdf_orientation,
                 resolution, pages);
  } catch (...) {
    w.append_failure("writing pdf");
  }
  return exists_file(out) ? 0 : 1;
}

}  // namespace

const TSecondStageSet& second_stage_writers() {
  // One line per second-stage writer of this build; the catalogue lists the same keys.
  static const TSecondStageSet set = {
      {"apng", from_stack(stack_to_apng)},
      {"ico_all", from_stack(stack_to_icon)},
      {"montage", from_stack(stack_to_montage)},
      {"pages", from_stack(stack_to_pages)},
      {"png_optimized", from_stack(stack_to_pages)},
      {"pcl", write_pcl},
      {"pdf", write_pdf},
  };
  return set;
}

std::string second_stage_key(const TMainSettings& s, std::string_view ext) {
  if (s.multipage_option == 2 && s.merge_to_one > 0) return "montage";
  if (ext == ".ico") return "ico_all";
  if (ext == ".swf") return "swf";
  if (ext == ".pdf") return "pdf";
  if (ext == ".pcl") return "pcl";
  const bool png = ext == ".png" || ext == ".apng";
  if (png && s.png_animated) return "apng";
  if (png && s.png_optimized) return "png_optimized";
  return "pages";
}

std::string second_stage_unavailable(std::string_view key, std::string_view format) {
  std::string name(format);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  formats::TAvailability a = formats::second_stage_availability(key);
  if (a.ok && !second_stage_writers().count(key)) a = {false, "its second-stage writer " + std::string(key) + " is missing"};
  return a.ok ? std::string() : name + " output is not available: " + a.reason;
}

int TPavSteps::convert_tif_to_psd_png_webp(TPThread& w, const std::string& tif, const std::string& out) {
  const std::string e = own_extension(out);
  const std::string key = second_stage_key(w.file_settings(), e);
  const std::string why = second_stage_unavailable(key, e.empty() ? std::string("?") : e.substr(1));
  if (!why.empty()) {
    w.append("     " + w.msg().fail + " (" + why + ")" + kCrLf);
    return 1;
  }
  return second_stage_writers().find(key)->second(w, tif, out);
}

}  // namespace pav
