/*
 * Readers for headerless or barely described pixel files, on two routes. Plain sample dumps go
 * through load_raw, where the hub's raw loader fills a bitmap whose size and format come from a
 * file header or from the settings. The other formats are decoded from the file's bytes by the
 * decode functions, wrapped by over_bytes for read_decoded_picture. Each reader returns 0 on
 * success and 1 on failure.
 */
#include "engine/readers/raw_pixel_readers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// Raw binary pixels, red first, through the hub's raw loader into a bitmap of the given size
// and format.
int load_raw(TPavRead& r, int w, int h, TPxPixelFormat f, TPxIOBMPRAWPlanes planes, int align, int header) {
  // The bit count follows from the pixel format, so the size check and the bitmap cannot disagree.
  std::string why;
  auto bmp = raw_pixel_page(w, h, f, PxPixelFormatBitCount[f], why);
  if (!bmp) {
    r.error_text = why;
    return 1;
  }
  {
    // The loader lets go of the bitmap before the page list takes it.
    TImageIO io(bmp.get());
    TPxIOParams& p = io.Params();
    p.BMPRAW_DataFormat = dfBinary;
    p.BMPRAW_ChannelOrder = coRGB;
    p.BMPRAW_Planes = planes;
    p.BMPRAW_RowAlign = align;
    p.BMPRAW_HeaderSize = header;
    io.LoadFromFileBMPRAW(r.s_file);
    if (io.Aborting()) {
      r.error_text = io.ErrorText();
      return 1;
    }
  }
  TPageSink sink(r);
  sink.add(std::move(bmp), nullptr);
  return intermediate_result(r, "the raw image could not be written");
}

// Called only after a successful load, so a failed attempt does not leave the 16-bit flags set for
// a later reader.
void mark_16_bit(TPavRead& r) {
  r.read_16_bit = true;
  if (r.pSettings) r.pSettings->raw_16bit = true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int bmp_raw_with_header_read(TPavRead& r, int) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(r.s_file, ec);
  // The header takes 16 bytes; a shorter file is declined without touching error_text.
  if (ec || size < 16) return 1;
  std::uint8_t head[16] = {};
  if (!std::ifstream(r.s_file, std::ios::binary).read(reinterpret_cast<char*>(head), 16)) return 1;
  // Both sizes are 16-bit little-endian. A 100 x 50 scan must have 16 + 6 * 5000 = 30016 bytes, 6
  // being three 16-bit samples per pixel; the 64-bit product is needed because 65535 x 65535
  // pixels would overflow 32 bits.
  const std::uint32_t w = head[4] | head[5] << 8, h = head[8] | head[9] << 8;
  // Only a file of exactly this size is a headered scan; anything else is for the next reader.
  if (std::uint64_t(size) != 16 + 6ull * w * h) return 1;
  const int result = load_raw(r, int(w), int(h), px48RGB, plPlanar, 8, 16);
  if (result == 0) mark_16_bit(r);
  return result;
}

int bmp_raw_without_header_read(TPavRead& r, int) {
  if (!r.pSettings) return 1;
  const TMainSettings& s = *r.pSettings;
  const int bpc = s.raw_bmp_bpc;
  if (bpc <= 0) {
    r.error_text = "the raw image's bits per channel are not set";
    return 1;
  }
  // 1 bit gives a bilevel page, 2 to 7 bits grey, 8 to 15 bits 24-bit colour, and 16 or more
  // 48-bit colour.
  const TPxPixelFormat f = bpc == 1 ? px1g : bpc < 8 ? px8g : bpc < 16 ? px24RGB : px48RGB;
  // Any other order keeps the parameter record's default.
  const TPxIOBMPRAWPlanes planes = s.raw_bmp_order == 1 ? plPlanar : s.raw_bmp_order == 2 ? plInterleaved : TPxIOParams().BMPRAW_Planes;
  // A negative header size counts as no header.
  const int result = load_raw(r, s.raw_bmp_width, s.raw_bmp_height, f, planes, s.raw_bmp_ralign, std::max(0, s.raw_bmp_hsize));
  // The same bound that chose px48RGB above.
  if (result == 0 && bpc > 15) mark_16_bit(r);
  return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

using TRawDecoder = std::unique_ptr<TPxBitmap> (*)(const std::uint8_t* data, std::size_t size, std::string& reason);

// The lambda holds its own copy of the function pointer, so it stays valid after this call
// returns.
TBytesDecoder over_bytes(TRawDecoder decode) {
  return [decode](const std::vector<std::uint8_t>& bytes, std::string& why) {
    return decode(bytes.data(), bytes.size(), why);
  };
}

}  // namespace

int rgb_read(TPavRead& r, int) {
  return read_decoded_picture(r, over_bytes(decode_rgb_alpha), nullptr, "the image could not be written");
}

// ---------------------------------------------------------------------------------------------

int scn_bio_read(TPavRead& r, int) {
  TPxIOParams p;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 1;
  return read_decoded_picture(r, over_bytes(decode_scn), &p, "the scan could not be written");
}

// ---------------------------------------------------------------------------------------------

int spl_read(TPavRead& r, int) {
  // G4 coding exists only for bilevel images, which matches the 1-bit page decode_sspl builds.
  TPxIOParams p;
  p.TIFF_Compression = ioTIFF_G4FAX;
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  return read_decoded_picture(r, over_bytes(decode_sspl), &p, "the page could not be written");
}

}  // namespace pav
