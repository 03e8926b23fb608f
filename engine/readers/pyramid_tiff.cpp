/*
 * Rebuilds a tiled pyramid level by level: pages are pasted by column and row onto a canvas, and
 * running sums of tile widths and heights tell when a row and then a level is full. A full level
 * goes to a temporary file that takes the place of the previous one, so a loop that stops early
 * still has the last complete level. The source is replaced only after the loop.
 */
#include "engine/readers/pyramid_tiff.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"

namespace pav {

namespace {

constexpr int kTile = 256;

// Page `index` of the open TIFF; false when it does not load.
bool load_page(TStream& file, const std::string& name, int index, TPxBitmap& page) {
  TImageIO io(&page);
  io.Params().SetImageIndex(index);
  // The load before this one moved the stream, and the codec has to start at the file's header.
  file.Seek(0, soBeginning);
  io.LoadFromOpenFileFormat(file, name, iofTIFF);
  return !io.Aborting() && !page.IsEmpty();
}

// A level canvas of W x H in 24-bit colour, null when the size gate refuses it.
std::unique_ptr<TPxBitmap> canvas(std::int64_t W, std::int64_t H) {
  if (W <= 0 || H <= 0 || !PxCheckImageSize(W, H, 24)) return nullptr;
  return std::make_unique<TPxBitmap>(int(W), int(H), px24RGB);
}

}  // namespace

int tjp_tif2tif(const std::string& tif_file) {
  try {
    TImageIO probe;
    probe.ParamsFromFile(tif_file);
    const int pages = probe.Params().TIFF_ImageCount();
    if (probe.Aborting() || pages <= 3) return 1;
    auto file = std::make_unique<TPxWideFileStream>(tif_file, fmOpenRead);
    TPxBitmap tile;
    if (!load_page(*file, tif_file, 0, tile)) return 1;
    // A first tile of 200 x 150 makes the next level 399 x 299, that is two columns (256 + 143)
    // and two rows (256 + 43).
    std::int64_t W = 2 * std::int64_t(tile.GetWidth()) - 1, H = 2 * std::int64_t(tile.GetHeight()) - 1;
    auto level = canvas(W, H);
    if (!level) return 1;
    int L = 0, c = 0, r = 0;
    std::int64_t x = 0, y = 0;
    const std::string done = make_temp_name() + ".tif";
    bool have_level = false;
    for (int k = 1; k < pages; ++k) {
      if (!load_page(*file, tif_file, k, tile)) break;
      tile.SetPixelFormat(px24RGB);
      const std::int64_t X0 = std::int64_t(kTile) * c, Y0 = std::int64_t(kTile) * r;
      if (X0 < W && Y0 < H) tile.CopyRectTo(level.get(), 0, 0, int(X0), int(Y0), tile.GetWidth(), tile.GetHeight());
      x += tile.GetWidth();
      ++c;
      // The computed size may miss the tiles' sum by a little, and doubling widens the gap, so the
      // tolerance grows: up to 2 pixels on the first level, 5 on the second.
      const std::int64_t T = 3 * (L + 1);
      const bool row_done = std::llabs(x - W) < T;
      if (row_done) y += tile.GetHeight(), ++r;
      if (row_done && std::llabs(y - H) < T) {
        // Each level is written apart and only then replaces the one before it.
        const std::string next = make_temp_name() + ".tif";
        TImageIO out(level.get());
        out.SaveToFile(next, iofTIFF);
        std::error_code ec;
        if (!out.Aborting()) std::filesystem::rename(next, done, ec);
        if (out.Aborting() || ec) {
          remove_quiet(next);
          break;
        }
        have_level = true;
        ++L, c = r = 0, x = y = 0;
        W = 2 * W - 1, H = 2 * H - 1;
        // The finished level is already in its file, so a refused canvas loses nothing.
        if (k + 1 < pages && !(level = canvas(W, H))) break;
      } else if (row_done) {
        x = 0, c = 0;
      }
    }
    // The stream must be closed first: Windows does not let an open file be replaced freely.
    file.reset();
    if (have_level) {
      // The level replaces the pyramid in one step; across file systems by a copy.
      std::error_code ec;
      std::filesystem::rename(done, tif_file, ec);
      if (ec) {
        std::filesystem::copy_file(done, tif_file, std::filesystem::copy_options::overwrite_existing, ec);
        remove_quiet(done);
      }
    }
  } catch (...) {
    return 1;
  }
  return 0;
}

}  // namespace pav
