/*
 * Binds the image library at run time and wraps its C functions in methods that take and return
 * ordinary C++ types. load() must succeed first; until then the wrappers do nothing or report
 * failure. One mutex covers loading, unloading and the wrapped calls, so calls on the same object
 * run one at a time. Result buffers belong to the library, and take() copies them out and hands
 * them back to its own release function. bgra_to_bmp stands apart and needs no library: it builds
 * a BMP file in memory from raw pixels.
 */
#include "gui/logic/image_library.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// Writes a message only while error is empty, so after several failures it names the first missing
// function. The caller must clear error beforehand.
template <typename Fn>
bool bind(void* handle, const char* name, Fn& fn, std::string& error) {
  fn = reinterpret_cast<Fn>(::dlsym(handle, name));
  if (!fn && error.empty()) error = std::string("the image library has no function ") + name;
  return fn != nullptr;
}

// Lowest byte first: 54 in 4 bytes is stored as 36 00 00 00 in hex. The vector must already reach
// at + bytes, as nothing grows here.
void put_le(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

bool ImageLibrary::load(const fs::path& file) {
  std::lock_guard lock(mutex_);
  // Once a library is bound, a further call succeeds without looking at file; another library
  // needs unload() first.
  if (handle_) return true;
  const fs::path path = file.empty() ? platform::program_dir() / "libpavimagelib.so" : file;
  error_.clear();
  // Never unmapped, even by unload(): the libraries it brings in (libheif's decoders) keep
  // process-wide state and exit handlers that must outlive any one binding.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!h) {
    // dlerror can return null, in which case the path stands in for the message.
    const char* e = ::dlerror();
    error_ = "image library not loaded: " + (e ? std::string(e) : path.string());
    return false;
  }
  bool ok = bind(h, "FreeProcessBuff", free_process_buff_, error_);
  // bind stands left of && so that it runs even after an earlier failure.
  ok = bind(h, "save_page", save_page_, error_) && ok;
  ok = bind(h, "get_info", get_info_, error_) && ok;
  ok = bind(h, "edit_file_new", edit_file_new_, error_) && ok;
  ok = bind(h, "resize_and_set_bmp", resize_and_set_bmp_, error_) && ok;
  ok = bind(h, "edit_file_stylize", edit_file_stylize_, error_) && ok;
  ok = bind(h, "set_bmp_stylize", set_bmp_stylize_, error_) && ok;
  ok = bind(h, "create_bmp", create_bmp_, error_) && ok;
  ok = bind(h, "free_bmp", free_bmp_, error_) && ok;
  if (!ok) {
    ::dlclose(h);
    return false;
  }
  // Set last, after the functions are bound: the other methods take a non-null handle_ as proof
  // that their pointers can be called.
  handle_ = h;
  return true;
}

void ImageLibrary::unload() {
  std::lock_guard lock(mutex_);
  if (handle_) ::dlclose(handle_);
  // The function pointers keep their old values, so clearing handle_ is what stops further calls.
  handle_ = nullptr;
}

// Takes over buf and releases it even when size is zero or negative; out is replaced only on
// success. The caller must hold mutex_ with the library loaded, since free_process_buff_ is called
// without a check.
bool ImageLibrary::take(void* buf, std::int32_t size, std::vector<std::uint8_t>& out) {
  if (!buf) return false;
  const bool ok = size > 0;
  if (ok) out.assign(static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + size);
  free_process_buff_(buf);
  return ok;
}

void ImageLibrary::create_bmp() {
  std::lock_guard lock(mutex_);
  if (handle_) create_bmp_();
}

void ImageLibrary::free_bmp() {
  std::lock_guard lock(mutex_);
  if (handle_) free_bmp_();
}

bool ImageLibrary::resize_and_set_bmp(const std::vector<std::uint8_t>& bmp, int width, int height,
                                      std::vector<std::uint8_t>& out) {
  std::lock_guard lock(mutex_);
  if (!handle_ || bmp.empty() || bmp.size() > INT32_MAX) return false;
  void* buf = nullptr;
  // Carries the input length in and the result length out, both as 32-bit values, hence the size
  // limit above.
  std::int32_t size = static_cast<std::int32_t>(bmp.size());
  if (resize_and_set_bmp_(bmp.data(), &buf, &size, width, height) != kS_OK) {
    // A failed call may still have set a buffer, which has to go back to the library.
    if (buf) free_process_buff_(buf);
    return false;
  }
  return take(buf, size, out);
}

