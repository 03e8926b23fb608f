/*
 * Edits the image with command-line programs, and finds and replaces a picture inside it without
 * one. The tool edits share a path: action_tool resolves the program, save_for_tool writes the
 * image to a temporary file, the command runs, and load_from_tool takes the result back. The
 * command's exit status is not consulted; a loadable output file is what counts as success.
 * Failures put their text in `why` and give 1, and the routines registered at the end route that
 * text to the context's note.
 */
#include "engine/actions/tool_actions.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/actions/action_tools.h"
#include "engine/actions/action_units.h"
#include "engine/actions/pixel_rows.h"
#include "engine/actions/watermarks.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/color.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/row_bands.h"
#include "platform/paths.h"
#include "platform/tools.h"

namespace pav {

namespace fs = std::filesystem;

// ---- the round trip ----

std::string action_tool(const std::string& app_path, std::string_view name, bool utl_only, std::string* why) {
  // An empty result means not found, with the reason already in `why`, so callers can return 1
  // without adding a message. With `utl_only`, or when PATH is unset, the search path is empty and
  // the utl folder is the one place offered to the lookup.
  const fs::path utl = (app_path.empty() ? platform::program_dir() : fs::path(app_path)) / "utl";
  const char* path = std::getenv("PATH");
  const platform::ToolLookup found = platform::find_tool(name, utl, utl_only || !path ? "" : path);
  if (found) return found.path.string();
  action_failed(why, found.error);
  return {};
}

// Zero for `bits_per_sample` or `samples` leaves the writer's own setting alone. Success is judged
// by the file being there after the save, so `path` must be a fresh name: a leftover file would
// pass for a good save.
bool save_for_tool(TPxBitmap& image, const std::string& path, int bits_per_sample, int samples) {
  if (image.IsEmpty()) return false;
  TImageIO io(&image);
  if (bits_per_sample > 0) io.Params().BitsPerSample = bits_per_sample;
  if (samples > 0) io.Params().SamplesPerPixel = samples;
  io.Params().PNG_Compression = 1;
  io.SaveToFile(path);
  return exists_file(path);
}

bool load_from_tool(TPxBitmap& image, const std::string& path) {
  if (!exists_file(path)) return false;
  // Loading into a separate bitmap keeps `image` untouched when the file is missing or decodes to
  // nothing; edit_upscale's fallback relies on still having the original pixels then.
  TPxBitmap loaded;
  TImageIO io(&loaded);
  io.LoadFromFile(path);
  if (loaded.IsEmpty()) return false;
  image.Assign(&loaded);
  return true;
}

namespace {

std::string rgba_text(int colour) {
  const TRGB c = action_rgb(colour);
  return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ", 1)";
}

std::string pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }

// Sets one pixel to the colour in the image's own format.
void set_pixel(TPxBitmap& image, int x, int y, int colour) {
  const TRGB c = action_rgb(colour);
  switch (image.GetPixelFormat()) {
    case px24RGB: image.SetPixels_px24RGB(x, y, c); return;
    case px32RGB: image.SetPixels_px32RGB(x, y, TRGBA{c.b, c.g, c.r, 255}); return;
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes 32896
    // and 255 becomes 65535.
    case px48RGB: image.SetPixels_px48RGB(x, y, TRGB48{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)}); return;
    case px8g: image.SetPixels_px8(x, y, static_cast<std::uint8_t>(PxRGBToGray(c))); return;
    case px16g: image.SetPixels_px16g(x, y, static_cast<std::uint16_t>(PxRGBToGray(c) * 257)); return;
    case px1g: image.SetPixels_px1g(x, y, PxRGBToGray(c) >= 128); return;
    default:
      // Formats without a case of their own are converted to 24-bit first, so here setting one
      // pixel changes the format of the whole image.
      make_rgb24(image);
      image.SetPixels_px24RGB(x, y, c);
  }
}

// The sizes of a shape divided by the scale ratio: positions at least 0, pen and the sides of a
// rectangle or an ellipse at least 1; a line keeps its extent as given, so a flat line exists.
TShape scaled_shape(const TShape& s) {
  TShape r = s;
  r.x = std::max(0, scaled_pixels(s.x));
  r.y = std::max(0, scaled_pixels(s.y));
  r.width = scaled_pixels(s.width);
  r.height = scaled_pixels(s.height);
  r.pen = std::max(1, scaled_pixels(s.pen));
  if (s.kind >= 2) {
    r.width = std::max(1, r.width);
    r.height = std::max(1, r.height);
  }
  return r;
}

}  // namespace

