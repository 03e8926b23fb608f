/*
 * Builds new pages or a new layout from one image: tiles cut on a grid, grey pages made from
 * colour channels, or a sheet covered with copies. Pages are gathered in a local list and reach
 * the caller's list only when the whole set has been made, so a failed split adds none. Where the
 * result takes the place of the image, as with the sheet or a channel without a page list, it is
 * built in a bitmap of its own and swapped in last.
 */
#include "engine/actions/page_actions.h"

#include "engine/actions/action_units.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

int edit_split_grid(TPxBitmap& image, int rows, int columns) {
  if (image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  // The running sum keeps the fraction of a column, so rounding errors do not pile up: 100 pixels
  // in 3 columns give lines at 33 and 67.
  float s = 0;
  for (int i = 1; i < columns; ++i) {
    s += static_cast<float>(W) / static_cast<float>(columns);
    const int x = action_round(s);
    if (x >= 0 && x < W) image.FillRect(x, 0, x, H - 1, 0);  // lines outside the image are not drawn
  }
  // Row lines use one step rounded beforehand: 100 pixels in 3 rows give lines at 33 and 66. The
  // test keeps a row count of zero away from the division.
  const int step = rows > 0 ? action_round(static_cast<float>(H) / static_cast<float>(rows)) : 0;
  long long total = 0;
  for (int j = 1; j < rows; ++j) {
    total += step;
    if (total >= 0 && total < H) image.FillRect(0, int(total), W - 1, int(total), 0);
  }
  return 0;
}

int edit_split(TPxBitmap& image, int rows, int columns, std::vector<TEditPage>& pages) {
  if (rows < 1 || columns < 1 || image.IsEmpty()) return 1;
  const int W = image.GetWidth(), H = image.GetHeight();
  // Tiles have this rounded size except in the last column and row, which take what is left: 100
  // pixels in 3 columns become 33, 33 and 34.
  const int tw = action_round(static_cast<float>(W) / static_cast<float>(columns));
  const int th = action_round(static_cast<float>(H) / static_cast<float>(rows));
  std::vector<TEditPage> tiles;
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < columns; ++k) {
      const std::int64_t x = std::int64_t(k) * tw, y = std::int64_t(j) * th;
      const std::int64_t w = k == columns - 1 ? W - x : tw, h = j == rows - 1 ? H - y : th;
      // Rounding up can use the width before the last tile: 10 pixels in 6 columns give tiles of
      // 2, and the sixth would start at 10 with nothing left. The whole split fails then.
      if (w < 1 || h < 1 || x >= W || y >= H) return 1;
      // Each tile begins as a copy of the full image and is cropped to its part, so the source
      // stays whole for the next one.
      TEditPage page = make_edit_page(image, nullptr);
      if (!PxCrop(page.bitmap.get(), int(x), int(y), int(x + w - 1), int(y + h - 1))) return 1;
      tiles.push_back(std::move(page));
    }
  for (TEditPage& t : tiles) pages.push_back(std::move(t));
  return 0;
}

namespace {

// One grey page per selected channel of `work` (pixel format `format`, `channels` bytes a pixel).
int separate(TPxBitmap& image, TPxPixelFormat format, const std::vector<bool>& selected,
             std::vector<TEditPage>* pages) {
  // The conversion runs on a copy, so the source keeps its own pixel format when the channels go
  // out as pages.
  TPxBitmap work;
  work.Assign(&image);
  work.RemoveAlphaChannel(false);
  work.SetPixelFormat(format);
  // The length of `selected` is also the pixel stride in the loop below, so it must match the
  // bytes of the format: 3 for RGB, 4 for CMYK.
  const int W = work.GetWidth(), H = work.GetHeight(), n = static_cast<int>(selected.size());
  std::vector<TEditPage> out;
  for (int c = 0; c < n; ++c) {
    if (!selected[static_cast<std::size_t>(c)]) continue;
    TEditPage page;
    page.bitmap = std::make_unique<TPxBitmap>(W, H, px8g);
    page.params = std::make_unique<TPxIOParams>();
    page.params->BitsPerSample = 8;
    page.params->SamplesPerPixel = 1;
    // 24-bit rows run blue, green, red: red is byte 2.
    const int byte = format == px24RGB ? 2 - c : c;
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* s = work.GetScanLine(y);
      std::uint8_t* d = page.bitmap->GetScanLine(y);
      for (int x = 0; x < W; ++x) d[x] = s[x * n + byte];
    }
    out.push_back(std::move(page));
  }
  if (out.empty()) return 1;
  if (!pages) {
    // With green and blue selected, for example, the image becomes the green channel and the blue
    // page is dropped.
    out.front().bitmap->SwitchTo(&image);
    return 0;
  }
  for (TEditPage& p : out) pages->push_back(std::move(p));
  return 0;
}

}  // namespace

