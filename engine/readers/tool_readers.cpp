#include "engine/readers/tool_readers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/readers/decoded_pages.h"
#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/run_end_reason.h"
#include "engine/services/tool_runner.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Time limits: a tool that hangs on a crafted file ends with its tree killed.
constexpr int kToolMs = 120000;
constexpr int kVideoMs = 600000;
// Frames of one video held at most; more are left out and the log says so.
constexpr int kMaxVideoFrames = 3000;
constexpr std::int64_t kMaxVideoBytes = std::int64_t(4) << 30;

// Removes the files and folders a call made, whatever way it ends.
struct TempGuard {
  std::vector<std::string> files;
  std::string folder;
  ~TempGuard() {
    for (const auto& f : files) remove_quiet(f);
    if (!folder.empty()) delete_tree(folder);
  }
};

// Every page of a file a tool wrote, through the image hub (TIFF pages by index).
bool load_pages(const std::string& file, TPxDecodedFrames& frames, std::string* why) {
  TImageIO counter;
  const int count = own_extension(file) == ".tif" ? std::max(1, counter.TIFFImageCountOfFile(file)) : 1;
  for (int i = 0; i < count; ++i) {
    TPxDecodedFrame f;
    f.Image = std::make_unique<TPxBitmap>();
    TImageIO io(f.Image.get());
    io.Params().SetImageIndex(i);
    io.Params().BMP_HandleTransparency = true;
    io.LoadFromFile(file);
    if (io.Aborting() || f.Image->IsEmpty()) {
      *why = io.ErrorText().empty() ? "the tool's output cannot be read" : io.ErrorText();
      return false;
    }
    // The tool's page keeps the resolution it gives (a DjVu page its dpi).
    f.DpiX = io.Params().DpiX(), f.DpiY = io.Params().DpiY();
    frames.push_back(std::move(f));
  }
  return true;
}

// The line of a tool's error output that says most: the first naming an error, else the first.
std::string first_message(const std::string& file) {
  std::vector<std::string> lines;
  try {
    lines = platform::read_text_file(file, platform::TextEncoding::Utf8).lines;
  } catch (const std::exception&) {
    return {};
  }
  const std::string* pick = nullptr;
  for (const std::string& l : lines) {
    if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!pick) pick = &l;
    if (l.find("rror") != std::string::npos) {
      pick = &l;
      break;
    }
  }
  if (!pick) return {};
  constexpr std::size_t kMaxSaid = 300;
  return pick->size() > kMaxSaid ? pick->substr(0, kMaxSaid) + "..." : *pick;
}

}  // namespace

ToolOutcome run_tool_reading(ToolCommand cmd, int ms) {
  const ScopedFile err(make_temp_name() + ".txt");
  cmd.stderr_file = err.path();
  ToolOutcome o;
  o.rc = run_cmd_and_wait_timeout(cmd, kHidden, ms);
  o.said = first_message(err.path());
  return o;
}

std::string tool_failure_reason(const ToolOutcome& o, const std::string& what, int ms) {
  if (o.rc == kRunNotStarted) return what + " is not installed";
  if (o.rc == kRunEndedEarly) return ended_early_reason(what, ms);
  if (o.rc == 0) return what + " could not read the file" + (o.said.empty() ? "" : ": " + o.said);
  std::string why = what + " failed with exit code " + std::to_string(o.rc);
  return o.said.empty() ? why : why + ": " + o.said;
}

TResult run_and_take(TPavRead& r, const ToolCommand& cmd, const std::string& out, const std::string& what, int ms) {
  const ToolOutcome o = run_tool_reading(cmd, ms);
  // A tool that failed may still leave a file (ImageMagick writes a black page for a truncated
  // source): only a clean exit makes its output the source's pages.
  // A reader earlier in the chain that said why keeps its reason first: it knew the format
  // better. What the tool said goes with it.
  auto fail = [&](const std::string& why) {
    remove_quiet(out);
    return TResult::fail(r.error_text.empty() ? why : why.empty() ? r.error_text : r.error_text + "; " + why);
  };
  if (o.rc != 0) return fail(tool_failure_reason(o, what, ms));
  if (get_file_size(out) <= 0)
    return fail(!r.error_text.empty() && o.said.empty() ? std::string() : tool_failure_reason(o, what, ms));
  TPxDecodedFrames frames;
  if (!load_pages(out, frames, &r.error_text)) return TResult::fail(r.error_text);
  return deliver_decoded(r, frames);
}

