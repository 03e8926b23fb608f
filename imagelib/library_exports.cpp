// The sixteen exports of libpavimagelib.so and the library's preview state. Every export
// catches every error at its boundary: nothing but 0 or E_UNEXPECTED comes out.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/actions/action_language.h"
#include "engine/actions/action_units.h"
#include "imagecore/container/memory.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/resample.h"
#include "imagelib/action_interpreter.h"
#include "imagelib/image_buffers.h"
#include "imagelib/pavimagelib.h"
#include "platform/text.h"

#define PAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace pav {
namespace {

constexpr int kStylizeSide = 162;

// Large freed pixel blocks are kept for the next image. A host that unloads the library gets
// them back: this object is made before the bitmaps below, so it goes after them.
struct TKeptBlocksRelease {
  ~TKeptBlocksRelease() { PxReleaseKeptBlocks(); }
} g_release_kept;

// The preview base and the stylize source. One lock serialises every export that reads or
// replaces them (and the edits, which share scale_ratio): overlapping calls wait. stop() never
// takes it.
std::mutex g_state_lock;
std::unique_ptr<TPxBitmap> g_working, g_stylize;

void start_core() {
  static std::once_flag once;
  std::call_once(once, [] { PxInitialize(); });
}

std::string text_of(const char16_t* t) {
  if (!t) return {};
  return platform::utf16_to_utf8(std::u16string_view(t));
}

template <class F>
std::int32_t guarded(F&& f) {
  try {
    start_core();
    f();
    return PAV_S_OK;
  } catch (...) {
    return PAV_E_UNEXPECTED;
  }
}

template <class F>
void swallowed(F&& f) {
  try {
    start_core();
    f();
  } catch (...) {
    // These exports return nothing: a failure leaves the library's state as it was, which the
    // caller sees through the next call's result.
  }
}

// Decodes `size` bytes into a new 24-bit working bitmap; the old one stays until that worked.
void set_working(const std::uint8_t* buf, std::int32_t size) {
  if (!g_working) return;
  std::unique_ptr<TPxBitmap> bmp = decode_image_buffer(buf, size);
  bmp->SetPixelFormat(px24RGB);
  g_working = std::move(bmp);
}

// edit_file_new and edit_file: the lines on `image`, the result handed out.
void edit_and_hand_out(TPxBitmap& image, const char16_t* actions, std::int32_t a, std::int32_t b,
                       const std::string& source, TLineErrors errors, std::uint8_t** buf, std::int32_t* size) {
  apply_action_lines(split_action_text(text_of(actions)), a, b, source, image, errors);
  widen_black_white(image);
  std::int32_t n = 0;
  std::uint8_t* out = hand_out_image(image, TBufferForm::by_size, n);
  *buf = out;
  if (out) *size = n;
}

}  // namespace
}  // namespace pav

using namespace pav;

PAV_EXPORT void create_bmp(void) {
  swallowed([] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    if (g_working) return;
    g_working = std::make_unique<TPxBitmap>();
    g_stylize = std::make_unique<TPxBitmap>();
  });
}

PAV_EXPORT void free_bmp(void) {
  swallowed([] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    g_working.reset();
    g_stylize.reset();
  });
}

PAV_EXPORT int32_t set_bmp(const uint8_t* Buf, int32_t Size) {
  swallowed([&] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    set_working(Buf, Size);
  });
  return PAV_S_OK;
}

PAV_EXPORT int32_t resize_and_set_bmp(const uint8_t* Buf, uint8_t** OutBuf, int32_t* Size, int32_t NewWidth,
                                      int32_t NewHeight) {
  swallowed([&] {
    if (!OutBuf || !Size) return;
    std::lock_guard<std::mutex> lock(g_state_lock);
    if (!g_working) return;
    if (NewWidth <= 0 || NewHeight <= 0) throw std::runtime_error("no preview size");
    std::unique_ptr<TPxBitmap> bmp = decode_image_buffer(Buf, *Size);
    bmp->SetPixelFormat(px24RGB);
    const int source_w = bmp->GetWidth(), source_h = bmp->GetHeight();
    TImageProc proc;
    proc.SetAttachedPxBitmap(bmp.get());
    proc.Resample(NewWidth, NewHeight, rfNearest, false);
    if (bmp->GetWidth() != NewWidth || bmp->GetHeight() != NewHeight)
      throw std::runtime_error("the preview could not be made at that size");
    std::int32_t n = 0;
    std::uint8_t* out = hand_out_image(*bmp, TBufferForm::bmp, n);
    if (!out) return;
    g_working = std::move(bmp);
    preview_source_width = source_w;
    preview_source_height = source_h;
    *OutBuf = out;
    *Size = n;
  });
  return PAV_S_OK;
}

PAV_EXPORT int32_t set_bmp_stylize(void) {
  swallowed([] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    if (!g_working || !g_stylize) return;
    std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(g_working.get());
    copy->Resample(kStylizeSide, kStylizeSide, rfLinear, true);
    g_stylize = std::move(copy);
  });
  return PAV_S_OK;
}

