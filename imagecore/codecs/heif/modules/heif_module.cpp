// The module of the HEIF codec (libheif), loaded on first use (heif.h).
#include "imagecore/codecs/heif/modules/heif_module.h"

#include <libheif/heif.h>

#include <memory>

namespace pav {
namespace heif_module {

namespace {

// Returns false in every case, so a caller can write return fail(...). The library's message is
// appended only when there is one; a default heif_error{} leaves the text of what alone.
bool fail(std::string* Reason, const std::string& what, const heif_error& e) {
  if (Reason) *Reason = what + (e.message && *e.message ? std::string(": ") + e.message : std::string());
  return false;
}

// Plugins load once per process; the library counts the start.
void start_library() {
  static const bool started = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace

bool PxHEIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  start_library();
  // Declared before the handle and the image, so it is destroyed after both of them.
  std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
  if (!ctx) return fail(Reason, "not enough memory for the HEIF decoder", heif_error{});
  // The library refuses larger images itself before it allocates; ours is checked on the handle.
  heif_context_set_maximum_image_size_limit(ctx.get(), 1 << 16);
  // The context reads straight from Data, which must therefore stay valid until the context is
  // freed at the end of this call.
  heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), Data, Size, nullptr);
  if (e.code != heif_error_Ok) return fail(Reason, "not a readable HEIF file", e);
  heif_image_handle* raw_handle = nullptr;
  e = heif_context_get_primary_image_handle(ctx.get(), &raw_handle);
  if (e.code != heif_error_Ok) return fail(Reason, "the HEIF file has no primary image", e);
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw_handle, heif_image_handle_release);
  // The handle knows the size before any pixel is decoded, so an oversized image is refused before
  // heif_decode_image spends memory on it.
  if (!PxCheckDecodeSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), Reason))
    return false;
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* raw_image = nullptr;
  // Asking for one interleaved plane fixes the pixel at 4 bytes with alpha and 3 without, the same
  // figures the stride test and the bitmap copy use.
  e = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (e.code != heif_error_Ok) return fail(Reason, "the HEIF image could not be decoded", e);
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  // The stride may be larger than the row but not smaller: 100 pixels with alpha need at least 400
  // bytes. The product is formed in 64 bits so that a wide image cannot overflow it.
  if (!plane || stride <= 0 || w <= 0 || h <= 0 || std::int64_t(stride) < std::int64_t(w) * (alpha ? 4 : 3))
    return fail(Reason, "the HEIF image has an unexpected layout", heif_error{});
  TPxDecodedFrame f;
  f.Image = PxBitmapFromRGBA(plane, w, h, std::size_t(stride), alpha ? 4 : 3, alpha, Reason);
  if (!f.Image) return false;
  Frames.push_back(std::move(f));
  return true;
}

}  // namespace heif_module
}  // namespace pav

extern "C" const void* pav_heif_table() {
  namespace m = pav::heif_module;
  // Static, so the returned pointer outlives the call.
  static const pav::TPxHEIFModule table{m::PxHEIFDecode};
  return &table;
}