namespace {

// ImageMagick with the coder named: `coder` prefixes the source, `frame` picks one of its images.
TResult magick_read(TPavRead& r, const std::string& coder, const std::vector<std::string>& after, int frame = -1) {
  TempGuard g;
  const std::string out = make_temp_name() + ".tif";
  g.files.push_back(out);
  ToolCommand cmd("convert.exe", {coder + ":" + r.s_file + (frame >= 0 ? "[" + std::to_string(frame) + "]" : "")});
  for (const auto& a : after) cmd.arg(a);
  cmd.arg("TIFF:" + out);
  return run_and_take(r, cmd, out, "ImageMagick");
}

TResult dds_read(TPavRead& r, int) { return magick_read(r, "DDS", {"-depth", "8"}); }
TResult pdd_read(TPavRead& r, int) { return magick_read(r, "PSD", {}, 1); }
TResult im_read(TPavRead& r, int) {
  static const std::pair<const char*, const char*> coders[] = {{";wpg;", "WPG"}, {";avif;", "AVIF"}};
  const std::string key = extension_key(r.s_file);
  for (const auto& [k, coder] : coders)
    if (key == k) return magick_read(r, coder, {"-depth", "8", "-compress", "lzw"});
  return TResult::fail("no ImageMagick coder is named for this extension");
}

// GDAL with the input driver named; its auxiliary .aux.xml files are never written.
TResult gdal_read(TPavRead& r, const char* driver) {
  TempGuard g;
  const std::string out = make_temp_name() + ".tif";
  g.files.push_back(out);
  ToolCommand cmd("gdal_translate.exe", {"--config", "GDAL_PAM_ENABLED", "NO", "-q", "-if", driver, "-of", "GTiff",
                                         r.s_file, out});
  return run_and_take(r, cmd, out, "gdal_translate");
}

TResult jbig2_read(TPavRead& r, int) {
  TempGuard g;
  const std::string out = make_temp_name() + ".pbm";
  g.files.push_back(out);
  ToolCommand cmd("jbig2dec18.exe", {"-t", "pbm", "-o", out, r.s_file});
  return run_and_take(r, cmd, out, "jbig2dec");
}

TResult sff_read(TPavRead& r, int) {
  TempGuard g;
  const std::string out = make_temp_name() + ".tif";
  g.files.push_back(out);
  ToolCommand cmd("sfftobmp.exe", {"-q", "-t", r.s_file, "-o", out});
  return run_and_take(r, cmd, out, "sfftobmp");
}

// ffmpeg reads only local files, with the demuxers named.
ToolCommand ffmpeg_input(const std::string& path, const char* demuxers) {
  return ToolCommand("ffmpeg.exe", {"-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file",
                                    "-format_whitelist", demuxers, "-i", "file:" + fs::absolute(path).string()});
}

TResult video_read(TPavRead& r, int) {
  const std::string rate = video_rate_arg(r.pSettings->video_rate);
  if (rate.empty()) {
    return TResult::fail("the video frame rate \"" + r.pSettings->video_rate + "\" is not a number above 0 and at most 1000");
  }
  TempGuard g;
  g.folder = make_temp_name();
  std::error_code ec;
  fs::create_directories(g.folder, ec);
  ToolCommand cmd = ffmpeg_input(r.s_file, kVideoDemuxers);
  for (const char* a : {"-frames:v", "3000", "-r"}) cmd.arg(a);
  cmd.arg(rate).arg("-pix_fmt").arg("rgb24").arg(g.folder + "/%05d.png");
  const ToolOutcome o = run_tool_reading(cmd, kVideoMs);
  if (o.rc != 0) {
    return TResult::fail(tool_failure_reason(o, "ffmpeg", kVideoMs));
  }
  // Frames in name order (the numbers have five digits).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(g.folder, ec))
    if (e.is_regular_file()) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    return TResult::fail("ffmpeg could not read the video");
  }
  TPxDecodedFrames frames;
  std::int64_t bytes = 0;
  for (const std::string& n : names) {
    if (int(frames.size()) >= kMaxVideoFrames || bytes > kMaxVideoBytes) break;
    if (!load_pages(n, frames, &r.error_text)) return TResult::fail(r.error_text);
    bytes += std::int64_t(frames.back().Image->GetRowLen()) * frames.back().Image->GetHeight();
    remove_quiet(n);
  }
  return deliver_decoded(r, frames);
}

