#include "engine/writers/relief_writers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/page_list.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/writers/relief_mesh.h"
#include "engine/writers/vector_writers.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr float kBase = 1.0f;  // the solid's thickness below its lowest point

// A failed relief leaves no part-written file.
TResult fail(TPavConvert& c, const std::string& why) {
  remove_quiet(c.o_file);
  return TResult::fail(why);
}

// Heights of an elevation raster: its values above the lowest one, on the base.
bool elevation_grid(const std::string& file, TReliefGrid& grid, std::string* why) {
  ElevationGrid e;
  // A grid this large would exceed the facet limit anyway.
  if (!read_elevation_raster(file, kMaxReliefFacets / 2 + 1, e, why)) return false;
  const float low = e.values.empty() ? 0.0f : *std::min_element(e.values.begin(), e.values.end());
  grid.width = e.width;
  grid.height = e.height;
  grid.z = std::move(e.values);
  for (float& v : grid.z) v = kBase + (v - low);
  return true;
}

// Heights from the brightness of the first page: its grey by the image core's weights, white a
// tenth of the page's longer side above black.
bool brightness_grid(TPavConvert& c, TReliefGrid& grid, std::string* why) {
  TPavPageList own(0);
  TPavPageList& list = c.pages_to_write(own);
  if (list.empty()) {
    *why = "no page to write";
    return false;
  }
  TPavPage page = list.take(0);
  TPxBitmap& bmp = *page.bitmap;
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  if (std::string problem = relief_size_problem(w, h); !problem.empty()) {
    *why = std::move(problem);  // before the page is turned into heights
    return false;
  }
  if (bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  bmp.SetPixelFormat(px8g);
  const float scale = float(std::max(w, h)) / 10.0f / 255.0f;
  grid.width = w;
  grid.height = h;
  grid.z.resize(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bmp.GetScanLine(y);
    float* z = &grid.z[std::size_t(y) * w];
    for (int x = 0; x < w; ++x) z[x] = kBase + row[x] * scale;
  }
  return true;
}

TResult stl_write(TPavConvert& c) {
  const std::string src = c.source_file();
  TReliefGrid grid;
  std::string why;
  const bool heights = is_elevation_raster(src);
  if (!(heights ? elevation_grid(src, grid, &why) : brightness_grid(c, grid, &why))) return fail(c, why);
  const std::string ext = own_extension(c.o_file);
  if (ext == ".stl") {
    if (!write_relief_stl(grid, c.o_file, &why)) return fail(c, why);
    return {};
  }
  ScopedFile stl(make_temp_name() + ".stl");
  if (!write_relief_stl(grid, stl, &why) || !direct_step(c, "convert_3d_stl", stl, c.o_file, &why)) return fail(c, why);
  return {};
}

}  // namespace

TResult convert_tif2dxfdwg(TPavConvert& c, const std::string& source, const std::string& destination) {
  TReliefGrid grid;
  std::string why;
  const std::string stem = make_temp_name();
  ScopedFile stl(stem + ".stl"), dxf(stem + ".dxf");
  if (!elevation_grid(source, grid, &why) || !write_relief_stl(grid, stl, &why)) return fail(c, why);
  run_and_wait(ToolCommand("admesh.exe", {"-c", "--write-dxf=" + dxf.path(), stl.path()}));
  if (!exists_file(dxf)) return fail(c, tool_missing ? "admesh is not installed" : "admesh did not write the faces of the relief");
  if (own_extension(destination) == ".dxf") return finish_dxf(c, dxf, destination, &why) ? TResult{} : fail(c, why);
  if (!direct_step(c, "convert_vec2vec", dxf, destination, &why)) return fail(c, why);
  return {};
}

void add_relief_writers(TWriterSet& set) { set.emplace("stl_write", stl_write); }

}  // namespace pav
