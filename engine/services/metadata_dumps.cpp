#include "engine/services/metadata_dumps.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/services/base64.h"
#include "engine/services/file_utils.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

// Pages the colour test renders of a document at most.
constexpr int kMaxProbedPages = 2000;

void dump_group(const std::string& image, const std::string& text, const char* group) {
  // "--" ends exiftool's options: a name with a leading "-" stays a file.
  exec_cmd(ToolCommand("exiftool.exe", {group, "--", image}).to(text));
}

// A rendering of the first page (EPS bounding box) by the interpreter; true when it exists.
bool render_preview(const std::string& file, const std::string& out, const std::string& device, int dpi,
                    std::vector<std::string> extra = {}) {
  TPsRun run;
  run.device = device;
  run.resolution = dpi;
  run.output = out;
  run.input = file;
  run.options = {"-dEPSCrop"};
  run.options.insert(run.options.end(), extra.begin(), extra.end());
  return run_ps_interpreter(run, out);
}

// The bit depth a page asks for: grey pages of up to 4 levels 1, other grey pages up to 400
// levels 8, everything else 24.
int page_depth(TPxBitmap& page) {
  TImageProc proc;
  proc.SetAttachedPxBitmap(&page);
  const int n = proc.CalcImageNumColors();
  if (n > 400 || !page.IsGrayScale()) return 24;
  return n <= 4 ? 1 : 8;
}

}  // namespace

void dump_exif(const std::string& image, const std::string& text) { dump_group(image, text, "-exif:all"); }
void dump_xmp(const std::string& image, const std::string& text) { dump_group(image, text, "-xmp:all"); }

std::string dicom_get_tag(const std::string& file, const std::string& name, std::string& value) {
  value.clear();
  TImageIO io;
  io.ParamsFromFile(file);
  const TPxDICOMTags& tags = io.Params().DICOM_Tags;
  // Any real DICOM file holds attributes (its meta header at least): none is a broken file.
  if (io.Aborting() || io.Params().FileType != iofDICOM || tags.Count() == 0)
    throw std::runtime_error(file + ": no DICOM attributes could be read");
  const std::string want = lower_ascii(name);
  for (int i = 0; i < tags.Count(); ++i) {
    if (lower_ascii(tags.GetTagDescription(i)) != want) continue;
    value = tags.GetTagString(i);
    // Text values are padded to an even length with one blank (or zero byte); leading blanks stay.
    const PPxDICOMTag t = tags.GetTag(i);
    if (t && t->DataLen > 0 && t->DataLen % 2 == 0 && !value.empty() &&
        static_cast<std::int32_t>(value.size()) == t->DataLen && value.back() == ' ')
      value.pop_back();
    break;
  }
  return value;
}

