#pragma once
// Column borders of the log grid under our own rules: the header's own resizing is off, a press
// within the grab zone of a border starts a drag, and each move applies the drag when the
// columns stay above their floors. "Name" stretches, so it takes up what the others give.
#include <QHeaderView>
#include <QObject>
#include <QPointer>

#include "runner/logic/column_drag.h"

namespace pav::runner {

class THeaderDrag : public QObject {
  Q_OBJECT
 public:
  explicit THeaderDrag(QHeaderView* header);

  ColumnWidths widths() const;
  bool dragging() const { return border_ != 0; }

 signals:
  // A drag ended (the button was released): the widths as they stand.
  void dragFinished(pav::runner::ColumnWidths widths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHeaderView* header_;
  // Compared before anything else: while the header is being destroyed its viewport still sends
  // events here, and the header may no longer be called then.
  QPointer<QWidget> viewport_;
  int border_ = 0;
  int start_x_ = 0;
  ColumnWidths start_{};
};

}  // namespace pav::runner
