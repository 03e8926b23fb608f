#pragma once
// Waits until both of the preview's edits have ended and nothing was pending for a while (a
// follow-up is queued between one message and the next).
#include <QElapsedTimer>
#include <QTest>

#include "gui/logic/preview/edit_scheduler.h"

namespace pav::gui::test {

inline bool settle(const EditScheduler& s, int ms = 30000) {
  QElapsedTimer idle;
  return QTest::qWaitFor(
      [&] {
        const bool quiet = !s.small_busy() && !s.full_busy() && s.small_edit_count() == 0 && s.full_edit_count() == 0;
        if (!quiet) idle.invalidate();
        else if (!idle.isValid()) idle.start();
        return quiet && idle.elapsed() > 300;
      },
      ms);
}

}  // namespace pav::gui::test
