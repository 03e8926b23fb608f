// Camera RAW glue over LibRaw: options from the parameter record, the embedded preview, and the
// processed image as an 8- or 16-bit bitmap. LibRaw applies its own output curve, white point,
// pixel aspect and the Fuji 45-degree rotation; nothing of that is repeated here.
#include "imagecore/codecs/camera_raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/codecs/codec_rows.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/colour_adjust.h"

namespace pav {

namespace {

// The file's bytes from the current position (position restored); false when unreadable.
bool readAll(TStream& s, std::vector<std::uint8_t>& out) {
  // Sizes are checked before allocating, counted from the current position and not from the start
  // of the stream.
  const std::int64_t pos = s.GetPosition(), size = s.GetSize() - pos;
  if (size < 16 || size > GlobalSettingsInstance().MaxImageBytes) return false;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::int64_t got = s.Read(out.data(), size);
  // Put back before the result is judged, so a short read also leaves the stream where it was.
  s.SetPosition(pos);
  return got == size;
}

// Images made by LibRaw's dcraw_make_mem calls must be released by LibRaw itself, not by delete.
struct MemImageDel {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using MemImagePtr = std::unique_ptr<libraw_processed_image_t, MemImageDel>;

// The embedded preview into Dest (emptied first): JPEG previews through the hub's JPEG reader,
// bitmap previews copied.
void loadPreview(LibRaw& raw, TPxBitmap& Dest) {
  // Emptied first, so every early return leaves an empty bitmap, which the caller tests with
  // IsEmpty.
  Dest.FreeImage();
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return;
  int err = 0;
  MemImagePtr t(raw.dcraw_make_mem_thumb(&err));
  if (!t || err != LIBRAW_SUCCESS) return;
  if (t->type == LIBRAW_IMAGE_JPEG) {
    TImageIO io(&Dest);
    io.LoadFromBuffer(t->data, static_cast<std::int64_t>(t->data_size), iofJPEG);
    // A load that stopped midway must not pass for a usable preview.
    if (io.Aborting()) Dest.FreeImage();
  } else if (t->type == LIBRAW_IMAGE_BITMAP && t->colors == 3 && t->bits == 8) {
    // Computed in 64 bits and compared with data_size, so the copy stays inside LibRaw's block;
    // 160 x 120 needs 57600 bytes.
    const std::uint64_t need = std::uint64_t(t->width) * t->height * 3;
    if (need == 0 || need > t->data_size || !Dest.Allocate(t->width, t->height, px24RGB)) return Dest.FreeImage();
    for (int y = 0; y < t->height; ++y) {
      std::uint8_t* row = Dest.GetScanLine(y);
      const std::uint8_t* src = t->data + std::size_t(y) * t->width * 3;
      // LibRaw stores red first and px24RGB rows store blue first, so bytes 0 and 2 change places.
      for (int x = 0; x < t->width; ++x) row[3 * x] = src[3 * x + 2], row[3 * x + 1] = src[3 * x + 1], row[3 * x + 2] = src[3 * x];
    }
  }
}

void report(TPxReadContext& ctx, int per) {
  if (ctx.Progress.fOnProgress) ctx.Progress.fOnProgress(ctx.Progress.Sender, per);
}

// Works in three stages, each able to end the read: the embedded preview, which is the whole
// result in thumbnail mode; the sizes and sample fields, enough for a Preview read or a read
// without a bitmap; then the full decode. The preview loaded in the first stage also steers
// brightness and levels in the last.
void RAWReadImage(TPxReadContext& ctx) {
  TPxIOParams& P = ctx.Params;
  std::vector<std::uint8_t> bytes;
  if (!readAll(ctx.Stream, bytes)) return ctx.Fail("camera RAW file could not be read");
  // LibRaw reads from the caller's buffer without copying it, so bytes must outlive this object;
  // being declared earlier, it is destroyed later.
  auto raw = std::make_unique<LibRaw>(0);
  if (raw->open_buffer(bytes.data(), bytes.size()) != LIBRAW_SUCCESS) return ctx.Fail("not a supported camera RAW file");
  const auto& id = raw->imgdata.idata;
  // A filters value of 0 means no colour-filter pattern, which turns off both the border trim and
  // half size below.
  const bool bayer = id.filters != 0;

  // Metadata: the embedded preview goes to EXIF_Bitmap. The EXIF fields of the file are read by
  // the metadata unit (not here yet).
  if (!P.EXIF_Bitmap) P.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  loadPreview(*raw, *P.EXIF_Bitmap);
  if (P.RAW_GetExifThumbnail() && !P.EXIF_Bitmap->IsEmpty()) {
    // A Preview read leaves ctx.Bitmap alone but still gets the thumbnail's dimensions.
    if (ctx.Bitmap && !ctx.Preview) ctx.Bitmap->Assign(P.EXIF_Bitmap.get());
    P.Width = P.OriginalWidth = P.EXIF_Bitmap->GetWidth();
    P.Height = P.OriginalHeight = P.EXIF_Bitmap->GetHeight();
    P.BitsPerSample = 8, P.SamplesPerPixel = 3;
    P.SetImageCount(1);
    return;
  }

  P.RAW_Camera = std::string(id.make) + " " + id.model + " " + raw->imgdata.color.model2;
  const auto& gs = GlobalSettingsInstance();
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.FreeColorMap();
  // The interpolated border of a colour-filter sensor is trimmed (one pixel on every side).
  const auto& sz = raw->imgdata.sizes;
  // Bit 4 of flip marks a quarter turn. A 6000 x 4000 colour-filter image with flip 6 becomes 4000
  // x 6000, reported as 3998 x 5998 after the trim.
  const bool swap = (sz.flip & 4) != 0;
  const int trim = bayer ? 1 : 0;
  const int fullW = swap ? sz.height : sz.width, fullH = swap ? sz.width : sz.height;
  P.Width = P.OriginalWidth = std::max(fullW - 2 * trim, 1);
  P.Height = P.OriginalHeight = std::max(fullH - 2 * trim, 1);
  P.SetImageCount(1);
  P.BitsPerSample = P.IsNativePixelFormat ? 16 : 8;
  P.SamplesPerPixel = 3;
  if (ctx.Preview || !ctx.Bitmap) return;
  std::string why;
  if (!PxCheckImageSize(fullW, fullH, 48, &why) || std::int64_t(fullW) * fullH > kPxMaxDecodePixels) return ctx.Fail(why);

  auto& o = raw->imgdata.params;
  o.gamm[0] = P.RAW_Gamma;  // a plain power curve
  o.gamm[1] = 0;
  // The fixed 0.5 replaces RAW_Bright when auto adjustment is on and there is a preview to adjust
  // the levels by after decoding.
  o.bright = static_cast<float>(P.RAW_AutoAdjustColors && !P.EXIF_Bitmap->IsEmpty() ? 0.5 : P.RAW_Bright);
  o.four_color_rgb = P.RAW_FourColorRGB;
  o.use_auto_wb = P.RAW_UseAutoWB;
  o.use_camera_wb = P.RAW_UseCameraWB;
  o.user_qual = 0;  // bilinear
  // Half size makes one pixel from each 2 x 2 block of the filter pattern, so it is ignored for
  // sensors without one.
  const bool half = P.RAW_HalfSize && bayer;
  o.half_size = half;
  o.output_bps = P.IsNativePixelFormat ? 16 : 8;
  o.auto_bright_thr = std::strcmp(id.make, "FUJIFILM") == 0 ? 0.005f : 0.01f;
  // Red and blue scale multiply whichever white balance applies.
  auto& c = raw->imgdata.color;
  // These multipliers are filled in when the file is opened and used by dcraw_process, so the
  // scaling has to sit between the two.
  c.pre_mul[0] *= static_cast<float>(P.RAW_RedScale);
  c.pre_mul[2] *= static_cast<float>(P.RAW_BlueScale);
  // Without a positive first entry there is no camera balance to scale.
  if (c.cam_mul[0] > 0) c.cam_mul[0] *= static_cast<float>(P.RAW_RedScale), c.cam_mul[2] *= static_cast<float>(P.RAW_BlueScale);

  int rc = raw->unpack();
  // Runs only after a successful unpack, so rc holds the first error for the message below.
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  if (rc != LIBRAW_SUCCESS) return ctx.Fail(std::string("camera RAW data could not be decoded: ") + libraw_strerror(rc));
  report(ctx, 85);
  int err = 0;
  MemImagePtr img(raw->dcraw_make_mem_image(&err));
  // The copy below steps three samples a pixel, so an image with another number of colours is
  // refused.
  if (!img || err != LIBRAW_SUCCESS || img->type != LIBRAW_IMAGE_BITMAP || img->colors != 3)
    return ctx.Fail("camera RAW image could not be made");
  const int bps = img->bits == 16 ? 2 : 1;
  if (std::uint64_t(img->width) * img->height * 3 * bps > img->data_size) return ctx.Fail("camera RAW image could not be made");
  // A half-size image is not interpolated and has no border to trim.
  const int t = half ? 0 : trim;
  const int w = img->width - 2 * t, h = img->height - 2 * t;
  if (w < 1 || h < 1) return ctx.Fail("camera RAW image is empty");
  TPxBitmap& bmp = *ctx.Bitmap;
  if (!bmp.Allocate(w, h, bps == 2 ? px48RGB : px24RGB)) return ctx.Fail("not enough memory for the image");
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.GetScanLine(y);
    // Skips t rows and t pixels. With a width of 6000, 16-bit samples and t = 1, row 0 starts at
    // byte (6000 + 1) * 6 = 36006.
    const std::size_t from = (std::size_t(y + t) * img->width + t) * 3 * bps;
    if (bps == 2) {
      std::memcpy(row, img->data + from, std::size_t(w) * 6);  // red, green, blue words
    } else {
      const std::uint8_t* s = img->data + from;
      for (int x = 0; x < w; ++x) row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
    }
  }
  // Replaces the depth set from the request by the one LibRaw delivered.
  P.BitsPerSample = bps * 8;
  report(ctx, 90);
  if (P.RAW_AutoAdjustColors && !P.EXIF_Bitmap->IsEmpty() && P.EXIF_Bitmap->GetPixelFormat() == px24RGB)
    PxAutoLevelsRGB(*P.EXIF_Bitmap, bmp);
  report(ctx, 100);
}

}  // namespace

// Reads the rest of the stream and only opens it, without unpacking, so a true result does not
// promise that the pixels decode. The position is restored for whoever reads next.
bool RAWTryImageStream(TStream& Stream) {
  std::vector<std::uint8_t> bytes;
  if (!readAll(Stream, bytes)) return false;
  auto raw = std::make_unique<LibRaw>(0);
  return raw->open_buffer(bytes.data(), bytes.size()) == LIBRAW_SUCCESS;
}

// Only Read and Try are set, so this registration supplies no writer.
void PxRegisterRAWCodec() {
  TPxCodec c;
  c.Read = RAWReadImage;
  c.Try = RAWTryImageStream;
  PxRegisterCodec(iofRAW, c);
}

}  // namespace pav
