// The preview a camera stores inside its raw file, read in-process: far quicker than decoding
// the sensor data, and what the page renderer shows for camera files.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "gui/logic/gui_paths.h"
#include "gui/logic/image_tools.h"

namespace pav::gui {

namespace {

namespace fs = std::filesystem;

// Rows lie back to back without padding, so row y starts at byte y * width * 3.
struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // rows of red-green-blue bytes
};

// `mgr` has to stay the first member: the error handler gets a pointer to it and casts that back
// to JpegError to reach `jump`.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Limits the decoded size, so that a hostile preview cannot claim gigabytes.
constexpr long long kMaxPixels = 100'000'000;

bool decode_jpeg(const unsigned char* data, unsigned long size, Rgb& out) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // libjpeg does not expect error_exit to return, and its default handler ends the process, so
  // this one jumps back into decode_jpeg.
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  err.mgr.output_message = [](j_common_ptr) {};
  // Set before jpeg_create_decompress, because that call can already fail. The zeroed cinfo lets
  // the destroy call cope with an object that was never fully created.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  // Has to stand between reading the header, which sets the default output format, and starting
  // the decompression, which uses it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // Checked before the buffer is allocated. The product is taken in 64 bits, since 65,000 x 65,000
  // would overflow an int.
  if (cinfo.output_components != 3 ||
      static_cast<long long>(cinfo.output_width) * cinfo.output_height > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  // jpeg_read_scanlines advances output_scanline itself, which both picks the next row and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out.pixels[static_cast<size_t>(cinfo.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool write_tiff(const fs::path& file, const Rgb& img) {
  // These handlers are global to libtiff, so its messages stay off for the whole process.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(file.c_str(), "w"), [](TIFF* t) {
    if (t) TIFFClose(t);
  });
  if (!tif) return false;
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // libtiff works out the strip size from the row size, so width, samples and bits must be set
  // first.
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  for (int y = 0; y < img.height; ++y)
    if (TIFFWriteScanline(tif.get(), const_cast<unsigned char*>(&img.pixels[static_cast<size_t>(y) * img.width * 3]),
                          y, 0) < 0)
      return false;
  // Flushes the last strip while a failure can still be reported; TIFFClose returns nothing.
  return TIFFWriteDirectory(tif.get()) != 0;
}

}  // namespace

// Removes the old target first, so a failure does not leave a stale preview that looks current.
bool write_camera_preview(const std::string& source, const std::string& target) {
  const fs::path t = fs::absolute(target);
  std::error_code ec;
  fs::remove(t, ec);
  auto raw = std::make_unique<LibRaw>();
  if (raw->open_file(source.c_str()) != LIBRAW_SUCCESS || raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
  int err = 0;
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> thumb(
      raw->dcraw_make_mem_thumb(&err), [](libraw_processed_image_t* p) { LibRaw::dcraw_clear_mem(p); });
  if (!thumb || err != LIBRAW_SUCCESS) return false;
  Rgb img;
  if (thumb->type == LIBRAW_IMAGE_JPEG) {
    if (!decode_jpeg(thumb->data, thumb->data_size, img)) return false;
  } else if (thumb->type == LIBRAW_IMAGE_BITMAP && thumb->colors == 3 && thumb->bits == 8) {
    const long long n = static_cast<long long>(thumb->width) * thumb->height;
    // The bytes are copied without decoding, so the claimed size must fit the data: 100 x 50 needs
    // at least 15,000 bytes.
    if (n <= 0 || n > kMaxPixels || static_cast<unsigned long long>(n) * 3 > thumb->data_size) return false;
    img.width = thumb->width;
    img.height = thumb->height;
    img.pixels.assign(thumb->data, thumb->data + n * 3);
  } else {
    return false;
  }
  fs::create_directories(t.parent_path(), ec);
  // Written beside the target under another name, so the rename stays on one file system and no
  // reader meets a half-written preview.
  const fs::path part = t.parent_path() / (make_unique_name() + ".tif");
  if (!write_tiff(part, img)) {
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, t, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

}  // namespace pav::gui