TResult dat_mpeg_read(TPavRead& r, int) {
  TempGuard g;
  const std::string out = make_temp_name() + ".png";
  g.files.push_back(out);
  ToolCommand cmd = ffmpeg_input(r.s_file, "mpeg,mpegvideo,mpegts");
  for (const char* a : {"-frames:v", "1", "-f", "image2"}) cmd.arg(a);
  cmd.arg(out);
  return run_and_take(r, cmd, out, "ffmpeg");
}

// 320 x 240 pixels of 16-bit RGB 5-6-5, little-endian, no header.
TResult dat_raw_read(TPavRead& r, int) {
  std::string bytes;
  if (!read_source_bytes(r, bytes)) return TResult::fail(r.error_text);
  constexpr int w = 320, h = 240;
  if (bytes.size() != std::size_t(w) * h * 2) {
    return TResult::fail("not a 320 x 240 RGB 5-6-5 frame");
  }
  TPxDecodedFrames frames(1);
  frames[0].Image = std::make_unique<TPxBitmap>();
  if (!frames[0].Image->Allocate(w, h, px24RGB)) {
    return TResult::fail("not enough memory for the image");
  }
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (int y = 0; y < h; ++y) {
    std::uint8_t* d = frames[0].Image->GetScanLine(y);
    for (int x = 0; x < w; ++x, s += 2, d += 3) {
      const unsigned v = unsigned(s[0]) | unsigned(s[1]) << 8;
      const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
      // Each field widened by repeating its high bits, so full scale stays full scale.
      d[0] = std::uint8_t(b5 << 3 | b5 >> 2);
      d[1] = std::uint8_t(g6 << 2 | g6 >> 4);
      d[2] = std::uint8_t(r5 << 3 | r5 >> 2);
    }
  }
  return deliver_decoded(r, frames);
}

}  // namespace

TResult apng_frames_read(TPavRead& r) {
  // apngdis writes the frames beside its input: a private folder holds both.
  TempGuard g;
  g.folder = make_temp_name();
  std::error_code ec;
  fs::create_directories(g.folder, ec);
  const std::string copy = g.folder + "/anim.png";
  fs::copy_file(r.s_file, copy, ec);
  if (ec) {
    return TResult::fail("the file cannot be copied for apngdis (" + ec.message() + ")");
  }
  const ToolOutcome o = run_tool_reading(ToolCommand("apngdis.exe", {copy, "frame"}), kToolMs);
  if (o.rc != 0) {
    return TResult::fail(tool_failure_reason(o, "apngdis", kToolMs));
  }
  // Frame names carry numbers of one width: name order is frame order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(g.folder, ec)) {
    const std::string n = e.path().filename().string();
    if (e.is_regular_file() && n.rfind("frame", 0) == 0 && e.path().extension() == ".png") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    return TResult::fail("apngdis could not split the animation");
  }
  TPxDecodedFrames frames;
  for (const std::string& n : names) {
    if (!load_pages(n, frames, &r.error_text)) return TResult::fail(r.error_text);
    // A frame opaque everywhere goes on without its alpha channel.
    TPxBitmap& b = *frames.back().Image;
    if (b.GetHasAlphaChannel()) {
      b.GetAlphaChannel()->SyncFull();
      if (b.GetAlphaChannel()->GetFull()) b.RemoveAlphaChannel(false);
    }
  }
  return deliver_decoded(r, frames);
}

std::string video_rate_arg(const std::string& setting) {
  std::string v = setting;
  std::replace(v.begin(), v.end(), ',', '.');
  if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos) return {};
  char* end = nullptr;
  const double rate = std::strtod(v.c_str(), &end);
  if (!end || *end != '\0' || !(rate > 0 && rate <= 1000)) return {};
  return v;
}

void add_tool_readers(TReaderSet& set) {
  set.emplace("dds_read", dds_read);
  set.emplace("pdd_read", pdd_read);
  set.emplace("im_read", im_read);
  set.emplace("ntf_read", [](TPavRead& r, int) { return gdal_read(r, "NITF"); });
  set.emplace("kap_read", [](TPavRead& r, int) { return gdal_read(r, "BSB"); });
  set.emplace("jbig2_read", jbig2_read);
  set.emplace("sff_read", sff_read);
  set.emplace("video_read", video_read);
  set.emplace("dat_mpeg_read", dat_mpeg_read);
  set.emplace("dat_raw_read", dat_raw_read);
}

}  // namespace pav