// ---- automatic contrast ----

int edit_auto_contrast(TPxBitmap& image, const std::string& app_path, std::string* why) {
  const std::string tool = action_tool(app_path, "convert.exe", false, why);
  if (tool.empty()) return 1;
  const std::string base = make_temp_name();
  // Input and output share the temporary base name but differ in suffix, so the tool does not
  // overwrite the file it is reading.
  const ScopedFile in(base + ".tif"), out(base + "_out.tif");
  if (!save_for_tool(image, in)) return action_failed(why, "the picture could not be handed to " + tool);
  // The "tif:" prefix names the format explicitly instead of leaving the program to deduce it from
  // the file name.
  run_and_wait(ToolCommand(tool).arg("tif:" + in.path()).arg("-normalize").arg("tif:" + out.path()));
  if (!load_from_tool(image, out)) return action_failed(why, tool + " made no picture");
  return 0;
}

// ---- upscaling ----

int edit_upscale(TPxBitmap& image, int factor, int model, const std::string& app_path, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  // Any factor other than 4 counts as 2.
  const int f = factor == 4 ? 4 : 2;
  // 64-bit sides keep W * f and H * f from overflowing before the size gate has judged them.
  const std::int64_t W = image.GetWidth(), H = image.GetHeight();
  if (!new_size_allowed(W * f, H * f, image.GetBitCount(), why)) return 1;
  const std::string base = make_temp_name();
  const ScopedFile in(base + ".png"), out(base + "_up.png");
  if (!save_for_tool(image, in)) return action_failed(why, "the picture could not be saved for the upscaler");
  // No reason is collected here because a missing upscaler is not an error: the linear resampling
  // below takes over.
  const std::string tool = action_tool(app_path, "up.exe", true, nullptr);
  bool done = false;
  if (!tool.empty()) {
    // Model 1 compares the size at 3 bytes per pixel with the size of the PNG just written. A 1000
    // x 1000 picture is 3,000,000 bytes raw: a PNG of 900,000 gives 3.33 and selects the art
    // model, one of 1,000,000 gives exactly 3.0 and stays with photo.
    const double raw = static_cast<double>(W) * H * 3;
    const auto bytes = static_cast<double>(fs::file_size(in.path()));
    const bool art = model == 3 || (model == 1 && bytes > 0 && raw / bytes > 3.0);
    const std::string models = art ? "models-art" : "models-photo";
    const auto pass = [&](const std::string& from, const std::string& to) {
      // The models folder is passed as a bare name, so the tool is started in its own folder for
      // relative lookups to begin there.
      exec_cmd_in_dir(ToolCommand(tool).arg("-i").arg(from).arg("-o").arg(to).arg("-n").arg("2").arg("-m").arg(models),
                      fs::path(tool).parent_path());
      return load_from_tool(image, to);
    };
    if (pass(in, out)) {
      done = true;
      if (f == 4) {
        // The second pass writes to the first pass's input path. The old file has to go first,
        // since load_from_tool checks for existence and would otherwise accept the original
        // picture as the new result.
        remove_quiet(in);
        pass(out, in);
      }
    }
  }
  if (!done) PxResampleInPlace(&image, rfLinear, static_cast<int>(W * f), static_cast<int>(H * f));
  return 0;
}

// ---- shapes ----

