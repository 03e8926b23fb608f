// The vips module: slides, JPEG 2000 and other very large rasters (large_rasters.h), loaded on
// first use.
#include "engine/direct/modules/vips_module.h"

#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {
namespace vips_module {

namespace {

constexpr std::int64_t kHeaderCheckBelow = std::int64_t(1) << 30;
// Uncompressed TIFF data past this needs 64-bit offsets.
constexpr double kBigTiffBytes = 4.0 * 1024 * 1024 * 1024 - 64.0 * 1024 * 1024;
constexpr int kTile = 512;
constexpr int kChildMilliseconds = 6 * 3600 * 1000;
constexpr std::size_t kMaxReason = 4000;

struct VipsUnref {
  void operator()(VipsImage* i) const {
    if (i) g_object_unref(i);
  }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

std::string vips_reason(const char* what) {
  std::string e = vips_error_buffer();
  vips_error_clear();
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  const std::size_t nl = e.rfind('\n');
  if (nl != std::string::npos) e = e.substr(nl + 1);
  return std::string(what) + (e.empty() ? "" : " (" + e + ")");
}

// The work runs in an engine process of its own that alone initialises libvips (see
// large_raster_child). A fork of this process without exec would copy the locks its other
// threads hold at that moment (the allocator's, the loader's), and the copy waits for them
// forever once it allocates.
std::string in_vips_process(const std::vector<std::string>& args) {
  const ScopedFolder work;
  if (!work.made()) return "no work folder for the converter";
  ToolCommand cmd((platform::program_dir() / "pavengine8").string(), {kLargeRasterMode});
  // The process starts afresh: it takes the cores this job gives the library from its caller.
  cmd.arg(std::to_string(platform::library_threads()));
  for (const std::string& a : args) cmd.arg(a);
  const std::string said = work / "reason.txt";
  cmd.to(said);
  const int rc = run_cmd_and_wait_timeout(cmd, kHidden, kChildMilliseconds);
  if (rc == 0) return {};
  if (rc == kRunNotStarted) return "the converter could not be started";
  if (rc == kRunEndedEarly) return "the converter was stopped";
  if (rc > 128) return "the converter stopped on signal " + std::to_string(rc - 128);
  std::string why;
  if (exists_file(said)) why = platform::read_file_bytes(said).substr(0, kMaxReason);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why.empty() ? "the converter failed" : why;
}

enum class Kind { kTif, kPng, kJpg, kOther };
Kind kind_of(const std::string& output) {
  const std::string d = own_extension(output);
  return d == ".tif" ? Kind::kTif : d == ".png" ? Kind::kPng : d == ".jpg" ? Kind::kJpg : Kind::kOther;
}

// Saves by the output's extension, in the child. TIFF is deflated, as BigTIFF when the pixels
// would pass 4 GiB: vips only switches by itself when it does not compress. Quality -1 keeps
// libvips' own default.
std::string save_image(VipsImage* im, const std::string& output, int jpeg_quality, bool tiff_as_jpeg = false,
                       int tiff_quality = 75) {
  int rc = -1;
  switch (kind_of(output)) {
    case Kind::kTif: {
      const double bytes = double(VIPS_IMAGE_SIZEOF_IMAGE(im));
      const gboolean big = bytes > kBigTiffBytes ? TRUE : FALSE;
      rc = tiff_as_jpeg ? vips_tiffsave(im, output.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, "Q",
                                        tiff_quality, "bigtiff", big, nullptr)
                        : vips_tiffsave(im, output.c_str(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                        "bigtiff", big, nullptr);
      break;
    }
    case Kind::kPng: rc = vips_pngsave(im, output.c_str(), nullptr); break;
    case Kind::kJpg:
      rc = jpeg_quality < 0 ? vips_jpegsave(im, output.c_str(), nullptr)
                            : vips_jpegsave(im, output.c_str(), "Q", std::clamp(jpeg_quality, 1, 100), nullptr);
      break;
    case Kind::kOther: return "the destination is not TIFF, PNG or JPEG";
  }
  if (rc != 0) return vips_reason("the image cannot be saved");
  // A result is sound when its header reads with a size; files of 1 GiB and more are taken as
  // they are. vips reads the header here, BigTIFF included.
  if (get_file_size(output) < kHeaderCheckBelow) {
    VipsPtr check(vips_image_new_from_file(output.c_str(), nullptr));
    if (!check || check->Xsize <= 0 || check->Ysize <= 0) return vips_reason("the result cannot be read back");
  }
  return {};
}

// Keeps the output when the converter wrote one without a fault: a picture of a few pixels is a
// picture, however few bytes it takes.
int judge(const std::string& output, std::string reason, std::string& why) {
  if (reason.empty() && exists_file(output) && get_file_size(output) > 0) return 0;
  remove_quiet(output);
  why = reason.empty() ? "the converter wrote no result" : reason;
  return 1;
}

// The calls of the converter's process: each returns why it failed, empty on success.
std::string slide_work(const std::string& source, const std::string& output, int level) {
  VipsImage* raw = nullptr;
  const int rc = level >= 0 ? vips_openslideload(source.c_str(), &raw, "level", level, nullptr)
                            : vips_openslideload(source.c_str(), &raw, nullptr);
  VipsPtr im(raw);
  if (rc != 0 || !im) return vips_reason(level >= 0 ? "the slide has no such level" : "the slide cannot be read");
  return save_image(im.get(), output, -1);
}

std::string jp2_work(const std::string& source, const std::string& output) {
  VipsImage* raw = nullptr;
  VipsPtr im(vips_jp2kload(source.c_str(), &raw, nullptr) == 0 ? raw : nullptr);
  if (!im) return vips_reason("the JPEG 2000 file cannot be read");
  return save_image(im.get(), output, -1);
}

bool to_int(const std::string& text, int& v) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  return r.ec == std::errc() && r.ptr == end;
}

std::string tiles_work(const std::string& ets, const std::string& output, int jpg_quality, int tif_quality);

std::string child_work(const std::vector<std::string>& a) {
  int level = 0, q = 0, tq = 0;
  if (a.size() == 4 && a[0] == "slide" && to_int(a[3], level)) return slide_work(a[1], a[2], level);
  if (a.size() == 3 && a[0] == "jp2") return jp2_work(a[1], a[2]);
  if (a.size() == 5 && a[0] == "tiles" && to_int(a[3], q) && to_int(a[4], tq)) return tiles_work(a[1], a[2], q, tq);
  return "the converter was called with unknown arguments";
}

int slide_level(const std::string& source, const std::string& output, int level, std::string& why) {
  remove_quiet(output);
  return judge(output, in_vips_process({"slide", source, output, std::to_string(level)}), why);
}

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// One tile's bytes inside the tile file, read through a vips source of its own: the tile is
// read when the join reaches it, with no copy of it in memory or on disk before.
struct TileWindow {
  int fd;
  std::int64_t start, size, pos;
};

gint64 window_read(VipsSourceCustom*, void* buffer, gint64 length, TileWindow* w) {
  const std::int64_t n = std::min<std::int64_t>(length, w->size - w->pos);
  if (n <= 0) return 0;
  const ssize_t got = ::pread(w->fd, buffer, std::size_t(n), off_t(w->start + w->pos));
  if (got < 0) return -1;
  w->pos += got;
  return got;
}

gint64 window_seek(VipsSourceCustom*, gint64 offset, int whence, TileWindow* w) {
  const std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? w->pos + offset : w->size + offset;
  if (to < 0 || to > w->size) return -1;
  w->pos = to;
  return to;
}

// The JPEG of one window, read as the output needs its rows; null when it is no JPEG.
VipsPtr load_tile(TileWindow& w) {
  VipsSourceCustom* custom = vips_source_custom_new();
  if (!custom) return nullptr;
  g_signal_connect(custom, "read", G_CALLBACK(window_read), &w);
  g_signal_connect(custom, "seek", G_CALLBACK(window_seek), &w);
  VipsImage* raw = nullptr;
  const int rc = vips_jpegload_source(VIPS_SOURCE(custom), &raw, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  g_object_unref(custom);  // the image holds the source as long as it needs it
  return VipsPtr(rc == 0 ? raw : nullptr);
}

// The tiles of the SIS file `ets` joined into the output. Each cell is a 512 x 512 tile: a
// missing tile is white, a short one sits on white at its top left, a larger one is cut to the
// cell. The tiles are decoded where they lie in the tile file, and the join streams from them to
// the output.
std::string tiles_work(const std::string& ets, const std::string& output, int jpg_quality, int tif_quality) {
  std::vector<TSisTile> tiles;
  int columns = 0, rows = 0;
  if (sis_tile_table(ets, tiles, columns, rows) != 0 || columns <= 0 || rows <= 0)
    return "the slide's tile file holds no tiles";
  const FileDescriptor file(::open(ets.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return "the slide's tile file cannot be opened";
  // A later entry for the same cell takes its place, as it overwrote the earlier tile.
  std::vector<const TSisTile*> at(std::size_t(columns) * std::size_t(rows), nullptr);
  for (const TSisTile& t : tiles)
    if (t.x < std::uint32_t(columns) && t.y < std::uint32_t(rows)) at[std::size_t(t.y) * columns + t.x] = &t;
  std::vector<TileWindow> windows;
  windows.reserve(at.size());  // the sources keep pointers into it
  VipsImage *black = nullptr, *lit = nullptr, *white = nullptr;
  if (vips_black(&black, kTile, kTile, "bands", 3, nullptr) != 0) return vips_reason("no white tile");
  VipsPtr b(black);
  if (vips_linear1(b.get(), &lit, 1.0, 255.0, nullptr) != 0) return vips_reason("no white tile");
  VipsPtr l(lit);
  if (vips_cast_uchar(l.get(), &white, nullptr) != 0) return vips_reason("no white tile");
  VipsPtr w(white);
  std::vector<VipsPtr> cells;
  cells.reserve(at.size());
  for (const TSisTile* tile : at) {
    VipsPtr t;
    if (tile) {
      windows.push_back({file.fd, std::int64_t(tile->offset), std::int64_t(tile->size), 0});
      t = load_tile(windows.back());
    }
    vips_error_clear();
    VipsImage* cell = nullptr;
    if (t && t->Bands == 1) {
      // A grey tile becomes three equal bands.
      VipsImage* three = nullptr;
      VipsImage* grey[3] = {t.get(), t.get(), t.get()};
      if (vips_bandjoin(grey, &three, 3, nullptr) == 0) t.reset(three);
    }
    if (t && t->Bands == 3 &&
        vips_embed(t.get(), &cell, 0, 0, kTile, kTile, "extend", VIPS_EXTEND_WHITE, nullptr) == 0) {
      cells.emplace_back(cell);
    } else {
      g_object_ref(w.get());
      cells.emplace_back(w.get());
    }
  }
  std::vector<VipsImage*> in;
  in.reserve(cells.size());
  for (const VipsPtr& c : cells) in.push_back(c.get());
  VipsImage* joined = nullptr;
  if (vips_arrayjoin(in.data(), &joined, int(in.size()), "across", columns, nullptr) != 0)
    return vips_reason("the tiles cannot be joined");
  VipsPtr j(joined);
  return save_image(j.get(), output, jpg_quality, true, tif_quality);
}

}  // namespace

int convert_svs(const std::string& source, const std::string& output, int level, const TMainSettings&,
                std::string& why) {
  return slide_level(source, output, level, why);
}

int convert_scn(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  return slide_level(source, output, s.scn_level, why);
}

int convert_jp2(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  remove_quiet(output);
  std::string reason = in_vips_process({"jp2", source, output});
  if (judge(output, reason, why) == 0) return 0;
  // The viewer-converter of the desktop build has no counterpart here; the raster converter is
  // the last try.
  ToolCommand cmd("convert.exe", {"-limit", "memory", "1GiB"});
  const Kind k = kind_of(output);
  if (k == Kind::kTif) cmd.arg("-compress").arg("lzw");
  if (k == Kind::kJpg) cmd.arg("-quality").arg(std::to_string(s.jpg_quality));
  cmd.arg("jp2:" + source);
  cmd.arg((k == Kind::kTif ? "tif:" : k == Kind::kPng ? "png:" : "jpg:") + output);
  if (run_and_wait(cmd, kHidden) == 0 && judge(output, {}, reason) == 0) return 0;
  remove_quiet(output);
  // As the readers report a file they cannot read: its name, then why.
  why = "\"" + source + "\": the JPEG 2000 file cannot be converted";
  return 1;
}

int convert_psb(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  remove_quiet(output);
  const Kind k = kind_of(output);
  if (k == Kind::kOther) {
    why = "the destination is not TIFF, PNG or JPEG";
    return 1;
  }
  const ScopedFolder work;
  if (!work.made()) {
    why = "no work folder for the converter";
    return 1;
  }
  std::error_code ec;
  const std::uintmax_t free_bytes = fs::space(work.path(), ec).available;
  {
    std::ofstream policy(work / "policy.xml");
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"300KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"300KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"90GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\""
           << (ec ? std::uintmax_t(1) << 30 : free_bytes) << "B\"/>\n</policymap>\n";
    if (!policy) {
      why = "the converter's policy cannot be written";
      return 1;
    }
  }
  ToolCommand cmd("convert.exe", {"-define", "registry:temporary-path=" + work.path(), "psb:" + source, "-depth", "8"});
  if (k == Kind::kTif) cmd.arg("-compress").arg("lzw");
  if (k == Kind::kJpg) cmd.arg("-quality").arg(std::to_string(s.jpg_quality));
  // A layered document gives its merged image only.
  cmd.arg("-delete").arg("1--1");
  cmd.arg((k == Kind::kTif ? "tif:" : k == Kind::kPng ? "png:" : "jpg:") + output);
  cmd.env.push_back("MAGICK_CONFIGURE_PATH=" + work.path());
  cmd.env.push_back("MAGICK_TEMPORARY_PATH=" + work.path());
  if (run_and_wait(cmd, kHidden) == 0 && exists_file(output) && get_file_size(output) > 0) return 0;
  remove_quiet(output);
  why = "\"" + source + "\": the large Photoshop document cannot be converted";
  return 1;
}

std::string vsi_tile_file(const std::string& vsi) {
  const fs::path p(vsi);
  const std::string name = p.filename().string();
  if (name.size() <= 4) return {};
  const std::string base = p.parent_path().string() + "/_" + name.substr(0, name.size() - 4) + "_/";
  for (const char* stack : {"stack10001/frame_t.ets", "stack1/frame_t.ets"})
    if (exists_file(base + stack)) return base + stack;
  return {};
}

int convert_vsi(const std::string& source, const std::string& output, const TMainSettings& s, std::string& why) {
  remove_quiet(output);
  const std::string ets = vsi_tile_file(source);
  if (ets.empty()) {
    why = "the slide's tile folder is missing";
    return 1;
  }
  std::vector<TSisTile> tiles;
  int columns = 0, rows = 0;
  if (sis_tile_table(ets, tiles, columns, rows) != 0 || columns <= 0 || rows <= 0) {
    why = "the slide's tile file holds no tiles";
    return 1;
  }
  if (std::int64_t(columns) * kTile > VIPS_MAX_COORD || std::int64_t(rows) * kTile > VIPS_MAX_COORD) {
    why = "the slide is larger than the converter takes";
    return 1;
  }
  const std::string reason =
      in_vips_process({"tiles", ets, output, std::to_string(s.jpg_quality), std::to_string(s.tif_jpg_quality)});
  return judge(output, reason, why);
}

int large_raster_child(const std::vector<std::string>& args) {
  std::string why;
  int threads = 0;
  if (args.empty() || !to_int(args[0], threads) || threads < 1) {
    why = "the converter was called with unknown arguments";
  } else if (VIPS_INIT("pavengine8") != 0) {
    why = "libvips cannot start";
  } else {
    vips_cache_set_max(0);
    vips_concurrency_set(threads);
    why = child_work(std::vector<std::string>(args.begin() + 1, args.end()));
    vips_shutdown();
  }
  std::fputs(why.c_str(), stdout);
  std::fflush(stdout);
  return why.empty() ? 0 : 1;
}

}  // namespace vips_module
}  // namespace pav

extern "C" const void* pav_vips_table() {
  namespace m = pav::vips_module;
  static const pav::TVipsModule table{m::convert_svs, m::convert_scn, m::convert_jp2,
                                      m::convert_vsi, m::convert_psb, m::vsi_tile_file,
                                      m::large_raster_child};
  return &table;
}
