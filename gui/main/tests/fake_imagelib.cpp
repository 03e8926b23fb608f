// A stand-in for the image library with the same C interface, for the preview's tests: it counts
// the calls the preview makes, keeps the last edit's action text, and can hold every edit until
// the test lets it go. Edits give no picture, so the preview shows the unedited one; shrinking
// gives a grey picture of the size asked for.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "imagelib/pavimagelib.h"

namespace {

std::mutex m;
std::condition_variable cv;
bool held = false, throws = false;
int edits = 0, resizes = 0;
std::string last_actions;

std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
  return out;
}

}  // namespace

extern "C" {

// Test controls.
__attribute__((visibility("default"))) void fake_hold(int on) {
  {
    std::lock_guard lock(m);
    held = on != 0;
  }
  cv.notify_all();
}
// Edits throw while on, as a library fault would.
__attribute__((visibility("default"))) void fake_throw(int on) {
  std::lock_guard lock(m);
  throws = on != 0;
}
__attribute__((visibility("default"))) int fake_edits() {
  std::lock_guard lock(m);
  return edits;
}
__attribute__((visibility("default"))) int fake_resizes() {
  std::lock_guard lock(m);
  return resizes;
}
// The last edit's actions, copied into `out` (at most `size` bytes with the terminator).
__attribute__((visibility("default"))) void fake_last_actions(char* out, int size) {
  std::lock_guard lock(m);
  const std::string& s = last_actions;
  const std::size_t n = std::min(s.size(), std::size_t(size > 0 ? size - 1 : 0));
  s.copy(out, n);
  if (size > 0) out[n] = 0;
}

int32_t FreeProcessBuff(void* Buf) {
  std::free(Buf);
  return PAV_S_OK;
}
int32_t Process(void*, void*, uint8_t** Buf, int32_t* Size) {
  *Buf = nullptr;
  *Size = 0;
  return PAV_E_UNEXPECTED;
}
int32_t save_page(const char16_t*, int32_t, const char16_t*) { return PAV_E_UNEXPECTED; }
int32_t get_info(const char16_t*, int32_t* Width, int32_t* Height, int32_t* Count) {
  *Width = *Height = 0;
  *Count = 1;
  return PAV_S_OK;
}
int32_t edit_file_new(uint8_t** Buf, int32_t* Size, const char16_t* Actions, int32_t, int32_t, const char16_t*,
                      const char16_t*) {
  std::unique_lock lock(m);
  ++edits;
  last_actions = narrow(Actions);
  cv.wait(lock, [] { return !held; });
  if (throws) throw std::runtime_error("the edit failed");
  *Buf = nullptr;
  *Size = 0;
  return PAV_S_OK;
}
int32_t edit_file(const uint8_t*, uint8_t** Buf, int32_t* Size, const char16_t*, int32_t, int32_t, const char16_t*) {
  *Buf = nullptr;
  *Size = 0;
  return PAV_E_UNEXPECTED;
}
// A grey 32-bit BMP of the size asked for, so the preview's shrunk page has the size it wants.
int32_t resize_and_set_bmp(const uint8_t*, uint8_t** OutBuf, int32_t* Size, int32_t NewWidth, int32_t NewHeight) {
  {
    std::lock_guard lock(m);
    ++resizes;
  }
  if (NewWidth < 1 || NewHeight < 1 || NewWidth > 10000 || NewHeight > 10000) return PAV_S_OK;
  const std::uint32_t pixels = std::uint32_t(NewWidth) * std::uint32_t(NewHeight);
  const std::uint32_t size = 54 + 4 * pixels;
  auto* b = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!b) return PAV_S_OK;
  const auto put = [b](int at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, std::uint32_t(NewWidth), 4);
  put(22, std::uint32_t(NewHeight), 4);
  put(26, 1, 2);
  put(28, 32, 2);
  put(34, 4 * pixels, 4);
  for (std::uint32_t i = 0; i < pixels; ++i) put(54 + 4 * int(i), 0xFF808080u, 4);
  *OutBuf = b;
  *Size = int32_t(size);
  return PAV_S_OK;
}
int32_t read_file(const char16_t*, int32_t, uint8_t** Buf, int32_t* Size) {
  *Buf = nullptr;
  *Size = 0;
  return PAV_E_UNEXPECTED;
}
int32_t edit_file_stylize(uint8_t** Buf, int32_t* Size, const char16_t*) {
  *Buf = nullptr;
  *Size = 0;
  return PAV_E_UNEXPECTED;
}
int32_t set_bmp_stylize(void) { return PAV_S_OK; }
int32_t stop(void) { return PAV_S_OK; }
int32_t set_bmp(const uint8_t*, int32_t) { return PAV_S_OK; }
void create_bmp(void) {}
void set_bmp_size(int32_t, int32_t) {}
void get_bmp_size(int32_t* W, int32_t* H) { *W = *H = -1; }
void free_bmp(void) {}

}  // extern "C"
