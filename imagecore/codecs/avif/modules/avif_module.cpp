// The module of the AVIF codec (libavif), loaded on first use (avif.h).
#include "imagecore/codecs/avif/modules/avif_module.h"

#include <avif/avif.h>

#include <algorithm>
#include <memory>

namespace pav {
namespace avif_module {

namespace {

// Returns false in every case, so an error path can be a single `return fail(...)`; a null Reason
// just drops the text.
bool fail(std::string* Reason, const std::string& why) {
  if (Reason) *Reason = why;
  return false;
}
std::string library_reason(const char* what, avifResult r) { return std::string(what) + ": " + avifResultToString(r); }

}  // namespace

// Works in two stages: parsing yields the dimensions, and only after they pass the size check does
// avifDecoderNextImage decode the pixels. On success Frames holds one frame; on failure it stays
// empty.
bool PxAVIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> dec(avifDecoderCreate(), avifDecoderDestroy);
  if (!dec) return fail(Reason, "not enough memory for the AVIF decoder");
  // The library's own limits stand in front of ours: no image beyond the gate is ever allocated.
  dec->imageSizeLimit = std::uint32_t(std::min<std::int64_t>(kPxMaxDecodePixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  dec->imageCountLimit = 1;
  dec->maxThreads = 1;
  // The decoder reads straight from the caller's buffer, so Data has to stay valid until the last
  // decoder call below.
  avifResult r = avifDecoderSetIOMemory(dec.get(), Data, Size);
  if (r == AVIF_RESULT_OK) r = avifDecoderParse(dec.get());
  if (r != AVIF_RESULT_OK) return fail(Reason, library_reason("not a readable AVIF file", r));
  if (!PxCheckDecodeSize(dec->image->width, dec->image->height, Reason)) return false;
  r = avifDecoderNextImage(dec.get());
  if (r != AVIF_RESULT_OK) return fail(Reason, library_reason("the AVIF image could not be decoded", r));
  // The image belongs to the decoder and is released with it, so it gets no guard of its own.
  avifImage* image = dec->image;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.depth = 8;
  const bool alpha = image->alphaPlane != nullptr;
  // The format chosen here has to agree with the channel count of 4 or 3 handed to
  // PxBitmapFromRGBA below.
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  avifRGBImageAllocatePixels(&rgb);
  // The struct itself lives on the stack; the guard frees only its pixel buffer, on every return
  // from here on.
  std::unique_ptr<avifRGBImage, void (*)(avifRGBImage*)> rgb_guard(&rgb, avifRGBImageFreePixels);
  if (!rgb.pixels) return fail(Reason, "not enough memory for the AVIF image");
  r = avifImageYUVToRGB(image, &rgb);
  if (r != AVIF_RESULT_OK) return fail(Reason, library_reason("the AVIF image could not be converted", r));
  TPxDecodedFrame f;
  f.Image = PxBitmapFromRGBA(rgb.pixels, int(rgb.width), int(rgb.height), rgb.rowBytes, alpha ? 4 : 3, alpha, Reason);
  if (!f.Image) return false;
  Frames.push_back(std::move(f));
  return true;
}

// Converts the bitmap to 4:4:4 planes, attaches the metadata, then encodes. Out is emptied first
// and filled only after the encoder succeeds, so a failure never leaves partial data in it.
bool PxAVIFEncode(TPxBitmap& Bitmap, const TPxAVIFOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Bitmap.IsEmpty()) return fail(Reason, "no image to write");
  const TPxRGBAPixels px = PxBitmapToRGBA(Bitmap, true);
  std::unique_ptr<avifImage, void (*)(avifImage*)> image(
      avifImageCreate(std::uint32_t(px.Width), std::uint32_t(px.Height), 8, AVIF_PIXEL_FORMAT_YUV444), avifImageDestroy);
  if (!image) return fail(Reason, "not enough memory for the AVIF image");
  image->yuvRange = AVIF_RANGE_FULL;
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = Options.Lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.depth = 8;
  rgb.format = px.Channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  // The RGB view borrows the memory of px, which must outlive the conversion. The cast only
  // satisfies the field's type, as the conversion to YUV reads the pixels.
  rgb.pixels = const_cast<std::uint8_t*>(px.Data.data());
  rgb.rowBytes = std::uint32_t(px.Stride());
  avifResult r = avifImageRGBToYUV(image.get(), &rgb);
  if (r != AVIF_RESULT_OK) return fail(Reason, library_reason("the image could not be converted for AVIF", r));

  if (!Options.Exif.empty()) avifImageSetMetadataExif(image.get(), Options.Exif.data(), Options.Exif.size());
  if (!Options.Icc.empty()) avifImageSetProfileICC(image.get(), Options.Icc.data(), Options.Icc.size());
  if (!Options.Xmp.empty())
    avifImageSetMetadataXMP(image.get(), reinterpret_cast<const std::uint8_t*>(Options.Xmp.data()), Options.Xmp.size());

  std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> enc(avifEncoderCreate(), avifEncoderDestroy);
  if (!enc) return fail(Reason, "not enough memory for the AVIF encoder");
  enc->maxThreads = std::max(1, Options.Threads);
  enc->speed = std::clamp(Options.Speed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
  // Keeps a quantiser within the library's range of 0 to 63.
  auto q = [](int v) { return std::clamp(v, AVIF_QUANTIZER_LOSSLESS, AVIF_QUANTIZER_WORST_QUALITY); };
  if (Options.Lossless) {
    enc->minQuantizer = enc->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    enc->minQuantizerAlpha = enc->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  } else {
    enc->minQuantizer = q(Options.MinQuantizer);
    // The upper limit is raised to the lower one when the options give them the wrong way round:
    // 40 and 32 become 40 and 40.
    enc->maxQuantizer = q(std::max(Options.MinQuantizer, Options.MaxQuantizer));
    enc->minQuantizerAlpha = q(Options.MinQuantizerAlpha);
    enc->maxQuantizerAlpha = q(std::max(Options.MinQuantizerAlpha, Options.MaxQuantizerAlpha));
  }
  avifRWData data = AVIF_DATA_EMPTY;
  r = avifEncoderWrite(enc.get(), image.get(), &data);
  if (r != AVIF_RESULT_OK) {
    // The output buffer belongs to the library's allocator, so it is released here on failure and
    // after the copy into Out on success.
    avifRWDataFree(&data);
    return fail(Reason, library_reason("the AVIF encoder failed", r));
  }
  Out.assign(data.data, data.data + data.size);
  avifRWDataFree(&data);
  return true;
}

}  // namespace avif_module
}  // namespace pav

// C linkage keeps the exported name unmangled, so it can be found by name. The table is static and
// stays valid after the call; its initialisers must follow the field order of TPxAVIFModule,
// decode before encode.
extern "C" const void* pav_avif_table() {
  namespace m = pav::avif_module;
  static const pav::TPxAVIFModule table{m::PxAVIFDecode, m::PxAVIFEncode};
  return &table;
}
