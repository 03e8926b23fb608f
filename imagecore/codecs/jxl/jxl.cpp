/*
 * Decodes the first frame of a JPEG XL stream into a bitmap and encodes a bitmap as a JPEG XL
 * still, both through libjxl. Decoding is a loop driven by the decoder's status: the header fixes
 * size and channel count, the buffer request sizes the pixel store, and the finished frame becomes
 * the result. Encoding sets basic info, colour, metadata boxes and frame settings before the
 * pixels, then closes the input and pulls the output into a growing vector. Failures return false
 * with a reason, and the library objects sit in smart pointers, so an early return frees them.
 */
#include "imagecore/codecs/jxl/jxl.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <memory>

namespace pav {

namespace {

// Returns false so that a caller can store the reason and leave in one statement; Reason may be
// null.
bool fail(std::string* Reason, const std::string& why) {
  if (Reason) *Reason = why;
  return false;
}

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
  void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
// libjxl hands the runner out as an untyped pointer, hence the deleter for void.
struct RunnerFree {
  void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

}  // namespace

// Frames is emptied first and gains its single entry only on success.
bool PxJXLDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  // The signature results are ordered: too few bytes and invalid both rank below a bare
  // codestream, and a container ranks above it.
  if (!Data || JxlSignatureCheck(Data, Size) < JXL_SIG_CODESTREAM) return fail(Reason, "not a JPEG XL file");
  std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
  if (!dec) return fail(Reason, "not enough memory for the JPEG XL decoder");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), Data, Size) != JXL_DEC_SUCCESS)
    return fail(Reason, "the JPEG XL decoder could not start");
  // Tells the decoder that no bytes follow, which it uses to tell a finished file from a cut one.
  JxlDecoderCloseInput(dec.get());
  JxlBasicInfo info{};
  // The final 0 asks for rows without padding; the size test and the row stride further down
  // depend on that.
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint8_t> pixels;
  for (;;) {
    const JxlDecoderStatus st = JxlDecoderProcessInput(dec.get());
    if (st == JXL_DEC_ERROR) return fail(Reason, "the JPEG XL data is damaged");
    if (st == JXL_DEC_NEED_MORE_INPUT) return fail(Reason, "the JPEG XL file ends early");
    if (st == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return fail(Reason, "the JPEG XL header is damaged");
      // Runs before the pixel buffer is sized, so the header's dimensions are checked before they
      // cause an allocation.
      if (!PxCheckDecodeSize(info.xsize, info.ysize, Reason)) return false;
      format.num_channels = info.alpha_bits > 0 ? 4 : 3;
    } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      std::size_t need = 0;
      // The size must match packed 8-bit rows exactly: 100 x 50 with alpha needs 100 * 50 * 4 =
      // 20000 bytes.
      if (JxlDecoderImageOutBufferSize(dec.get(), &format, &need) != JXL_DEC_SUCCESS ||
          need != std::size_t(info.xsize) * info.ysize * format.num_channels)
        return fail(Reason, "the JPEG XL image has an unexpected layout");
      pixels.resize(need);
      if (JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
        return fail(Reason, "the JPEG XL decoder refused the image buffer");
    } else if (st == JXL_DEC_FULL_IMAGE) {
      // The first frame is the picture; an animation's later frames are not read.
      TPxDecodedFrame f;
      f.Image = PxBitmapFromRGBA(pixels.data(), int(info.xsize), int(info.ysize), std::size_t(info.xsize) * format.num_channels,
                                 int(format.num_channels), true, Reason);
      if (!f.Image) return false;
      Frames.push_back(std::move(f));
      return true;
    } else if (st == JXL_DEC_SUCCESS) {
      // Reaching the end without a full-image event means that no frame was delivered, as a frame
      // returns above.
      return fail(Reason, "the JPEG XL file holds no image");
    }
  }
}

// Linear from 30 up, quadratic below, and the pieces meet: 90 gives 0.1 + 10 * 0.09 = 1.0, 30
// gives 6.4 by either formula, and 0 gives 25.
double PxJXLDistanceOfQuality(int Quality) {
  const double q = Quality;
  if (q >= 100) return 0.0;
  if (q >= 30) return 0.1 + (100 - q) * 0.09;
  return 53.0 / 3000.0 * q * q - 23.0 / 20.0 * q + 25.0;
}

