/*
 * Resizes an image to a size in pixels, percent or physical units, or to the scale at which its
 * JPEG should come near a wanted file size. The two resize actions first turn their arguments into
 * a target size, adjust it for the proportions and then share one tail that applies the no-enlarge
 * rule, checks the size and resamples. The same size helpers also predict the result of an action
 * line without an image, so a change to them affects both the prediction and the resize. An image
 * decoded smaller than its source is measured by the source's size throughout.
 */
#include "engine/actions/resize_actions.h"

#include <cmath>

#include "engine/actions/action_units.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

// An unknown quality number gives false and leaves `f` unset, so callers must test the result
// before using the filter.
bool quality_filter(int quality, TResampleFilter& f) {
  if (quality == 0) f = rfLanczos3;
  else if (quality == 1) f = rfFastLinear;
  else if (quality == 2) f = rfNone;
  else return false;
  return true;
}

void resample(TPxBitmap& image, int w, int h, TResampleFilter f) {
  TImageProc proc;
  proc.SetAttachedPxBitmap(&image);
  proc.Resample(w, h, f, false);
}

// The size that stands for the image: its source's when it was decoded smaller for this line.
void resize_source_size(TPxBitmap& image, int full_width, int full_height, int& W, int& H) {
  // The full size counts only when both sides are given; otherwise the image's own size is used.
  const bool given = full_width > 0 && full_height > 0;
  W = given ? full_width : image.GetWidth();
  H = given ? full_height : image.GetHeight();
}

void resize_line_size(int W, int H, int width, int height, int size_unit, int mode, float& w, float& h) {
  if (size_unit == 1) {
    // The product is formed in 64 bits because percent times pixels can pass the range of int. The
    // division drops the fraction: 50 % of 4001 is 2000.
    width = static_cast<int>(std::int64_t(width) * W / 100);
    height = static_cast<int>(std::int64_t(height) * H / 100);
  }
  w = static_cast<float>(width), h = static_cast<float>(height);
  resize_target_size(W, H, mode, w, h);
}

void resize2_line_size(int W, int H, float& width, float& height, float resolution, int size_unit,
                       int resolution_unit, int mode) {
  // A percentage is already relative to the image, so it skips the resolution and scaling steps
  // that the other units go through. Unlike the whole-number percentage of resize, it keeps its
  // fraction until the final rounding.
  if (size_unit == 3) {
    width = W * width / 100;
    height = H * height / 100;
  } else {
    const float dpi = action_dpi(resolution, resolution_unit);
    width = static_cast<float>(scaled_pixels(size_in_pixels(width, size_unit, dpi)));
    height = static_cast<float>(scaled_pixels(size_in_pixels(height, size_unit, dpi)));
  }
  resize_target_size(W, H, mode, width, height);
}

// The no-enlarge and same-size rules for an image that stands for W x H: false when the image
// keeps its size, else the new size in w x h.
bool resize_changes(int W, int H, float width, float height, bool no_enlarge, int& w, int& h) {
  // Only a target larger on both sides counts as enlarging: with the rule on, 100 x 100 to 200 x
  // 50 still goes ahead. This exit leaves w and h unset.
  if (no_enlarge && W < width && H < height) return false;
  w = action_round(width), h = action_round(height);
  return w != W || h != H;
}

// The shared tail of resize and resize2: the rules, the gate, then the resampling. `fallback`: a
// failed filtered resampling is tried again with nearest neighbour.
int resize_to(TPxBitmap& image, int W, int H, float width, float height, bool no_enlarge, int quality, bool fallback,
              std::string* why) {
  int w = 0, h = 0;
  // An image decoded smaller than the size it stands for is resampled even to that size.
  const bool own = W == image.GetWidth() && H == image.GetHeight();
  if (!resize_changes(W, H, width, height, no_enlarge, w, h) && own) return 0;
  // resize_changes gave no size in this case, so the source's size is filled in; only an image
  // decoded smaller gets here with it.
  if (no_enlarge && W < width && H < height) w = W, h = H;
  if (w == image.GetWidth() && h == image.GetHeight()) return 0;
  if (!new_size_allowed(w, h, image.GetBitCount(), why)) return 1;
  TResampleFilter f;
  // An unknown quality leaves the image unchanged and still counts as success.
  if (!quality_filter(quality, f)) return 0;
  try {
    resample(image, w, h, f);
  } catch (const std::exception&) {
    // Nearest neighbour is the last resort, so when it was the filter that failed the error goes
    // on to the caller.
    if (!fallback || f == rfNone) throw;
    resample(image, w, h, rfNone);
  }
  return 0;
}

}  // namespace

// Mode 1 keeps the height and derives the width, mode 2 does the reverse, and mode 3 uses the
// smaller ratio so that the result fits inside both limits; other modes leave the two sides
// independent. For 4000 x 3000 and a target of 800 x 800 the ratios are 0.2 and 0.267: mode 1
// gives 1067 x 800, mode 3 gives 800 x 600. W and H must not be 0.
void resize_target_size(int W, int H, int mode, float& width, float& height) {
  const float rw = width / static_cast<float>(W), rh = height / static_cast<float>(H);
  const float rmin = rh < rw ? rh : rw;
  if (mode == 1) width = static_cast<float>(action_round(W * rh));
  else if (mode == 2) height = static_cast<float>(action_round(H * rw));
  else if (mode == 3) {
    width = static_cast<float>(action_round(W * rmin));
    height = static_cast<float>(action_round(H * rmin));
  }
}

