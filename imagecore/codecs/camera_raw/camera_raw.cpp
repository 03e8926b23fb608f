// Camera RAW glue over LibRaw: the file's EXIF data and thumbnail, options from the parameter
// record, and the processed image as an 8- or 16-bit bitmap. LibRaw applies its own output curve,
// white point, pixel-aspect stretch and the Fuji 45-degree rotation; nothing of that is repeated here.
#include "imagecore/codecs/camera_raw/camera_raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/codecs/common/codec_bytes.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/codecs/common/rgba_pixels.h"
#include "imagecore/codecs/camera_raw/crw_heap.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/colour_adjust.h"

namespace pav {

namespace {

struct MemImageDel {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using MemImagePtr = std::unique_ptr<libraw_processed_image_t, MemImageDel>;

// The embedded preview into Dest (emptied first): JPEG previews through the hub's JPEG reader,
// bitmap previews copied.
void loadPreview(LibRaw& raw, TPxBitmap& Dest) {
  Dest.FreeImage();
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return;
  int err = 0;
  MemImagePtr t(raw.dcraw_make_mem_thumb(&err));
  if (!t || err != LIBRAW_SUCCESS) return;
  if (t->type == LIBRAW_IMAGE_JPEG) {
    TImageIO io(&Dest);
    io.LoadFromBuffer(t->data, static_cast<std::int64_t>(t->data_size), iofJPEG);
    if (io.Aborting()) Dest.FreeImage();
  } else if (t->type == LIBRAW_IMAGE_BITMAP && t->colors == 3 && t->bits == 8) {
    const std::uint64_t need = std::uint64_t(t->width) * t->height * 3;
    if (need == 0 || need > t->data_size || !Dest.Allocate(t->width, t->height, px24RGB)) return Dest.FreeImage();
    for (int y = 0; y < t->height; ++y) {
      std::uint8_t* row = Dest.GetScanLine(y);
      const std::uint8_t* src = t->data + std::size_t(y) * t->width * 3;
      for (int x = 0; x < t->width; ++x) row[3 * x] = src[3 * x + 2], row[3 * x + 1] = src[3 * x + 1], row[3 * x + 2] = src[3 * x];
    }
  }
}

// Forwards LibRaw's stages to the caller's progress as one rising percentage, and turns the
// caller's abort flag into LibRaw's cancel so that a long decode stops between its stages.
struct ProgressLink {
  TPxReadContext& ctx;
  int last = -1;
  void Report(int per) {
    if (per <= last) return;
    last = per;
    if (ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per);
  }
};

int StagePercent(LibRaw_progress stage, int iteration, int expected) {
  struct Span {
    LibRaw_progress stage;
    int from, to;
  };
  // Unpacking and white balance end at 70, interpolation and conversion at 85.
  static constexpr Span k[] = {
      {LIBRAW_PROGRESS_OPEN, 0, 2},           {LIBRAW_PROGRESS_IDENTIFY, 2, 5},
      {LIBRAW_PROGRESS_SIZE_ADJUST, 5, 8},    {LIBRAW_PROGRESS_LOAD_RAW, 8, 40},
      {LIBRAW_PROGRESS_RAW2_IMAGE, 40, 50},   {LIBRAW_PROGRESS_REMOVE_ZEROES, 50, 52},
      {LIBRAW_PROGRESS_BAD_PIXELS, 52, 54},   {LIBRAW_PROGRESS_DARK_FRAME, 54, 56},
      {LIBRAW_PROGRESS_FOVEON_INTERPOLATE, 56, 70}, {LIBRAW_PROGRESS_SCALE_COLORS, 56, 70},
      {LIBRAW_PROGRESS_PRE_INTERPOLATE, 70, 72}, {LIBRAW_PROGRESS_INTERPOLATE, 72, 78},
      {LIBRAW_PROGRESS_MIX_GREEN, 78, 79},    {LIBRAW_PROGRESS_MEDIAN_FILTER, 79, 80},
      {LIBRAW_PROGRESS_HIGHLIGHTS, 80, 81},   {LIBRAW_PROGRESS_FUJI_ROTATE, 81, 82},
      {LIBRAW_PROGRESS_STRETCH, 82, 83},      {LIBRAW_PROGRESS_CONVERT_RGB, 83, 85},
  };
  for (const auto& s : k)
    if (s.stage == stage) {
      if (expected <= 0) return s.to;
      const int done = std::clamp(iteration + 1, 0, expected);
      return s.from + (s.to - s.from) * done / expected;
    }
  return -1;
}

int OnLibRawProgress(void* data, LibRaw_progress stage, int iteration, int expected) {
  auto& link = *static_cast<ProgressLink*>(data);
  if (link.ctx.Aborted()) return 1;
  const int per = StagePercent(stage, iteration, expected);
  if (per >= 0) link.Report(per);
  return link.ctx.Aborted() ? 1 : 0;  // the handler may have asked to stop
}

// A LibRaw context is some 750 KB that its constructor clears, and a read opens two or three:
// each thread keeps one spare, recycled and set back to the default options when handed back.
// A context wanted while the spare is out (a read within a read) is made afresh.
struct RawSpare {
  std::unique_ptr<LibRaw> raw;
  libraw_output_params_t defaults{};
  bool haveDefaults = false;
};
thread_local RawSpare tRawSpare;

// A context on loan from the thread's spare; handed back (or freed) when the lease ends.
class RawLease {
 public:
  RawLease() = default;
  explicit RawLease(std::unique_ptr<LibRaw> raw) : raw_(std::move(raw)) {}
  RawLease(RawLease&&) = default;
  RawLease& operator=(RawLease&& o) noexcept {
    if (this != &o) GiveBack(), raw_ = std::move(o.raw_);
    return *this;
  }
  ~RawLease() { GiveBack(); }
  explicit operator bool() const { return raw_ != nullptr; }
  LibRaw* operator->() const { return raw_.get(); }
  LibRaw& operator*() const { return *raw_; }