PAV_EXPORT int32_t edit_file_new(uint8_t** Buf, int32_t* Size, const char16_t* Actions, int32_t A, int32_t B,
                                 const char16_t* TempDir, const char16_t* SourceFile) {
  return guarded([&] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    begin_edit(A, B, text_of(TempDir));
    if (!g_working || !Buf || !Size) return;
    try {
      // A base that holds no pixels (never set, or only sized) is a failed edit: no line runs.
      if (g_working->IsEmpty()) throw std::runtime_error("the preview base holds no image");
      std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(g_working.get());
      edit_and_hand_out(*copy, Actions, A, B, text_of(SourceFile), TLineErrors::skip_line, Buf, Size);
    } catch (...) {
      *Buf = nullptr;  // a failed edit: no buffer, still S_OK
    }
  });
}

PAV_EXPORT int32_t edit_file(const uint8_t* Src, uint8_t** Buf, int32_t* Size, const char16_t* Actions, int32_t A,
                             int32_t B, const char16_t* TempDir) {
  return guarded([&] {
    if (!Buf || !Size) throw std::invalid_argument("no result arguments");
    std::lock_guard<std::mutex> lock(g_state_lock);
    begin_edit(A, B, text_of(TempDir));
    std::unique_ptr<TPxBitmap> image = decode_image_buffer(Src, *Size);
    edit_and_hand_out(*image, Actions, A, B, std::string(), TLineErrors::fail_edit, Buf, Size);
  });
}

PAV_EXPORT int32_t edit_file_stylize(uint8_t** Buf, int32_t* Size, const char16_t* Action) {
  return guarded([&] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    edit_cancellable = false;
    stop_requested = false;
    if (!g_stylize || !Buf || !Size) return;
    try {
      if (g_stylize->IsEmpty()) throw std::runtime_error("the stylize source holds no image");
      std::unique_ptr<TPxBitmap> copy = TPxBitmap::CreateCopy(g_stylize.get());
      try {
        scale_ratio = 1.0;
        apply_action_line(text_of(Action), std::string(), *copy);
      } catch (...) {
        // The thumbnail shows the picture as it is.
      }
      widen_black_white(*copy);
      std::int32_t n = 0;
      std::uint8_t* out = hand_out_image(*copy, TBufferForm::bmp, n);
      *Buf = out;
      if (out) *Size = n;
    } catch (...) {
      *Buf = nullptr;
    }
  });
}

PAV_EXPORT int32_t read_file(const char16_t* FileName, int32_t Index, uint8_t** Buf, int32_t* Size) {
  return guarded([&] {
    if (!Buf || !Size) throw std::invalid_argument("no result arguments");
    std::unique_ptr<TPxBitmap> page = load_file_page(text_of(FileName), Index);
    std::int32_t n = 0;
    std::uint8_t* out = hand_out_image(*page, TBufferForm::by_size, n);
    *Buf = out;
    if (out) *Size = n;
  });
}

PAV_EXPORT int32_t save_page(const char16_t* Src, int32_t Index, const char16_t* Dst) {
  return guarded([&] {
    std::unique_ptr<TPxBitmap> page = load_file_page(text_of(Src), Index);
    if (page->GetWidth() <= 0 || page->GetHeight() <= 0) return;
    TImageIO io(page.get());
    save_image_file(io, text_of(Dst));
  });
}

PAV_EXPORT int32_t get_info(const char16_t* FileName, int32_t* Width, int32_t* Height, int32_t* Count) {
  return guarded([&] {
    if (!Width || !Height || !Count) throw std::invalid_argument("no result arguments");
    *Width = 0;
    *Height = 0;
    *Count = 1;
    TImageIO io;
    io.ParamsFromFile(text_of(FileName));
    *Width = io.Params().Width;
    *Height = io.Params().Height;
    *Count = io.Params().ImageCount();
  });
}

PAV_EXPORT int32_t FreeProcessBuff(void* Buf) {
  try {
    return take_back_buffer(Buf) ? PAV_S_OK : PAV_E_UNEXPECTED;
  } catch (...) {
    return PAV_E_UNEXPECTED;
  }
}

PAV_EXPORT int32_t stop(void) {
  if (edit_cancellable) stop_requested = true;
  return PAV_S_OK;
}

PAV_EXPORT void get_bmp_size(int32_t* W, int32_t* H) {
  swallowed([&] {
    if (W) *W = -1;
    if (H) *H = -1;
    std::lock_guard<std::mutex> lock(g_state_lock);
    if (!g_working) return;
    if (W) *W = g_working->GetWidth();
    if (H) *H = g_working->GetHeight();
  });
}

PAV_EXPORT void set_bmp_size(int32_t W, int32_t H) {
  swallowed([&] {
    std::lock_guard<std::mutex> lock(g_state_lock);
    if (!g_working) g_working = std::make_unique<TPxBitmap>();
    if (!new_size_allowed(W, H, 32, nullptr)) return;
    g_working->SetWidth(W);
    g_working->SetHeight(H);
  });
}

PAV_EXPORT int32_t Process(void*, void*, uint8_t** Buf, int32_t* Size) {
  return guarded([&] {
    if (!Buf || !Size) throw std::invalid_argument("no result arguments");
    std::uint8_t bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    *Buf = hand_out_bytes(bytes, sizeof bytes);
    *Size = 20;
  });
}