int edit_separate_rgb(TPxBitmap& image, bool red, bool green, bool blue, std::vector<TEditPage>* pages) {
  if (image.IsEmpty()) return 1;
  return separate(image, px24RGB, {red, green, blue}, pages);
}

int edit_separate_cmyk(TPxBitmap& image, bool cyan, bool magenta, bool yellow, bool black,
                       std::vector<TEditPage>* pages) {
  if (image.IsEmpty()) return 1;
  return separate(image, pxCMYK, {cyan, magenta, yellow, black}, pages);
}

int edit_clone(TPxBitmap& image, int size_unit, int resolution_unit, float width, float height, float resolution,
               int rows, int columns, TColor colour, bool fit, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  if (rows < 1 || columns < 1)
    return action_failed(why, std::to_string(rows) + " rows and " + std::to_string(columns) + " columns");
  const float dpi = action_dpi(resolution, resolution_unit);
  // Cells keep their fractional size so that copies spread evenly over the whole sheet.
  const float sw = size_in_pixels(width, size_unit, dpi) / static_cast<float>(scale_ratio);
  const float sh = size_in_pixels(height, size_unit, dpi) / static_cast<float>(scale_ratio);
  const int W = action_round(sw), H = action_round(sh);
  // Checked before the image is touched, so a refused sheet leaves it as it was.
  if (!new_size_allowed(W, H, 24, why)) return 1;
  const float cw = sw / static_cast<float>(columns), ch = sh / static_cast<float>(rows);
  if (fit) {
    const int fw = action_round(cw), fh = action_round(ch);
    // More cells than pixels along a side can round a cell to 0, which is no size to resample to.
    if (fw < 1 || fh < 1) return action_failed(why, "a cell of " + std::to_string(fw) + " x " + std::to_string(fh) + " pixels");
    image.Resample(fw, fh, rfTriangle, true);
  }
  // The sheet is 24-bit: the copies join it in that format.
  image.SetPixelFormat(px24RGB);
  TPxBitmap sheet(W, H, px24RGB);
  sheet.Fill(PxBackgroundFillValue(&sheet, colour));
  const int iw = image.GetWidth(), ih = image.GetHeight();
  // What a fitted copy leaves free in its cell is split evenly between both sides. Without the
  // fit, copies start at the cell's corner, and one larger than its cell is partly covered by
  // later ones.
  const int dx = fit ? action_round((cw - static_cast<float>(iw)) / 2) : 0;
  const int dy = fit ? action_round((ch - static_cast<float>(ih)) / 2) : 0;
  for (int v = 0; v < rows; ++v)
    for (int w = 0; w < columns; ++w) {
      // Each position is rounded from the fractional cell size, so a sheet of 100 pixels with 3
      // columns starts its cells at 0, 33 and 67.
      const std::int64_t x = std::int64_t(action_round(cw * static_cast<float>(w))) + dx;
      const std::int64_t y = std::int64_t(action_round(ch * static_cast<float>(v))) + dy;
      if (x >= W || y >= H) continue;  // CopyRectTo cuts the rest at the sheet's edges
      image.CopyRectTo(&sheet, 0, 0, int(x), int(y), iw, ih);
    }
  // The image is the source of the copies up to here, so the swap has to come last.
  sheet.SwitchTo(&image);
  return 0;
}

void add_page_routines(TActionRoutineSet& set) {
  set.emplace("edit_split_grid", [](TActionContext& c, TActionCall& a) { return edit_split_grid(*c.image, a.i(0), a.i(1)); });
  set.emplace("edit_split", [](TActionContext& c, TActionCall& a) {
    return a.pages_out ? edit_split(*c.image, a.i(0), a.i(1), *a.pages_out) : edit_split_grid(*c.image, a.i(0), a.i(1));
  });
  set.emplace("edit_separate_rgb", [](TActionContext& c, TActionCall& a) {
    // A channel counts as selected only when its argument is exactly 1.
    return edit_separate_rgb(*c.image, a.i(0) == 1, a.i(1) == 1, a.i(2) == 1, a.pages_out);
  });
  set.emplace("edit_separate_cmyk", [](TActionContext& c, TActionCall& a) {
    return edit_separate_cmyk(*c.image, a.i(0) == 1, a.i(1) == 1, a.i(2) == 1, a.i(3) == 1, a.pages_out);
  });
  // Arguments as written: height; width; resolution; size unit; resolution unit; rows; columns; colour; fit.
  set.emplace("edit_clone", [](TActionContext& c, TActionCall& a) {
    return edit_clone(*c.image, a.i(3), a.i(4), a.r(1), a.r(0), a.r(2), a.i(5), a.i(6), a.c(7), a.f(8), &c.note);
  });
}

}  // namespace pav
