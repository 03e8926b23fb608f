#pragma once
// Checks of a form as it is shown, shared by the screenshot tests: its named controls, whether
// two are nested, and whether a control has room for its text.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <map>

namespace pav::gui::test {

using Layout = std::map<QString, QRect>;

// Visible named widgets of the form, in the form's coordinates.
inline Layout shown_layout(QWidget* form) {
  Layout out;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith("qt_") || !w->isVisible()) continue;
    out[name] = QRect(w->mapTo(form, QPoint(0, 0)), w->size());
  }
  return out;
}

inline bool related(QWidget* a, QWidget* b) { return a->isAncestorOf(b) || b->isAncestorOf(a); }

// Whether a control has room for its text; `why` names what was checked.
inline bool text_fits(QWidget* w, QString& why) {
  const QFontMetrics fm(w->font());
  if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
    const QRect room = l->contentsRect();
    const bool fits = l->wordWrap() ? l->heightForWidth(room.width()) <= room.height()
                                    : fm.horizontalAdvance(l->text()) + l->indent() <= room.width() &&
                                          fm.height() <= room.height();
    why = l->text();
    return fits;
  }
  if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
    why = w->objectName();
    return w->sizeHint().width() <= w->width() && w->sizeHint().height() <= w->height();
  }
  return true;
}


}  // namespace pav::gui::test
