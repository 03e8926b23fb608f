#pragma once
// A floating panel closes when it loses focus, and the click on its own button that took the
// focus away arrives just after: within 200 ms of the close the button does not open it again.
#include <chrono>

namespace pav::gui {

class ReopenGuard {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReopenGuard(Clock::time_point closed = {}) : closed_(closed) {}
  void closed(Clock::time_point t) { closed_ = t; }
  bool may_open(Clock::time_point t) const { return t - closed_ >= std::chrono::milliseconds(200); }

 private:
  Clock::time_point closed_;
};

}  // namespace pav::gui
