// pavlargeraster: the converter's process of one conversion of large_rasters.h, the only
// process that initialises libvips. It links libvips and the SIS tile table alone, so it starts as
// fast as vips' own command does; the engine that waits for it never loads the library.
//   pavlargeraster THREADS slide SOURCE OUTPUT LEVEL | jp2 SOURCE OUTPUT |
//                  tiles ETS OUTPUT JPEG_QUALITY TIFF_JPEG_QUALITY
// Why it failed goes to the standard output; the exit code is 0 on success.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/services/sis_tiles.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kHeaderCheckBelow = std::int64_t(1) << 30;
// Uncompressed TIFF data past this needs 64-bit offsets.
constexpr double kBigTiffBytes = 4.0 * 1024 * 1024 * 1024 - 64.0 * 1024 * 1024;
constexpr int kTile = 512;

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

enum class Kind { kTif, kPng, kJpg, kOther };
Kind kind_of(const std::string& output) {
  std::string d = std::filesystem::path(output).extension().string();
  for (char& c : d) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return d == ".tif" ? Kind::kTif : d == ".png" ? Kind::kPng : d == ".jpg" ? Kind::kJpg : Kind::kOther;
}

// The header of the result through the loader of its kind: no loader sniffs at it.
VipsPtr read_back(const std::string& output, Kind kind) {
  VipsImage* raw = nullptr;
  const int rc = kind == Kind::kTif   ? vips_tiffload(output.c_str(), &raw, nullptr)
                 : kind == Kind::kPng ? vips_pngload(output.c_str(), &raw, nullptr)
                                      : vips_jpegload(output.c_str(), &raw, nullptr);
  return VipsPtr(rc == 0 ? raw : nullptr);
}

// Saves by the output's extension. TIFF is deflated, as BigTIFF when the pixels
// would pass 4 GiB: vips only switches by itself when it does not compress. Quality -1 keeps
// libvips' own default.
std::string save_image(VipsImage* im, const std::string& output, int jpeg_quality, bool tiff_as_jpeg = false,
                       int tiff_quality = 75) {
  int rc = -1;
  const Kind kind = kind_of(output);
  switch (kind) {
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
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(output, ec);
  if (ec || size == 0) return "the converter wrote no result";
  if (size < std::uintmax_t(kHeaderCheckBelow)) {
    const VipsPtr check = read_back(output, kind);
    if (!check || check->Xsize <= 0 || check->Ysize <= 0) return vips_reason("the result cannot be read back");
  }
  return {};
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

// libvips loads every module of its folder as it starts (ImageMagick's, poppler's, HEIF's, with
// their own libraries): most of its start-up, and loaders no call here names. Only the slide
// loader is a module; the others used here are built into the library. So libvips starts from a
// private prefix (VIPSHOME) whose module folder holds the slide loader alone. Where the module
// cannot be found the library starts as it is, with all of them.
class SlideModuleOnly {
 public:
  SlideModuleOnly() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&vips_version), &info) == 0 || !info.dli_fname) return;
    std::error_code ec;
    const fs::path libdir = fs::canonical(info.dli_fname, ec).parent_path();
    const std::string folder =
        "vips-modules-" + std::to_string(vips_version(0)) + "." + std::to_string(vips_version(1));
    const fs::path module = libdir / folder / "vips-openslide.so";
    if (ec || !fs::is_regular_file(module, ec)) return;
    std::string base = (fs::temp_directory_path(ec) / "pavlargeraster.XXXXXX").string();
    if (ec || !::mkdtemp(base.data())) return;
    prefix_ = base;
    // libvips looks below the prefix in a folder named as its own library folder, or in "lib".
    for (const fs::path& lib : {fs::path(prefix_) / libdir.filename(), fs::path(prefix_) / "lib"}) {
      fs::create_directories(lib / folder, ec);
      if (!ec) fs::create_symlink(module, lib / folder / module.filename(), ec);
      if (ec) return;
    }
    ::setenv("VIPSHOME", prefix_.c_str(), 1);
  }
  ~SlideModuleOnly() {
    std::error_code ec;
    if (!prefix_.empty()) fs::remove_all(prefix_, ec);
  }
  SlideModuleOnly(const SlideModuleOnly&) = delete;
  SlideModuleOnly& operator=(const SlideModuleOnly&) = delete;

 private:
  std::string prefix_;
};

}  // namespace
}  // namespace pav

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  int threads = 0;
  if (args.empty() || !pav::to_int(args[0], threads) || threads < 1) {
    why = "the converter was called with unknown arguments";
  } else {
    // Before the library starts, while this process has one thread.
    const pav::SlideModuleOnly modules;
    if (VIPS_INIT(argv[0]) != 0) {
      why = "libvips cannot start";
    } else {
      vips_cache_set_max(0);
      vips_concurrency_set(threads);
      why = pav::child_work(std::vector<std::string>(args.begin() + 1, args.end()));
      vips_shutdown();
    }
  }
  std::fputs(why.c_str(), stdout);
  std::fflush(stdout);
  return why.empty() ? 0 : 1;
}