 private:
  void GiveBack() {
    RawSpare& spare = tRawSpare;
    if (!raw_ || spare.raw || !spare.haveDefaults) return raw_.reset();
    raw_->recycle();
    raw_->set_progress_handler(nullptr, nullptr);
    raw_->imgdata.params = spare.defaults;
    spare.raw = std::move(raw_);
  }
  std::unique_ptr<LibRaw> raw_;
};

RawLease TakeRaw() {
  RawSpare& spare = tRawSpare;
  if (spare.raw) return RawLease(std::move(spare.raw));
  auto raw = std::make_unique<LibRaw>(0);
  if (!spare.haveDefaults) spare.defaults = raw->imgdata.params, spare.haveDefaults = true;
  return RawLease(std::move(raw));
}

// Opens the data in a clean LibRaw context; null when LibRaw does not take it.
RawLease OpenRaw(std::vector<std::uint8_t>& bytes) {
  RawLease raw = TakeRaw();
  if (raw->open_buffer(bytes.data(), bytes.size()) != LIBRAW_SUCCESS) return {};
  return raw;
}

// EXIF fields and thumbnail: from the TIFF structure of TIFF-based files, else from the CRW heap.
// A file that starts as a CRW goes to the heap reader even when a TIFF header turns up later
// inside it (an embedded JPEG's EXIF block is not the file's).
void ReadMetadata(const std::vector<std::uint8_t>& bytes, TPxIOParams& P) {
  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  P.EXIF_Bitmap->FreeImage();
  TPxMemStream s(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  const bool crw = bytes.size() >= 14 && std::memcmp(bytes.data() + 6, "HEAPCCDR", 8) == 0;
  const std::int64_t tiff = crw ? -1 : FindTIFFHeader(s);
  if (tiff >= 0)
    RAWLoadEXIFAndThumbnail(bytes.data() + tiff, static_cast<std::int64_t>(bytes.size()) - tiff, P);
  else
    CRWReadMetadata(s, P);
}

void RAWReadImage(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  std::vector<std::uint8_t> bytes;
  if (!PxReadRestOfStream(ctx.Stream, bytes)) return ctx.Fail("camera RAW file could not be read");
  ReadMetadata(bytes, P);
  auto useThumbnail = [&] {
    if (ctx.Bitmap && !ctx.Preview) ctx.Bitmap->Assign(P.EXIF_Bitmap.get());
    P.Width = P.OriginalWidth = P.EXIF_Bitmap->GetWidth();
    P.Height = P.OriginalHeight = P.EXIF_Bitmap->GetHeight();
    P.BitsPerSample = 8, P.SamplesPerPixel = 3;
    P.SetImageCount(1);
  };
  // Thumbnail mode: the thumbnail of the metadata when there is one; LibRaw is not needed.
  if (P.RAW_GetExifThumbnail() && !P.EXIF_Bitmap->IsEmpty()) return useThumbnail();

  auto raw = OpenRaw(bytes);
  if (!raw) return ctx.Fail("not a supported camera RAW file");
  // Without a thumbnail in the metadata, the preview LibRaw finds stands in for it.
  if (P.EXIF_Bitmap->IsEmpty()) loadPreview(*raw, *P.EXIF_Bitmap);
  if (P.RAW_GetExifThumbnail() && !P.EXIF_Bitmap->IsEmpty()) return useThumbnail();

  const auto& id = raw->imgdata.idata;
  const bool bayer = id.filters != 0;
  const bool fuji = std::strcmp(id.make, "FUJIFILM") == 0;
  P.RAW_Camera = std::string(id.make) + " " + id.model + " " + raw->imgdata.color.model2;
  const auto& gs = GlobalSettingsInstance();
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.FreeColorMap();
  // The output size as LibRaw will make it: non-square pixels stretched, the Fuji sensor turned,
  // the orientation applied. The interpolated border of a colour-filter sensor is trimmed (one
  // pixel on every side). Sizing ends this context's use for decoding, so a fresh one decodes.
  if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) return ctx.Fail("not a supported camera RAW file");
  const int trim = bayer ? 1 : 0;
  const int fullW = raw->imgdata.sizes.iwidth, fullH = raw->imgdata.sizes.iheight;
  P.Width = P.OriginalWidth = std::max(fullW - 2 * trim, 1);
  P.Height = P.OriginalHeight = std::max(fullH - 2 * trim, 1);
  P.SetImageCount(1);
  P.BitsPerSample = P.IsNativePixelFormat ? 16 : 8;
  P.SamplesPerPixel = 3;
  if (ctx.Preview || !ctx.Bitmap) return;
  std::string why;
  if (!PxCheckImageSize(fullW, fullH, 48, &why) || std::int64_t(fullW) * fullH > kPxMaxDecodePixels) return ctx.Fail(why);

  raw = {};  // back to the spare, which the decode then takes
  raw = OpenRaw(bytes);
  if (!raw) return ctx.Fail("not a supported camera RAW file");
  ProgressLink link{ctx};
  raw->set_progress_handler(OnLibRawProgress, &link);
  auto& o = raw->imgdata.params;
  o.gamm[0] = P.RAW_Gamma;  // a plain power curve
  o.gamm[1] = 0;
  o.bright = static_cast<float>(P.RAW_AutoAdjustColors && !P.EXIF_Bitmap->IsEmpty() ? 0.5 : P.RAW_Bright);
  o.four_color_rgb = P.RAW_FourColorRGB;
  o.use_auto_wb = P.RAW_UseAutoWB;
  o.use_camera_wb = P.RAW_UseCameraWB;
  o.user_qual = 0;  // bilinear
  const bool half = P.RAW_HalfSize && bayer;
  o.half_size = half;
  o.output_bps = P.IsNativePixelFormat ? 16 : 8;
  o.auto_bright_thr = fuji ? 0.005f : 0.01f;
  // Red and blue scale multiply whichever white balance applies.
  auto& c = raw->imgdata.color;
  c.pre_mul[0] *= static_cast<float>(P.RAW_RedScale);
  c.pre_mul[2] *= static_cast<float>(P.RAW_BlueScale);
  if (c.cam_mul[0] > 0) c.cam_mul[0] *= static_cast<float>(P.RAW_RedScale), c.cam_mul[2] *= static_cast<float>(P.RAW_BlueScale);

  int rc = raw->unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  if (rc == LIBRAW_CANCELLED_BY_CALLBACK || ctx.Aborted()) return ctx.Fail("camera RAW decoding was cancelled");
  if (rc != LIBRAW_SUCCESS) return ctx.Fail(std::string("camera RAW data could not be decoded: ") + libraw_strerror(rc));
  link.Report(85);
  int err = 0;
  MemImagePtr img(raw->dcraw_make_mem_image(&err));
  if (!img || err != LIBRAW_SUCCESS || img->type != LIBRAW_IMAGE_BITMAP || img->colors != 3)
    return ctx.Fail("camera RAW image could not be made");
  const int bps = img->bits == 16 ? 2 : 1;
  if (std::uint64_t(img->width) * img->height * 3 * bps > img->data_size) return ctx.Fail("camera RAW image could not be made");
  // LibRaw has already filled every row of a stretched (non-square pixel) image.
  const int t = half ? 0 : trim;
  const int w = img->width - 2 * t, h = img->height - 2 * t;
  if (w < 1 || h < 1) return ctx.Fail("camera RAW image is empty");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(w, h, bps == 2 ? px48RGB : px24RGB)) return ctx.Fail("not enough memory for the image");
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.GetScanLine(y);
    const std::size_t from = (std::size_t(y + t) * img->width + t) * 3 * bps;
    if (bps == 2) {
      std::memcpy(row, img->data + from, std::size_t(w) * 6);  // red, green, blue words
    } else {
      const std::uint8_t* s = img->data + from;
      for (int x = 0; x < w; ++x) row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
    }
  }
  P.BitsPerSample = bps * 8;
  link.Report(90);
  if (P.RAW_AutoAdjustColors && !P.EXIF_Bitmap->IsEmpty() && P.EXIF_Bitmap->GetPixelFormat() == px24RGB)
    PxAutoLevelsRGB(*P.EXIF_Bitmap, bmp);
  link.Report(100);
}

}  // namespace

