/*
 * Moves images between memory, files and the bitmap class, turning the error text that the image
 * reader and writer leave behind into exceptions. Encoded images are copied into malloc memory and
 * entered in a locked set of outstanding buffers; giving one back removes it from the set before
 * it is freed. File saving goes through a temporary file that is put in place only when finished.
 */
#include "imagelib/image_buffers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "engine/services/file_utils.h"
#include "engine/services/output_place.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/image_io.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

constexpr int kJpegFromSide = 5000;

// Guards g_buffers, which buffers enter and leave from different calls.
std::mutex g_buffers_lock;
std::unordered_set<void*> g_buffers;  // handed out, not yet given back

// Takes over p: if it cannot be recorded it is freed here before the exception goes on, since the
// caller could never give it back.
std::uint8_t* remember(std::uint8_t* p) {
  if (!p) throw std::bad_alloc();
  try {
    std::lock_guard<std::mutex> lock(g_buffers_lock);
    g_buffers.insert(p);
  } catch (...) {
    std::free(p);
    throw;
  }
  return p;
}

}  // namespace

std::unique_ptr<TPxBitmap> decode_image_buffer(const void* data, std::int64_t size) {
  if (!data || size <= 0) throw std::runtime_error("no image data");
  auto bmp = std::make_unique<TPxBitmap>();
  TImageIO io(bmp.get());
  TPxMemStream in(data, size);
  io.LoadFromStream(in);
  if (!io.ErrorText().empty()) throw std::runtime_error(io.ErrorText());
  if (bmp->IsEmpty() || bmp->GetWidth() <= 0 || bmp->GetHeight() <= 0)
    throw std::runtime_error("the image data decodes to an empty image");
  return bmp;
}

void widen_black_white(TPxBitmap& image) {
  if (image.GetPixelFormat() == px1g) image.SetPixelFormat(px24RGB);
}

std::uint8_t* hand_out_image(TPxBitmap& image, TBufferForm form, std::int32_t& size) {
  if (image.IsEmpty()) throw std::runtime_error("no image to hand out");
  TMemoryStream out;
  TImageIO io(&image);
  // One long side is enough: 5000 x 10 becomes a JPEG, 4999 x 4999 stays a BMP.
  const bool jpeg = form == TBufferForm::by_size &&
                    (image.GetWidth() >= kJpegFromSide || image.GetHeight() >= kJpegFromSide);
  if (jpeg) {
    io.Params().JPEG_Quality = 90;
    io.SaveToStreamJpeg(out);
  } else {
    io.Params().BMP_Compression = ioBMP_UNCOMPRESSED;
    io.SaveToStreamBMP(out);
  }
  if (!io.ErrorText().empty()) throw std::runtime_error(io.ErrorText());
  const std::vector<std::uint8_t>& bytes = out.Data();
  if (bytes.empty()) throw std::runtime_error("the image encoded to nothing");
  // The length is reported as a signed 32-bit number. On this path size is left untouched, so the
  // caller must test the pointer first.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  std::uint8_t* p = hand_out_bytes(bytes.data(), bytes.size());
  size = static_cast<std::int32_t>(bytes.size());
  return p;
}

std::uint8_t* hand_out_bytes(const void* data, std::size_t size) {
  // malloc(0) may return null, which remember would report as out of memory, so an empty buffer
  // still gets one byte.
  auto* p = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (p && size) std::memcpy(p, data, size);
  return remember(p);
}

bool take_back_buffer(void* buffer) {
  if (!buffer) return true;
  {
    std::lock_guard<std::mutex> lock(g_buffers_lock);
    // Erasing comes before freeing. Once freed, the address could be handed out again by another
    // thread, and a late erase would forget that new buffer. Of two simultaneous releases only one
    // finds the entry.
    if (g_buffers.erase(buffer) == 0) return false;
  }
  std::free(buffer);
  return true;
}

std::unique_ptr<TPxBitmap> load_file_page(const std::string& path, int index) {
  auto bmp = std::make_unique<TPxBitmap>();
  TImageIO io(bmp.get());
  io.Params().SetImageIndex(index);
  io.LoadFromFile(path);
  if (!io.ErrorText().empty()) throw std::runtime_error(io.ErrorText());
  return bmp;
}

void save_image_file(TImageIO& io, const std::string& path) {
  // The whole file is made under a temporary name first and then put in place, so that a failed
  // or killed run never leaves something at `path` that looks like a result.
  const std::string ext = fs::path(path).extension().string();
  if (ext.empty()) throw std::runtime_error("\"" + path + "\": no file extension to choose a format by");
  // The temporary name carries the target's extension because the format is chosen by it.
  const std::string temp = make_temp_name() + ext;
  try {
    io.SaveToFile(temp);
    if (!io.ErrorText().empty()) throw std::runtime_error(io.ErrorText());
    if (!exists_file(temp)) throw std::runtime_error("\"" + path + "\": nothing was written");
    if (const std::error_code ec = place_file(temp, path, false))
      throw std::runtime_error("\"" + path + "\": " + placement_reason(ec));
  } catch (...) {
    // The temporary file is removed on failure here and after success below; the original
    // exception goes on to the caller.
    remove_quiet(temp);
    throw;
  }
  remove_quiet(temp);
}

}  // namespace pav