bool ImageLibrary::set_bmp_stylize() {
  std::lock_guard lock(mutex_);
  return handle_ && set_bmp_stylize_() == kS_OK;
}

bool ImageLibrary::edit_file_stylize(const std::string& action, std::vector<std::uint8_t>& out) {
  std::lock_guard lock(mutex_);
  if (!handle_) return false;
  const std::u16string a = platform::utf8_to_utf16(action);
  void* buf = nullptr;
  std::int32_t size = 0;
  if (edit_file_stylize_(&buf, &size, a.c_str()) != kS_OK) {
    if (buf) free_process_buff_(buf);
    return false;
  }
  return take(buf, size, out);
}

bool ImageLibrary::edit_file_new(const std::string& actions, int a, int b, const std::string& temp_dir,
                                 const std::string& source_file, std::vector<std::uint8_t>& out) {
  std::lock_guard lock(mutex_);
  if (!handle_) return false;
  // These converted strings are named variables so that their c_str() pointers stay valid
  // throughout the call.
  const std::u16string act = platform::utf8_to_utf16(actions);
  const std::u16string tmp = platform::utf8_to_utf16(temp_dir);
  const std::u16string src = platform::utf8_to_utf16(source_file);
  void* buf = nullptr;
  std::int32_t size = 0;
  if (edit_file_new_(&buf, &size, act.c_str(), a, b, tmp.c_str(), src.c_str()) != kS_OK) {
    if (buf) free_process_buff_(buf);
    return false;
  }
  return take(buf, size, out);
}

void ImageLibrary::get_info(const std::string& file, int& width, int& height) {
  // Cleared before the handle test, so the caller gets 0 by 0 when no library is loaded.
  width = height = 0;
  std::lock_guard lock(mutex_);
  if (!handle_) return;
  const std::u16string f = platform::utf8_to_utf16(file);
  std::int32_t w = 0, h = 0, count = 1;
  get_info_(f.c_str(), &w, &h, &count);
  // Negative sizes are reported as 0; count is there because the function wants it and is not
  // passed on.
  width = w > 0 ? w : 0;
  height = h > 0 ? h : 0;
}

bool ImageLibrary::save_page(const std::string& source, int index, const std::string& target) {
  std::lock_guard lock(mutex_);
  if (!handle_) return false;
  const std::u16string s = platform::utf8_to_utf16(source);
  const std::u16string t = platform::utf8_to_utf16(target);
  return save_page_(s.c_str(), index, t.c_str()) == kS_OK;
}

ImageLibrary& image_library() {
  static ImageLibrary lib;
  static std::once_flag tried;
  // The default library is tried once. After a failure, later calls return the same unloaded
  // object unless load() is called on it directly.
  std::call_once(tried, [] { lib.load(); });
  return lib;
}

// Returns an empty vector for an empty or oversized picture. At 4 bytes a pixel, each row is
// already a multiple of 4, so the rows need no BMP padding.
std::vector<std::uint8_t> bgra_to_bmp(const std::uint8_t* top_row, int width, int height, std::ptrdiff_t stride) {
  if (width <= 0 || height <= 0) return {};
  const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t data = row * static_cast<std::uint64_t>(height);
  // Counted in 64 bits so the product cannot wrap. 30000 by 20000 pixels need 2400000000 bytes,
  // above the limit of 2147483593, and give an empty result.
  if (data > INT32_MAX - 54) return {};
  // The vector starts zeroed, so header fields not written below stay 0, which for the compression
  // field means uncompressed.
  std::vector<std::uint8_t> bmp(54 + data);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_le(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
  // Pixels start after the 14-byte file header and the 40-byte info header.
  put_le(bmp, 10, 54, 4);
  put_le(bmp, 14, 40, 4);
  put_le(bmp, 18, static_cast<std::uint32_t>(width), 4);
  // A positive height declares the rows to be stored bottom-up.
  put_le(bmp, 22, static_cast<std::uint32_t>(height), 4);
  put_le(bmp, 26, 1, 2);
  put_le(bmp, 28, 32, 2);
  put_le(bmp, 34, static_cast<std::uint32_t>(data), 4);
  put_le(bmp, 38, 2835, 4);  // 72 dpi
  put_le(bmp, 42, 2835, 4);
  // Turns the picture over to match: with height 3, source row 0 lands at 54 + 2 * row. Source
  // rows lie stride bytes apart but only row bytes are copied, so padding in the source is left
  // behind.
  for (int y = 0; y < height; ++y)
    std::memcpy(&bmp[54 + row * (height - 1 - y)], top_row + stride * y, row);
  return bmp;
}

}  // namespace pav::gui
