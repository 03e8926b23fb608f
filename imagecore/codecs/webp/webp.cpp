/*
 * Decodes, encodes, joins, splits and tags WebP data held in memory, using libwebp with its demux
 * and mux libraries. Decoding first checks canvas size and frame count, then passes finished
 * frames one at a time to a callback; the collecting variant is a callback that stores them.
 * Encoding turns one bitmap into a complete WebP file, and such files are what the animation
 * function joins and what the splitting function gives back. Metadata is added to finished file
 * bytes. Functions return false on failure and leave the cause in Reason when the caller passed
 * one.
 */
#include "imagecore/codecs/webp/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

namespace pav {

namespace {

// Returns false so that callers can set the reason and leave in one statement; Reason may be null.
bool fail(std::string* Reason, const std::string& why) {
  if (Reason) *Reason = why;
  return false;
}

struct AnimDecoderFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxFree {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

const char* encode_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "not enough memory for the WebP encoder";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the image is too large for WebP (16383 pixels a side at most)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the WebP file would be too large";
    default: return "the WebP encoder failed";
  }
}

}  // namespace

// BudgetBytes of 0 or less skips the memory budget but not the general size check. Take gets a
// fresh frame each time and may move from it; returning false ends the decoding, and that false is
// passed on with whatever reason Take set.
bool PxWebPDecodeEach(const std::uint8_t* Data, std::size_t Size, std::int64_t BudgetBytes, const TPxFrameTaker& Take,
                      std::string* Reason) {
  WebPBitstreamFeatures features;
  if (!Data || WebPGetFeatures(Data, Size, &features) != VP8_STATUS_OK) return fail(Reason, "not a readable WebP file");
  WebPData data{Data, Size};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(Reason, "the WebP library does not match");
  // Four bytes a pixel in this order, matching the stride and channel count given to
  // PxBitmapFromRGBA below.
  options.color_mode = MODE_RGBA;
  std::vector<std::uint8_t> icc;  // every frame's pixels are in the file's profile
  // The decoder allocates its canvases itself: their size, and what the frames add up to, pass
  // the gates before anything is decoded.
  {
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return fail(Reason, "not a readable WebP file");
    const std::int64_t w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::int64_t h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::int64_t frames = std::max<std::int64_t>(1, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    if (!PxCheckDecodeSize(w, h, Reason)) return false;
    // A 1000 x 1000 canvas is 4,000,000 bytes, so working is 12,000,000 and fits a 16 MiB budget
    // of 16,777,216. Four budgets are 67,108,864 bytes: 16 frames (64,000,000) pass, 17
    // (68,000,000) are refused.
    if (BudgetBytes > 0) {
      const std::int64_t canvas = w * h * 4, MiB = 1 << 20;
      // The decoder's canvas and the one it keeps for disposal, and the frame being handed on.
      const std::int64_t working = 3 * canvas;
      if (working > BudgetBytes)
        return fail(Reason, "the WebP canvas of " + std::to_string(w) + " x " + std::to_string(h) + " pixels needs " +
                                std::to_string(working / MiB) + " MB to decode, more than the " +
                                std::to_string(BudgetBytes / MiB) + " MB a page may take here");
      // Frames beyond the budget spill to the disk; an animation spilling more than a few
      // budgets' worth is refused rather than written out frame by frame.
      constexpr std::int64_t kSpillBudgets = 4;
      if (frames * canvas > kSpillBudgets * BudgetBytes)
        return fail(Reason, "the WebP animation of " + std::to_string(frames) + " frames of " + std::to_string(w) +
                                " x " + std::to_string(h) + " pixels takes " +
                                std::to_string(frames * canvas / MiB) + " MB decoded, more than the " +
                                std::to_string(kSpillBudgets * BudgetBytes / MiB) + " MB this reading may hold");
    }
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
      // The chunk only points at memory held elsewhere, so the profile is copied out before the
      // iterator and the demuxer go away.
      icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> dec(WebPAnimDecoderNew(&data, &options));
  if (!dec) return fail(Reason, "not a readable WebP file");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return fail(Reason, "not a readable WebP file");
  const int w = int(info.canvas_width), h = int(info.canvas_height);
  int previous = 0, count = 0;
  while (WebPAnimDecoderHasMoreFrames(dec.get())) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    // rgba points into the decoder's own canvas and is good only until the next call, so the
    // bitmap is made from it within this round. The canvas is already composed, so each frame
    // comes out at full canvas size.
    if (!WebPAnimDecoderGetNext(dec.get(), &rgba, &timestamp))
      return fail(Reason, "WebP frame " + std::to_string(count + 1) + " is damaged");
    TPxDecodedFrame f;
    f.Image = PxBitmapFromRGBA(rgba, w, h, std::size_t(w) * 4, 4, features.has_alpha != 0, Reason);
    if (!f.Image) return false;
    // The timestamp is the time at which the frame ends, counted from the start, so a duration is
    // the difference from the one before: 100 and 250 give 100 and 150. A still image gets 0.
    f.DurationMs = info.frame_count > 1 ? std::max(0, timestamp - previous) : 0;
    f.Icc = icc;
    previous = timestamp;
    ++count;
    if (!Take(f, Reason)) return false;
  }
  if (count == 0) return fail(Reason, "the WebP file holds no image");
  return true;
}

// Decodes without a memory budget and keeps all frames at once. If a later frame fails, the ones
// already collected stay in Frames although the result is false.
bool PxWebPDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  return PxWebPDecodeEach(Data, Size, 0, [&](TPxDecodedFrame& f, std::string*) {
    Frames.push_back(std::move(f));
    return true;
  }, Reason);
}