bool PxJXLEncode(TPxBitmap& Bitmap, const TPxJXLOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason) {
  Out.clear();
  if (Bitmap.IsEmpty()) return fail(Reason, "no image to write");
  const TPxRGBAPixels px = PxBitmapToRGBA(Bitmap, true);
  std::unique_ptr<JxlEncoder, EncoderFree> enc(JxlEncoderCreate(nullptr));
  if (!enc) return fail(Reason, "not enough memory for the JPEG XL encoder");
  std::unique_ptr<void, RunnerFree> runner;
  // The runner is optional: when it cannot be created the encoder works on the calling thread.
  if (Options.Threads > 1) {
    runner.reset(JxlThreadParallelRunnerCreate(nullptr, std::size_t(Options.Threads)));
    if (runner) JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get());
  }
  const bool lossless = Options.Quality >= 100;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = std::uint32_t(px.Width);
  info.ysize = std::uint32_t(px.Height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  if (px.Channels == 4) {
    info.alpha_bits = 8;
    info.num_extra_channels = 1;
  }
  // Lossless needs the original colour space; otherwise libjxl converts to its internal one, which
  // loses exact values.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS) return fail(Reason, "the image does not fit JPEG XL");
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  // An ICC profile is tried first; sRGB is set when there is none or it is refused, and only a
  // refusal of sRGB ends the encoding.
  if ((Options.Icc.empty() ||
       JxlEncoderSetICCProfile(enc.get(), Options.Icc.data(), Options.Icc.size()) != JXL_ENC_SUCCESS) &&
      JxlEncoderSetColorEncoding(enc.get(), &colour) != JXL_ENC_SUCCESS)
    return fail(Reason, "the JPEG XL encoder refused sRGB");
  if (!Options.Exif.empty() || !Options.Xmp.empty()) {
    if (JxlEncoderUseBoxes(enc.get()) != JXL_ENC_SUCCESS) return fail(Reason, "the JPEG XL encoder refused metadata");
    if (!Options.Exif.empty()) {
      // The Exif box starts with the offset of the TIFF header within it.
      std::vector<std::uint8_t> box{0, 0, 0, 0};
      box.insert(box.end(), Options.Exif.begin(), Options.Exif.end());
      if (JxlEncoderAddBox(enc.get(), "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return fail(Reason, "the JPEG XL encoder refused the EXIF block");
    }
    if (!Options.Xmp.empty() &&
        JxlEncoderAddBox(enc.get(), "xml ", reinterpret_cast<const std::uint8_t*>(Options.Xmp.data()), Options.Xmp.size(),
                         JXL_FALSE) != JXL_ENC_SUCCESS)
      return fail(Reason, "the JPEG XL encoder refused the XMP packet");
  }
  JxlEncoderFrameSettings* fs = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  if (!fs) return fail(Reason, "not enough memory for the JPEG XL encoder");
  // Out-of-range efforts are pulled in: 0 becomes 1 and 12 becomes 9.
  JxlEncoderFrameSettingsSetOption(fs, JXL_ENC_FRAME_SETTING_EFFORT, std::clamp(Options.Effort, 1, 9));
  if (lossless) JxlEncoderSetFrameLossless(fs, JXL_TRUE);
  else JxlEncoderSetFrameDistance(fs, float(PxJXLDistanceOfQuality(Options.Quality)));
  if (Options.Progressive) {
    JxlEncoderFrameSettingsSetOption(fs, JXL_ENC_FRAME_SETTING_RESPONSIVE, 1);
    JxlEncoderFrameSettingsSetOption(fs, JXL_ENC_FRAME_SETTING_QPROGRESSIVE_AC, 1);
  }
  const JxlPixelFormat format{std::uint32_t(px.Channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(fs, &format, px.Data.data(), px.Data.size()) != JXL_ENC_SUCCESS)
    return fail(Reason, "the JPEG XL encoder refused the image");
  // Without this the encoder would wait for further frames and not finish the stream.
  JxlEncoderCloseInput(enc.get());
  Out.resize(64 * 1024);
  std::uint8_t* next = Out.data();
  std::size_t avail = Out.size();
  for (;;) {
    const JxlEncoderStatus st = JxlEncoderProcessOutput(enc.get(), &next, &avail);
    if (st == JXL_ENC_SUCCESS) break;
    if (st != JXL_ENC_NEED_MORE_OUTPUT) {
      Out.clear();
      return fail(Reason, "the JPEG XL encoder failed");
    }
    // Resizing may move the buffer, so the write pointer is rebuilt from its offset: 65536 bytes
    // used of 65536 becomes offset 65536 with 65536 free.
    const std::size_t used = std::size_t(next - Out.data());
    Out.resize(Out.size() * 2);
    next = Out.data() + used;
    avail = Out.size() - used;
  }
  // Cuts off the unused tail of the last doubling.
  Out.resize(std::size_t(next - Out.data()));
  return true;
}

}  // namespace pav
