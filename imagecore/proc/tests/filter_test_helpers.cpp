/*
 * Makes test images, passes them through ImageMagick and measures how far two bitmaps differ. For
 * a reference result, convert writes the input as a PNM file in the process's temporary folder,
 * runs the program and reads its output back; psnr, max_diff or same_pixels can then compare it
 * with another bitmap. Bitmap rows hold blue, green, red, while PNM files hold red, green, blue,
 * so the bytes are swapped both ways.
 */
#include "imagecore/proc/tests/filter_test_helpers.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_bands.h"
#include "platform/process.h"

namespace pav::test {

std::unique_ptr<TPxBitmap> photo(int w, int h) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after short
      // periods; the result runs from -8 to 8.
      const int noise = static_cast<int>((seed >> 16) % 17) - 8;
      const double dx = x - w * 0.35, dy = y - h * 0.4;
      const double disc = std::exp(-(dx * dx + dy * dy) / (2.0 * (w * 0.15) * (w * 0.15)));
      int r = static_cast<int>(255.0 * x / w * 0.6 + 90 * disc);
      int g = static_cast<int>(255.0 * y / h * 0.5 + 60 * disc + 30);
      int bl = static_cast<int>(120 + 80 * std::sin(x * 0.05) * std::cos(y * 0.04));
      if (x > w * 0.6 && x < w * 0.85 && y > h * 0.55 && y < h * 0.8) r = g = bl = 230;  // hard-edged block
      if ((x / 7 + y / 7) % 2 == 0 && x < w / 5 && y > h * 3 / 4) r = g = bl = 20;        // fine checker
      // One noise value serves all three channels. Near the left edge red is close to 0, so a
      // noise of -8 needs the clamp to stay at 0 instead of wrapping to a high value.
      row[x] = TRGB{PxClampByte(bl + noise), PxClampByte(g + noise), PxClampByte(r + noise)};
    }
  }
  return b;
}

std::unique_ptr<TPxBitmap> uniform(int w, int h, TRGB c) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, c);
  return b;
}

std::unique_ptr<TPxBitmap> uniform8(int w, int h, std::uint8_t v) {
  auto b = TPxBitmap::CreateSized(w, h, px8g);
  for (int y = 0; y < h; ++y) std::memset(b->GetScanLine(y), v, static_cast<std::size_t>(w));
  return b;
}

// Expects px24RGB or px8g: any other format takes the grey path, one byte per pixel. Rows are
// packed, without the bitmap's fill bytes.
void write_pnm(TPxBitmap* b, const std::filesystem::path& p) {
  std::ofstream f(p, std::ios::binary);
  const bool rgb = b->GetPixelFormat() == px24RGB;
  f << (rgb ? "P6\n" : "P5\n") << b->GetWidth() << " " << b->GetHeight() << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(b->GetWidth()) * (rgb ? 3 : 1));
  for (int y = 0; y < b->GetHeight(); ++y) {
    const std::uint8_t* s = b->GetScanLine(y);
    for (int x = 0; x < b->GetWidth(); ++x) {
      if (rgb) {
        row[static_cast<std::size_t>(x) * 3] = static_cast<char>(s[x * 3 + 2]);
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(s[x * 3 + 1]);
        row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(s[x * 3]);
      } else {
        row[static_cast<std::size_t>(x)] = static_cast<char>(s[x]);
      }
    }
    f.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

std::unique_ptr<TPxBitmap> read_pnm(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  f >> magic >> w >> h >> maxv;
  // Skips the single whitespace byte after the maximum value; left in, it would shift every sample
  // by one.
  f.get();
  if (!f || (magic != "P6" && magic != "P5") || maxv != 255 || w <= 0 || h <= 0) return nullptr;
  const bool rgb = magic == "P6";
  auto b = TPxBitmap::CreateSized(w, h, rgb ? px24RGB : px8g);
  std::vector<char> row(static_cast<std::size_t>(w) * (rgb ? 3 : 1));
  for (int y = 0; y < h; ++y) {
    f.read(row.data(), static_cast<std::streamsize>(row.size()));
    std::uint8_t* d = b->GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (rgb) {
        d[x * 3] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x) * 3 + 2]);
        d[x * 3 + 1] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x) * 3 + 1]);
        d[x * 3 + 2] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x) * 3]);
      } else {
        d[x] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(x)]);
      }
    }
  }
  // A file that ends early sets the fail bit, so a partly filled bitmap isn't returned.
  return f ? std::move(b) : nullptr;
}