std::vector<std::string> shape_draw_args(const TShape& shape) {
  // Takes the unscaled shape and divides it here, so callers must not pass one that scaled_shape
  // has already handled.
  const TShape s = scaled_shape(shape);
  std::vector<std::string> a = {"-compress", "lzw", "-stroke", rgba_text(s.stroke)};
  if (!s.antialias) a.emplace_back("+antialias");
  const std::string none = "rgba(0, 0, 0, 0)";
  std::string draw;
  if (s.kind == 0) {
    a.insert(a.end(), {"-fill", rgba_text(s.stroke), "-strokewidth", "0"});
    // A square point reaches pen / 2 to each side: pen 5 at (10, 10) gives "rectangle 8,8 12,12".
    // For a round one the second pair is a point on the rim, so the same values give "circle 10,10
    // 15,10".
    const int t = s.pen / 2;
    draw = s.circle ? "circle " + pair(s.x, s.y) + " " + pair(s.x + s.pen, s.y)
                    : "rectangle " + pair(s.x - t, s.y - t) + " " + pair(s.x + t, s.y + t);
  } else {
    // A line and an unfilled shape get a fully transparent fill, which leaves the picture visible
    // inside the outline.
    a.insert(a.end(), {"-fill", s.kind == 1 || !s.filled ? none : rgba_text(s.fill), "-strokewidth", std::to_string(s.pen)});
    if (s.kind == 1) draw = "line " + pair(s.x, s.y) + " " + pair(s.x + s.width, s.y + s.height);
    else if (s.kind == 2) draw = "rectangle " + pair(s.x, s.y) + " " + pair(s.x + s.width, s.y + s.height);
    else {
      // The ellipse is described by centre, radii and arc, not by its box: x 10, y 20, width 100,
      // height 40 becomes "ellipse 60,40 50,20 0,360".
      const int rx = s.width / 2, ry = s.height / 2;
      draw = "ellipse " + pair(s.x + rx, s.y + ry) + " " + pair(rx, ry) + " 0,360";
    }
  }
  a.insert(a.end(), {"-draw", draw});
  return a;
}

int edit_draw_shape(TPxBitmap& image, const TShape& shape, const std::string& app_path, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  const TShape s = scaled_shape(shape);
  if (s.kind == 0 && s.pen == 1) {
    // scaled_shape has already raised x and y to at least 0, so the upper bounds are enough. A
    // point outside the image is no error and draws nothing.
    if (s.x < image.GetWidth() && s.y < image.GetHeight()) set_pixel(image, s.x, s.y, s.stroke);
    return 0;
  }
  if (image.GetWidth() <= 1 && image.GetHeight() <= 1) return action_failed(why, "the image is too small to draw on");
  const std::string tool = action_tool(app_path, "convert.exe", false, why);
  if (tool.empty()) return 1;
  const std::string base = make_temp_name();
  const ScopedFile in(base + ".bmp"), out(base + "_shape.bmp");
  if (!save_for_tool(image, in, 8, 3)) return action_failed(why, "the picture could not be handed to " + tool);
  ToolCommand cmd(tool);
  cmd.arg("bmp:" + in.path());
  // Passes the original `shape`, not `s`: shape_draw_args scales by itself, and handing it `s`
  // would divide the sizes twice.
  for (std::string& arg : shape_draw_args(shape)) cmd.arg(std::move(arg));
  cmd.arg("bmp:" + out.path());
  run_and_wait(cmd);
  if (!load_from_tool(image, out)) return action_failed(why, tool + " made no picture");
  return 0;
}

// ---- picture replacement ----

