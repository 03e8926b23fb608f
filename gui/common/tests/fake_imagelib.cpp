// A stand-in for the image library with the same exported functions, for the binding tests:
// it keeps a working size and colour, answers with plain 24-bit BMP files and records the
// texts it is handed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Exports C functions that return images as heap buffers and keep their whole state in globals.
// create_bmp has to come first, or the image calls do nothing; resize_and_set_bmp then stores the
// size and colour that edit_file_new draws with. Each buffer is registered when handed out and
// belongs to the caller until FreeProcessBuff takes it back. An image call can return kOk without
// giving an image, so a caller has to look at the buffer as well as at the result.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kUnexpected = static_cast<std::int32_t>(0x8000FFFFu);

bool g_exists = false;
int g_width = 0, g_height = 0;
std::uint8_t g_bgr[3] = {0, 0, 0};
std::set<void*> g_buffers;
std::u16string g_last_actions, g_last_temp, g_last_source;

// Reads n bytes, lowest first, for n up to 4. The bytes 0x20 0x00 give 32, the bit depth tested
// below.
std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void hand_out(const std::vector<std::uint8_t>& bytes, void** buf, std::int32_t* size) {
  void* p = std::malloc(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  // The registered address is what lets FreeProcessBuff recognise its own buffers.
  g_buffers.insert(p);
  *buf = p;
  *size = static_cast<std::int32_t>(bytes.size());
}

std::vector<std::uint8_t> bmp24(int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes. A width of 162 needs 486 bytes and gets 488: 489
  // with its two lowest bits cleared.
  const int row = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> b(54 + static_cast<size_t>(row) * h, 0);
  auto put = [&](size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The fields are the file size, the pixel offset 54, the header size 40, width, height, one
  // plane and 24 bits. The rest stays zero from the vector, which means no compression.
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  // A positive height means that rows run from bottom to top, but every pixel has the same colour,
  // so the order makes no difference.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(&b[54 + static_cast<size_t>(y) * row + x * 3], g_bgr, 3);
  return b;
}

std::u16string copy(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

bool ends_with(const std::u16string& s, const std::u16string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void create_bmp() { g_exists = true; }
__attribute__((visibility("default"))) void free_bmp() { g_exists = false; }

__attribute__((visibility("default"))) std::int32_t FreeProcessBuff(void* buf) {
  if (!buf) return kOk;
  // A buffer that was not handed out, or was already given back, is reported and left alone, so a
  // double release shows up as an error code instead of a damaged heap.
  if (!g_buffers.erase(buf)) return kUnexpected;
  std::free(buf);
  return kOk;
}

// Takes a top-down or bottom-up 32-bit BMP; remembers its size and the colour of its top-left pixel.
__attribute__((visibility("default"))) std::int32_t resize_and_set_bmp(const void* in, void** out, std::int32_t* size,
                                                                      std::int32_t w, std::int32_t h) {
  const auto* b = static_cast<const std::uint8_t*>(in);
  // size is read here as the length of the input and later overwritten with that of the result.
  // Input that is refused leaves out and size as they were.
  if (!g_exists || *size < 54 || b[0] != 'B' || b[1] != 'M' || le(b + 28, 2) != 32) return kOk;
  const std::int32_t bw = static_cast<std::int32_t>(le(b + 18, 4)), bh = static_cast<std::int32_t>(le(b + 22, 4));
  // With a positive height the top row is stored last: for 10 by 5 pixels it starts 4 * 10 * 4 =
  // 160 bytes into the pixels. A negative height stores it first. Rows of 32-bit pixels need no
  // padding.
  const size_t top = bh > 0 ? static_cast<size_t>(bh - 1) * bw * 4 : 0;
  std::memcpy(g_bgr, b + le(b + 10, 4) + top, 3);
  // The requested size is kept, not that of the input, and edit_file_new answers with it.
  g_width = w;
  g_height = h;
  hand_out(bmp24(w, h), out, size);
  return kOk;
}

__attribute__((visibility("default"))) std::int32_t set_bmp_stylize() { return kOk; }

__attribute__((visibility("default"))) std::int32_t edit_file_stylize(void** buf, std::int32_t* size,
                                                                     const char16_t* action) {
  if (!g_exists) return kOk;
  // This action text plays the failed edit: kOk together with a null buffer, and size left
  // untouched.
  if (copy(action) == u"bad") {
    *buf = nullptr;
    return kOk;
  }
  hand_out(bmp24(162, 122), buf, size);
  return kOk;
}

__attribute__((visibility("default"))) std::int32_t edit_file_new(void** buf, std::int32_t* size,
                                                                 const char16_t* actions, std::int32_t, std::int32_t,
                                                                 const char16_t* temp, const char16_t* source) {
  if (!g_exists) return kOk;
  // The texts are stored before the failure check, so fake_last_edit also shows those of a failed
  // edit.
  g_last_actions = copy(actions);
  g_last_temp = copy(temp);
  g_last_source = copy(source);
  if (g_last_actions.find(u"fail") != std::u16string::npos) {
    *buf = nullptr;
    return kOk;
  }
  hand_out(bmp24(g_width, g_height), buf, size);
  return kOk;
}

__attribute__((visibility("default"))) std::int32_t get_info(const char16_t* file, std::int32_t* w, std::int32_t* h,
                                                            std::int32_t* count) {
  *w = 0;
  *h = 0;
  *count = 1;
  // The ending is compared with case. Any other name keeps the values set above, 0 by 0 with a
  // count of 1, and returns the error.
  if (!ends_with(copy(file), u".png")) return kUnexpected;
  *w = 400;
  *h = 300;
  *count = 2;
  return kOk;
}

__attribute__((visibility("default"))) std::int32_t save_page(const char16_t*, std::int32_t index, const char16_t* dst) {
  std::string path;
  for (char16_t c : copy(dst)) path += static_cast<char>(c);  // tests use ASCII paths
  std::ofstream(path) << "page " << index;
  return kOk;
}

// Test-only: the texts of the last edit, joined by "|".
__attribute__((visibility("default"))) const char16_t* fake_last_edit() {
  // Being static, the string outlives the call. The returned pointer holds until the next call
  // builds the text again.
  static std::u16string joined;
  joined = g_last_actions + u"|" + g_last_temp + u"|" + g_last_source;
  return joined.c_str();
}
}
