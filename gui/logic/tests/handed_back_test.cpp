#include "gui/logic/handed_back.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace handed_back_test {
namespace {

// Notes the thread that destroyed it.
struct Noted {
  std::shared_ptr<std::vector<std::thread::id>> log;
  explicit Noted(std::shared_ptr<std::vector<std::thread::id>> l) : log(std::move(l)) {}
  Noted(const Noted&) = default;
  Noted(Noted&& o) noexcept : log(std::move(o.log)) {}
  ~Noted() {
    if (log) log->push_back(std::this_thread::get_id());
  }
};

// Handed-back batches die on the worker that drains them, never on the thread that put them;
// clear takes what is left.
TEST(HandedBack, LeftoversDieOnTheDrainingThreadAndPutsNeverWait) {
  using pav::gui::HandedBack;
  auto log = std::make_shared<std::vector<std::thread::id>>();
  HandedBack back;
  back.put(Noted(log));
  back.put(Noted(log));
  EXPECT_TRUE(log->empty());
  std::thread::id worker;
  std::thread([&] {
    worker = std::this_thread::get_id();
    back.drain();
  }).join();
  EXPECT_EQ(*log, (std::vector<std::thread::id>{worker, worker}));

  log->clear();
  back.put(Noted(log));
  back.clear();
  EXPECT_EQ(*log, std::vector<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace handed_back_test