int add_xmp_thumbnail(const std::string& file) {
  const ScopedFile jpeg(make_temp_name() + ".jpg"), xmp(make_temp_name() + ".xmp");
  if (!render_preview(file, jpeg, "jpeg", 36, {"-dGraphicsAlphaBits=4", "-dTextAlphaBits=1"})) return 0;
  int w = 0, h = 0;
  try {
    TPxBitmap image;
    TImageIO io(&image);
    io.LoadFromFile(jpeg);
    if (io.Aborting() || image.IsEmpty()) return 0;
    TImageProc proc;
    proc.SetAttachedPxBitmap(&image);
    proc.Resample(160, -1, rfTriangle, true);
    w = image.GetWidth(), h = image.GetHeight();
    TImageIO out(&image);
    out.SaveToFile(jpeg);
    if (out.Aborting()) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  // exiftool writes the structure with a short placeholder image, which is then replaced by the
  // thumbnail's own bytes: its command line never carries the picture.
  run_and_wait(ToolCommand("exiftool.exe", {"-xmp:Thumbnails={Width=" + std::to_string(w) + ",Height=" + std::to_string(h) +
                                                ",Format=JPEG,Image=sss}",
                                            "--", xmp.path()}));
  if (!exists_file(xmp)) return 0;
  try {
    const std::string b64 = base64_encode(platform::read_file_bytes(jpeg.path()));
    platform::TextFile t = platform::read_text_file(xmp.path(), platform::TextEncoding::Utf8);
    bool placed = false;
    for (std::string& line : t.lines)
      if (!placed && trim_blanks(line) == "<xmpGImg:image>c3Nz") {
        const std::size_t at = line.find("<xmpGImg:image>");
        line = line.substr(0, at) + "<xmpGImg:image>" + b64;
        placed = true;
      }
    if (!placed) return 0;
    std::string bytes;
    for (const std::string& line : t.lines) bytes += line + "\n";
    platform::write_file_atomic(xmp.path(), bytes);
  } catch (const std::exception&) {
    return 0;
  }
  const ExiftoolSource source(xmp.path());
  ToolCommand c("exiftool.exe", {"-overwrite_original", "-TagsFromFile", source.arg(), "-all:all", "--", file});
  if (source.folder().empty()) run_and_wait(c);
  else exec_cmd_in_dir(c, source.folder());
  remove_quiet(file + "_original");
  return 0;
}

int add_eps_tiff_preview(const std::string& file) {
  const ScopedFile tif(make_temp_name() + ".tif"), eps(make_temp_name() + ".eps");
  if (!render_preview(file, tif, "tiff12nc", 36, {"-sCompression=lzw", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1"}))
    return 0;
  // epstool knows no end of options: a name with a leading "-" goes as "./-name".
  const std::string f = !file.empty() && file[0] == '-' ? "./" + file : file;
  run_and_wait(ToolCommand("epstool.exe", {"--add-user-preview", tif.path(), f, eps.path()}));
  if (exists_file(eps)) {
    try {
      platform::AtomicFile out(file);
      if (out.ok() && !out.copy_from(eps.path())) out.commit();
    } catch (const std::exception&) {
      // The EPS stays as it was.
    }
  }
  return 0;
}

int recompress_postscript(const std::string& file, int density) {
  if (!exists_file(file) || density <= 0) return 1;
  const ScopedFile tif(make_temp_name() + ".tif"), out(make_temp_name() + own_extension(file));
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = density;
  run.output = tif;
  run.input = file;
  if (own_extension(file) == ".eps") run.options = {"-dEPSCrop"};
  if (!run_ps_interpreter(run, tif)) return 1;
  try {
    TPxBitmap page;
    TImageIO reader(&page), writer(&page);
    const int pages = std::max(1, reader.LoadFromFileTIFF(tif));
    for (int i = 0; i < pages; ++i) {
      if (i > 0) {
        reader.Params().SetImageIndex(i);
        reader.LoadFromFileTIFF(tif);
      }
      if (reader.Aborting() || page.IsEmpty()) return 1;
      // The page at the size it was rendered from: pixels at the density.
      writer.Params().PS_PaperWidth = std::max(1, static_cast<int>(std::nearbyint(page.GetWidth() * 72.0 / density)));
      writer.Params().PS_PaperHeight = std::max(1, static_cast<int>(std::nearbyint(page.GetHeight() * 72.0 / density)));
      writer.Params().PS_Compression = ioPS_RLE;
      if (i == 0) writer.CreatePSFile(out);
      writer.SaveToPS();
      if (writer.Aborting()) return 1;
    }
    writer.ClosePSFile();
    if (writer.Aborting() || !exists_file(out)) return 1;
    platform::AtomicFile target(file);
    if (!target.ok() || target.copy_from(out.path()) || target.commit()) return 1;
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

int postscript_color_depth(const std::string& file, bool first_page, int& resolution, bool all_pages) {
  TDepthProbe probe;
  return postscript_color_depth(file, first_page, resolution, all_pages, probe);
}

int postscript_color_depth(const std::string& file, bool first_page, int& resolution, bool all_pages,
                           TDepthProbe& probe) {
  int result = 24;
  probe.timed_out = false;
  const ScopedFile tif(make_temp_name() + ".tif");
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = 16;
  run.output = tif.path();
  run.input = file;
  run.time_limit_ms = probe.time_limit_ms;
  // Without colour management: its grey-to-RGB profile tints grey levels (136,137,136), and a
  // grey page would count as colour.
  run.options = {"-dEPSCrop", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1", "-dUseFastColor"};
  if (!probe.pages.empty()) {
    const std::size_t n = first_page && !all_pages ? 1 : probe.pages.size();
    run.options.push_back("-sPageList=" + ps_page_list({probe.pages.begin(), probe.pages.begin() + long(n)}));
  } else if (first_page && !all_pages) {
    run.first_page = run.last_page = 1;
  } else {
    // A document that writes pages without end is looked at up to a bound.
    run.first_page = 1;
    run.last_page = kMaxProbedPages;
  }
  const int rc = run_ps(run);
  if (rc == kRunEndedEarly) {
    probe.timed_out = true;
    return result;
  }
  if (rc != 0 || get_file_size(tif.path()) <= 0) return result;
  try {
    TPxBitmap page;
    TImageIO io(&page);
    const int pages = io.LoadFromFileTIFF(tif);
    // A later page that needs more depth raises it; one that cannot be read ends the look.
    for (int i = 0; i < std::max(pages, 1); ++i) {
      if (i > 0) {
        io.Params().SetImageIndex(i);
        io.LoadFromFileTIFF(tif);
      }
      if (io.Aborting() || page.IsEmpty()) break;
      const long long k = (static_cast<long long>(page.GetWidth()) + page.GetHeight()) * resolution / 16;
      if (k > 70000) resolution = static_cast<int>(std::nearbyint(resolution * 70000.0 / static_cast<double>(k)));
      const int d = page_depth(page);
      result = i == 0 ? d : std::max(result, d);
      if (result >= 24) break;
    }
  } catch (const std::exception&) {
  }
  return result;
}

}  // namespace pav