int edit_resize(TPxBitmap& image, int width, int height, int size_unit, int mode, bool no_enlarge, int quality,
                std::string* why, int full_width, int full_height) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  int W = 0, H = 0;
  resize_source_size(image, full_width, full_height, W, H);
  float w = 0, h = 0;
  resize_line_size(W, H, width, height, size_unit, mode, w, h);
  return resize_to(image, W, H, w, h, no_enlarge, quality, false, why);
}

int edit_resize2(TPxBitmap& image, float& width, float& height, float resolution, int size_unit,
                 int resolution_unit, int mode, bool no_enlarge, int quality, std::string* why, int full_width,
                 int full_height) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  int W = 0, H = 0;
  resize_source_size(image, full_width, full_height, W, H);
  // The caller's width and height are overwritten here with the computed target. They do not show
  // whether the no-enlarge rule then kept the image smaller.
  resize2_line_size(W, H, width, height, resolution, size_unit, resolution_unit, mode);
  return resize_to(image, W, H, width, height, no_enlarge, quality, true, why);
}

// Works out what a resize line would do to a W x H image. True means the line changes the size and
// uses a known filter; after false the outputs must not be used, as they may be unset or only
// partly filled.
bool resize_line_target(std::string_view line, int W, int H, int& width, int& height, int& quality) {
  if (W <= 0 || H <= 0) return false;
  const TActionRow* row = nullptr;
  TActionCall a;
  if (!read_action_line(line, row, a)) return false;
  float w = 0, h = 0;
  bool no_enlarge = false;
  if (row->routine == "edit_resize") {
    resize_line_size(W, H, a.i(1), a.i(0), a.i(2), a.i(3), w, h);
    no_enlarge = a.f(4);
    quality = a.i(5);
  } else if (row->routine == "edit_resize2") {
    w = a.r(1), h = a.r(0);
    resize2_line_size(W, H, w, h, a.r(2), a.i(3), a.i(4), a.i(5));
    no_enlarge = a.f(6);
    quality = a.i(7);
  } else {
    return false;
  }
  TResampleFilter f;
  return quality_filter(quality, f) && resize_changes(W, H, w, h, no_enlarge, width, height);
}

int edit_jpeg_resize(TPxBitmap& image, int kilobytes, int jpeg_quality, std::string* why) {
  if (image.IsEmpty()) return action_failed(why, "there is no image");
  if (kilobytes <= 0)
    return action_failed(why, "the target file size must be above 0 KB, not " + std::to_string(kilobytes) + " KB");
  const int W = image.GetWidth(), H = image.GetHeight();
  // Half of a 1 pixel side would be 0.
  if (W < 2 || H < 2) return action_failed(why, "the image is too small for a trial");
  // The half-size trial stands for 50 %; the file size is taken to grow with the scale to the
  // power 1.6.
  TPxBitmap work;
  // The trial is shrunk and saved from a copy, so the image is still untouched if it fails.
  work.Assign(&image);
  resample(work, W / 2, H / 2, rfFastLinear);
  TMemoryStream trial;
  {
    TImageIO io(&work);
    io.Params().JPEG_Smooth = 0;
    io.Params().JPEG_CromaSubsampling = ioJPEG_NONE;
    io.Params().JPEG_Quality = jpeg_quality;
    io.SaveToStream(trial, iofJPEG);
    if (io.Aborting()) return action_failed(why, io.ErrorText().empty() ? "the trial JPEG failed" : io.ErrorText());
  }
  const float bytes = static_cast<float>(trial.GetSize());
  // An empty trial would make `unit` 0, and the division below needs it above 0.
  if (!(bytes > 0)) return action_failed(why, "the trial JPEG is empty");
  const float unit = bytes / std::pow(50.0f, 1.6f);
  // Inverts the power law to get a percentage. If the trial takes 100 KB and 50 KB are wanted, the
  // scale is 50 x 0.5^(1/1.6), about 32 %, so 4000 x 3000 becomes 1280 x 960.
  const int p = action_round(std::pow(double(kilobytes) * 1024 / unit, 1 / 1.6));
  // The image is never enlarged to reach the file size: with the same trial, 400 KB would give
  // about 119 %, and it stays as it is.
  if (p >= 100) return 0;
  const int w = action_round(double(W) * p / 100), h = action_round(double(H) * p / 100);
  if (!new_size_allowed(w, h, image.GetBitCount(), why)) return 1;
  resample(image, w, h, rfFastLinear);
  return 0;
}

void add_resize_routines(TActionRoutineSet& set) {
  // Layouts as the keyword table reads them: height first.
  set.emplace("edit_resize", [](TActionContext& c, TActionCall& a) {
    return edit_resize(*c.image, a.i(1), a.i(0), a.i(2), a.i(3), a.f(4), a.i(5), &c.note, c.full_width,
                       c.full_height);
  });
  set.emplace("edit_resize2", [](TActionContext& c, TActionCall& a) {
    float w = a.r(1), h = a.r(0);
    const int r =
        edit_resize2(*c.image, w, h, a.r(2), a.i(3), a.i(4), a.i(5), a.f(6), a.i(7), &c.note, c.full_width, c.full_height);
    a.out_width = w, a.out_height = h;
    return r;
  });
  set.emplace("edit_jpeg_resize", [](TActionContext& c, TActionCall& a) {
    return edit_jpeg_resize(*c.image, a.i(0), a.i(1), &c.note);
  });
}

}  // namespace pav
