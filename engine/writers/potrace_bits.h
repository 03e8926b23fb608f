#pragma once
// Owning wrappers over the tracing library's handles and its bitmap layout, for the tracers of
// the vector writers.
#include <potracelib.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace pav {

struct PotraceParamFree {
  void operator()(potrace_param_t* p) const { potrace_param_free(p); }
};
struct PotraceStateFree {
  void operator()(potrace_state_t* s) const { potrace_state_free(s); }
};
using PotraceParam = std::unique_ptr<potrace_param_t, PotraceParamFree>;
using PotraceState = std::unique_ptr<potrace_state_t, PotraceStateFree>;

constexpr int kPotraceWordBits = std::numeric_limits<potrace_word>::digits;

// A bitmap in the tracer's layout: rows of words, the leftmost pixel in the top bit. The tracer
// takes row 0 as the bottom of its drawing (y up).
struct PotraceBits {
  PotraceBits(int w, int h)
      : dy((w + kPotraceWordBits - 1) / kPotraceWordBits), words(std::size_t(dy) * std::size_t(h)) {
    bm.w = w;
    bm.h = h;
    bm.dy = dy;
  }
  void set(int x, int y) {
    words[std::size_t(y) * dy + x / kPotraceWordBits] |= potrace_word(1) << (kPotraceWordBits - 1 - x % kPotraceWordBits);
  }
  potrace_word* row(int y) { return words.data() + std::size_t(y) * dy; }
  potrace_bitmap_t* get() {
    bm.map = words.data();
    return &bm;
  }
  int dy;
  std::vector<potrace_word> words;
  potrace_bitmap_t bm{};
};

}  // namespace pav