bool find_picture(TPxBitmap& hay, TPxBitmap& needle, int& fx, int& fy) {
  const int W = hay.GetWidth(), H = hay.GetHeight(), w = needle.GetWidth(), h = needle.GetHeight();
  if (w < 1 || h < 1 || w > W || h > H) return false;
  const THeldRows big(hay), small(needle);
  // Probe offsets for the centre and for points about a third in from each side. With w = 30, cx
  // is 14 and dx is 9, so columns 9, 14 and 20 are probed. The clamp to 0 keeps the probes inside
  // needles one to three pixels wide.
  const int cx = std::max(0, w / 2 - 1), cy = std::max(0, h / 2 - 1);
  const int dx = std::max(0, w / 3 - 1), dy = std::max(0, h / 3 - 1);
  const int probes[9][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {cx, cy},
                            {cx, dy}, {w - dx - 1, cy}, {cx, h - dy - 1}, {dx, cy}};
  TRGB probe[9];
  // Nine scattered pixels are compared before any whole row, so most positions in ordinary
  // pictures are rejected without a memcmp.
  for (int p = 0; p < 9; ++p) probe[p] = small[probes[p][1]][probes[p][0]];
  const size_t row_bytes = static_cast<size_t>(w) * sizeof(TRGB);
  // Candidate rows in bands over the pool; the first match in row order wins, so a band stops
  // once an earlier row has matched.
  const int rows = H - h + 1;
  // Holds the lowest match as row * W + column, an order that equals top-down, then left to right;
  // INT64_MAX means no match yet.
  std::atomic<std::int64_t> best{INT64_MAX};
  PxRunBands(rows, PxColourBands(hay), [&](int first, int count, int) {
    for (int i = first; i < first + count; ++i) {
      // i * W is the smallest position row i can offer, so once it exceeds the best, nothing
      // further down this band can win.
      if (static_cast<std::int64_t>(i) * W > best.load()) return;
      for (int j = 0; j <= W - w; ++j) {
        bool hit = true;
        for (int p = 0; p < 9 && hit; ++p) hit = big[i + probes[p][1]][j + probes[p][0]] == probe[p];
        for (int r = 0; r < h && hit; ++r) hit = std::memcmp(big[i + r] + j, small[r], row_bytes) == 0;
        if (!hit) continue;
        const std::int64_t at = static_cast<std::int64_t>(i) * W + j;
        std::int64_t seen = best.load();
        // Lowers `best` to `at` unless another band already holds a smaller position. A failed
        // exchange reloads `seen`, so the comparison is repeated against the current value.
        while (at < seen && !best.compare_exchange_weak(seen, at)) {
        }
        return;
      }
    }
  });
  if (best.load() == INT64_MAX) return false;
  // Undoes the packing: with W = 100, position 1234 is row 12, column 34.
  fy = static_cast<int>(best.load() / W);
  fx = static_cast<int>(best.load() % W);
  return true;
}

int edit_image_replace(TPxBitmap& image, const std::string& find, const std::string& replacement, std::string* why) {
  if (!exists_file(find) || !exists_file(replacement)) return action_failed(why, "a picture file is missing");
  try {
    std::unique_ptr<TPxBitmap> needle = load_action_picture(find), over = load_action_picture(replacement);
    if (needle->IsEmpty() || over->IsEmpty() || image.IsEmpty()) return 0;
    // The needle and the replacement shrink by the same ratio as other pixel sizes, with each side
    // kept at 1 or more.
    if (scale_ratio != 1) {
      for (TPxBitmap* p : {needle.get(), over.get()})
        PxResampleInPlace(p, rfLinear, std::max(1, scaled_pixels(p->GetWidth())), std::max(1, scaled_pixels(p->GetHeight())));
    }
    // Converting and searching a copy means that an image without a match keeps its pixel format
    // as well as its pixels.
    const std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(&image);
    make_rgb24(*copy);
    make_rgb24(*needle);
    make_rgb24(*over);
    int x = 0, y = 0;
    if (!find_picture(*copy, *needle, x, y)) return 0;
    // paste_overlay keeps the replacement inside the image, so it can land off the match: in an
    // image 100 wide, a match at x = 90 with a replacement 20 wide is pasted at x = 80.
    paste_overlay(*copy, *over, x, y);
    image.Assign(copy.get());
    return 0;
  } catch (const std::exception& e) {
    return action_failed(why, e.what());
  }
}

void add_tool_action_routines(TActionRoutineSet& set) {
  set.emplace("edit_auto_contrast",
              [](TActionContext& c, TActionCall&) { return edit_auto_contrast(*c.image, c.app_path, &c.note); });
  set.emplace("edit_upscale", [](TActionContext& c, TActionCall& a) {
    return edit_upscale(*c.image, a.i(0), a.i(1), c.app_path, &c.note);
  });
  // shape; x; y; width; height; circle; stroke colour; pen width; antialias; fill; fill colour.
  set.emplace("edit_draw_shape", [](TActionContext& c, TActionCall& a) {
    // Positional initialisation: the argument order must stay in step with the field order of
    // TShape.
    const TShape s{a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.f(5), a.c(6), a.i(7), a.f(8), a.f(9), a.c(10)};
    return edit_draw_shape(*c.image, s, c.app_path, &c.note);
  });
  set.emplace("edit_image_replace", [](TActionContext& c, TActionCall& a) {
    return edit_image_replace(*c.image, a.t(0), a.t(1), &c.note);
  });
}

}  // namespace pav
