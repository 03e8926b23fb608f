#include "engine/actions/page_actions.h"

#include "engine/actions/action_units.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

int edit_split_grid(TPxBitmap& image, int rows, int columns) {
  if (image.IsEmpty()) return 0;
  const int W = image.GetWidth(), H = image.GetHeight();
  float s = 0;
  for (int i = 1; i < columns; ++i) {
    s += static_cast<float>(W) / static_cast<float>(columns);
    const int x = action_round(s);
    if (x >= 0 && x < W) image.FillRect(x, 0, x, H - 1, 0);  // lines outside the image are not drawn
  }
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
  const int tw = action_round(static_cast<float>(W) / static_cast<float>(columns));
  const int th = action_round(static_cast<float>(H) / static_cast<float>(rows));
  std::vector<TEditPage> tiles;
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < columns; ++k) {
      const std::int64_t x = std::int64_t(k) * tw, y = std::int64_t(j) * th;
      const std::int64_t w = k == columns - 1 ? W - x : tw, h = j == rows - 1 ? H - y : th;
      if (w < 1 || h < 1 || x >= W || y >= H) return 1;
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
  TPxBitmap work;
  work.Assign(&image);
  work.RemoveAlphaChannel(false);
  work.SetPixelFormat(format);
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

void add_page_routines(TActionRoutineSet& set) {
  set.emplace("edit_split_grid", [](TActionContext& c, TActionCall& a) { return edit_split_grid(*c.image, a.i(0), a.i(1)); });
  set.emplace("edit_split", [](TActionContext& c, TActionCall& a) {
    return a.pages_out ? edit_split(*c.image, a.i(0), a.i(1), *a.pages_out) : edit_split_grid(*c.image, a.i(0), a.i(1));
  });
  set.emplace("edit_separate_rgb", [](TActionContext& c, TActionCall& a) {
    return edit_separate_rgb(*c.image, a.i(0) == 1, a.i(1) == 1, a.i(2) == 1, a.pages_out);
  });
  set.emplace("edit_separate_cmyk", [](TActionContext& c, TActionCall& a) {
    return edit_separate_cmyk(*c.image, a.i(0) == 1, a.i(1) == 1, a.i(2) == 1, a.i(3) == 1, a.pages_out);
  });
}

}  // namespace pav