bool PxWebPEncode(TPxBitmap& Bitmap, const TPxWebPOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Bitmap.IsEmpty()) return fail(Reason, "no image to write");
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail(Reason, "the WebP library does not match");
  config.lossless = Options.Lossless ? 1 : 0;
  // In lossless mode quality governs effort rather than fidelity, so the caller's value is not
  // applied and the library's default stands.
  if (!Options.Lossless) config.quality = float(std::clamp(Options.Quality, 0, 100));
  config.alpha_quality = std::clamp(Options.AlphaQuality, 0, 100);
  if (!WebPValidateConfig(&config)) return fail(Reason, "invalid WebP options");

  const TPxRGBAPixels px = PxBitmapToRGBA(Bitmap, true);
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return fail(Reason, "the WebP library does not match");
  // Frees the sample buffers that the import allocates on each way out; the struct itself lives on
  // the stack. The guard comes after the init, so it never frees an uninitialised picture.
  std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> pic_guard(&pic, WebPPictureFree);
  pic.width = px.Width;
  pic.height = px.Height;
  // As the command-line encoder: ARGB samples for lossless, straight to YUV for lossy.
  pic.use_argb = config.lossless;
  const int stride = int(px.Stride());
  // The import converts from the packed rows into the picture's own buffers, in the form chosen by
  // use_argb, which therefore has to be set before it.
  const int ok = px.Channels == 4 ? WebPPictureImportRGBA(&pic, px.Data.data(), stride)
                                  : WebPPictureImportRGB(&pic, px.Data.data(), stride);
  if (!ok) return fail(Reason, encode_error(pic.error_code));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> writer_guard(&writer, WebPMemoryWriterClear);
  // The encoder hands its output over in pieces; WebPMemoryWrite appends them to the writer found
  // through custom_ptr.
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return fail(Reason, encode_error(pic.error_code));
  // Copied out here because the guard clears the writer's memory on return.
  Out.assign(writer.mem, writer.mem + writer.size);
  return true;
}