bool RAWTryImageStream(TStream& Stream) {
  std::vector<std::uint8_t> bytes;
  if (!PxReadRestOfStream(Stream, bytes)) return false;
  return static_cast<bool>(OpenRaw(bytes));
}

namespace {

// LibRaw's report of data it could not read (a cut or damaged file), kept instead of printed.
void OnDataError(void* damaged, const char*, const int) { *static_cast<bool*>(damaged) = true; }

// A LibRaw context holding the file, or null with the reason. `damaged` is set when LibRaw meets
// data it cannot read.
std::unique_ptr<LibRaw> OpenRawFile(const std::string& Path, int Shot, std::string* Reason, bool& damaged) {
  auto raw = std::make_unique<LibRaw>(0);
  raw->set_dataerror_handler(OnDataError, &damaged);
  raw->imgdata.params.shot_select = static_cast<unsigned>(std::max(Shot, 0));
  const int rc = raw->open_file(Path.c_str());
  if (rc != LIBRAW_SUCCESS) {
    if (Reason) *Reason = std::string("not a camera RAW file LibRaw reads (") + libraw_strerror(rc) + ")";
    return nullptr;
  }
  return raw;
}

}  // namespace

std::unique_ptr<TPxBitmap> PxRawDevelopFile(const std::string& Path, const TPxRawDevelop& Options, std::string* Reason) {
  bool damaged = false;
  auto raw = OpenRawFile(Path, Options.Shot, Reason, damaged);
  if (!raw) return nullptr;
  const auto& sz = raw->imgdata.sizes;
  if (!PxCheckDecodeSize(std::max<int>(sz.raw_width, sz.width), std::max<int>(sz.raw_height, sz.height), Reason)) return nullptr;
  auto& o = raw->imgdata.params;
  o.no_auto_bright = 1;  // -W
  o.output_color = 1;    // -o 1
  o.output_bps = Options.Bits16 ? 16 : 8;
  o.half_size = Options.HalfSize;
  o.use_auto_wb = Options.WhiteBalance == 1;
  o.use_camera_wb = Options.WhiteBalance == 2;
  o.bright = static_cast<float>(Options.Brightness);
  o.user_qual = Options.Quality;
  int rc = raw->unpack();
  if (rc == LIBRAW_SUCCESS && damaged) {
    if (Reason) *Reason = "the camera RAW data is cut short or damaged";
    return nullptr;
  }
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  if (rc != LIBRAW_SUCCESS) {
    if (Reason) *Reason = std::string("camera RAW data could not be decoded: ") + libraw_strerror(rc);
    return nullptr;
  }
  int err = 0;
  MemImagePtr img(raw->dcraw_make_mem_image(&err));
  const int bps = img && img->bits == 16 ? 2 : 1;
  if (!img || err != LIBRAW_SUCCESS || img->type != LIBRAW_IMAGE_BITMAP || img->colors != 3 || img->width < 1 ||
      img->height < 1 || std::uint64_t(img->width) * img->height * 3 * bps > img->data_size) {
    if (Reason) *Reason = "camera RAW image could not be made";
    return nullptr;
  }
  auto bmp = std::make_unique<TPxBitmap>();
  if (!bmp->Allocate(img->width, img->height, bps == 2 ? px48RGB : px24RGB)) {
    if (Reason) *Reason = "not enough memory for the image";
    return nullptr;
  }
  const std::size_t stride = std::size_t(img->width) * 3 * bps;
  for (int y = 0; y < img->height; ++y) {
    std::uint8_t* row = bmp->GetScanLine(y);
    const std::uint8_t* s = img->data + std::size_t(y) * stride;
    if (bps == 2) {
      std::memcpy(row, s, stride);  // red, green, blue words
    } else {
      for (int x = 0; x < img->width; ++x) row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
    }
  }
  return bmp;
}

int PxRawShotCountOfFile(const std::string& Path, std::string* Reason) {
  bool damaged = false;
  auto raw = OpenRawFile(Path, 0, Reason, damaged);
  if (!raw) return 0;
  return std::max<int>(raw->imgdata.idata.raw_count, 1);
}

std::unique_ptr<TPxBitmap> PxRawEmbeddedPreviewOfFile(const std::string& Path, std::string* Reason) {
  bool damaged = false;
  auto raw = OpenRawFile(Path, 0, Reason, damaged);
  if (!raw) return nullptr;
  auto bmp = std::make_unique<TPxBitmap>();
  loadPreview(*raw, *bmp);
  if (bmp->IsEmpty()) {
    if (Reason) *Reason = "the camera file holds no embedded picture that decodes";
    return nullptr;
  }
  return bmp;
}

void PxRegisterRAWCodec() {
  PxRegisterFormat({.Id = iofRAW, .FullName = "Camera RAW",
                    .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
                    .Codec = {.Read = RAWReadImage, .Try = RAWTryImageStream}, .Probe = {.Rank = 700}, .Load = TPxLoadFraming{}});
}

}  // namespace pav