bool run(const std::vector<std::string>& argv) {
  std::error_code ec;
  platform::SpawnOptions o;
  o.out = platform::Redirect::null();
  auto child = platform::ChildProcess::spawn(argv, o, ec);
  if (!child.valid()) return false;
  // There is no time limit, so a program that hangs holds up the test. Only a normal exit with
  // code 0 counts as success.
  const auto r = child.wait_forever();
  return r.end == platform::WaitEnd::Exited && r.exit_code == 0;
}

std::unique_ptr<TPxBitmap> convert(TPxBitmap* in, const std::vector<std::string>& args) {
  static int n = 0;
  const auto dir = temp_dir();
  const bool rgb = in->GetPixelFormat() == px24RGB;
  const auto src = dir / ("in" + std::to_string(n) + (rgb ? ".ppm" : ".pgm"));
  // The counter moves on only here, so both names share a number and the next call gets fresh
  // files.
  const auto dst = dir / ("out" + std::to_string(n++) + (rgb ? ".ppm" : ".pgm"));
  write_pnm(in, src);
  std::vector<std::string> argv{"convert", (rgb ? "ppm:" : "pgm:") + src.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back((rgb ? "ppm:" : "pgm:") + dst.string());
  if (!run(argv)) return nullptr;
  return read_pnm(dst);
}

namespace {
template <class F>
void each_sample(TPxBitmap* a, TPxBitmap* b, F&& f) {
  // Counts bytes, not pixels, by a's size, so b must match it in size and format. At 1 bit per
  // pixel 1 / 8 is 0 and nothing is compared, which is why same_pixels handles px1g itself.
  const int n = a->GetWidth() * (a->GetBitCount() / 8);
  for (int y = 0; y < a->GetHeight(); ++y) {
    std::vector<std::uint8_t> ra(a->GetScanLine(y), a->GetScanLine(y) + n);
    const std::uint8_t* rb = b->GetScanLine(y);
    for (int i = 0; i < n; ++i) f(ra[static_cast<std::size_t>(i)], rb[i]);
  }
}
}  // namespace

double psnr(TPxBitmap* a, TPxBitmap* b) {
  double se = 0;
  long long count = 0;
  each_sample(a, b, [&](int u, int v) {
    se += (u - v) * (u - v);
    ++count;
  });
  // Equal images would divide by zero, so 99 stands for them. If each sample is off by 1, the
  // result is 10 * log10(65025), about 48.1.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / count));
}

int max_diff(TPxBitmap* a, TPxBitmap* b) {
  int m = 0;
  each_sample(a, b, [&](int u, int v) { m = std::max(m, std::abs(u - v)); });
  return m;
}

bool same_pixels(TPxBitmap* a, TPxBitmap* b) {
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() || a->GetPixelFormat() != b->GetPixelFormat())
    return false;
  if (a->GetPixelFormat() == px1g) {
    for (int y = 0; y < a->GetHeight(); ++y)
      for (int x = 0; x < a->GetWidth(); ++x)
        if (a->GetPixels_px1g(x, y) != b->GetPixels_px1g(x, y)) return false;
    return true;
  }
  return max_diff(a, b) == 0;
}

namespace {
// Made on first use, removed when the test program ends.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() / ("pav_proc_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // With an error code a failed delete doesn't throw; an exception leaving this destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

std::filesystem::path temp_dir() {
  static const TempDir dir;
  return dir.path;
}

ScopedCores::ScopedCores(int n) { PxSetRowWorkers(n); }
// Sets 0, not the count found before, so the end of a nested object also cancels the outer one's
// setting.
ScopedCores::~ScopedCores() { PxSetRowWorkers(0); }

}  // namespace pav::test