// Each frame's Bytes must be an encoded WebP image of its own; its data is put into the container
// without being encoded again.
bool PxWebPAnimate(const std::vector<TPxWebPFrame>& Frames, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Frames.empty()) return fail(Reason, "no frames to join");
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxNew());
  if (!mux) return fail(Reason, "not enough memory for the WebP animation");
  for (const TPxWebPFrame& f : Frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = WebPData{f.Bytes.data(), f.Bytes.size()};
    info.x_offset = info.y_offset = 0;
    info.duration = f.DurationMs;
    info.id = WEBP_CHUNK_ANMF;
    // The frame's area is cleared after it has been shown, so transparent parts of the next one do
    // not let the old picture through.
    info.dispose_method = WEBP_MUX_DISPOSE_BACKGROUND;
    info.blend_method = WEBP_MUX_BLEND;
    // The last argument makes the mux keep its own copy of the bytes.
    if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) return fail(Reason, "a WebP frame could not join the animation");
  }
  // An opaque white background, and a loop count of 0, which means repeating without end.
  WebPMuxAnimParams params{0xFFFFFFFFu, 0};
  if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK) return fail(Reason, "the WebP animation could not be made");
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return fail(Reason, "the WebP animation could not be made");
  Out.assign(assembled.bytes, assembled.bytes + assembled.size);
  // The assembled buffer belongs to the caller of WebPMuxAssemble, so it is released once its
  // bytes are in Out.
  WebPDataClear(&assembled);
  return true;
}

// File is replaced only after the new container has been assembled, so a failure leaves it as it
// was. With no metadata to add it succeeds without parsing File.
bool PxWebPSetMetadata(std::vector<std::uint8_t>& File, const TPxWebPMetadata& M, std::string* Reason) {
  if (M.Empty()) return true;
  const WebPData in{File.data(), File.size()};
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&in, 1));
  if (!mux) return fail(Reason, "the WebP file could not take its metadata");
  // An empty block is skipped and counts as success, so a chunk of that kind already in the file
  // stays. Otherwise the new chunk takes the place of the old one.
  auto put = [&](const char* fourcc, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return true;
    const WebPData chunk{bytes, size};
    return WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
  };
  // Chunk names are four characters long, hence the trailing space in the XMP one.
  if (!put("EXIF", M.Exif.data(), M.Exif.size()) || !put("ICCP", M.Icc.data(), M.Icc.size()) ||
      !put("XMP ", reinterpret_cast<const std::uint8_t*>(M.Xmp.data()), M.Xmp.size()))
    return fail(Reason, "the WebP metadata could not be written");
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return fail(Reason, "the WebP metadata could not be written");
  File.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return true;
}

// Splits a file into separately encoded pictures without decoding pixels. The mux is created
// without copying, so Data must stay valid until the return.
bool PxWebPFramesOf(const std::uint8_t* Data, std::size_t Size, std::vector<TPxWebPFrame>& Frames, std::string* Reason) {
  Frames.clear();
  const WebPData data{Data, Size};
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&data, 0));
  if (!mux) return fail(Reason, "the WebP file is damaged");
  int count = 0;
  if (WebPMuxNumChunks(mux.get(), WEBP_CHUNK_IMAGE, &count) != WEBP_MUX_OK || count <= 0)
    return fail(Reason, "the WebP file holds no picture");
  // The mux numbers frames from 1, and asking for 0 would give the last one.
  for (int i = 1; i <= count; ++i) {
    WebPMuxFrameInfo info{};
    if (WebPMuxGetFrame(mux.get(), static_cast<std::uint32_t>(i), &info) != WEBP_MUX_OK)
      return fail(Reason, "frame " + std::to_string(i) + " of the WebP file is damaged");
    TPxWebPFrame f;
    // The mux allocates the bitstream it returns, a WebP file in its own right, so it is copied
    // and then released in each round.
    f.Bytes.assign(info.bitstream.bytes, info.bitstream.bytes + info.bitstream.size);
    f.DurationMs = info.duration;
    WebPDataClear(&info.bitstream);
    Frames.push_back(std::move(f));
  }
  return true;
}

}  // namespace pav
