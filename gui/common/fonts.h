#pragma once
// The font dialog and the list of installed font families of the text-watermark dialog.
#include <QFont>
#include <QStringList>

class QWidget;

namespace pav::gui {

// Families found by list_font_families, for the text-watermark dialog.
QStringList& font_families();

// The platform's font dialog started from `font`; true and `font` updated when confirmed.
bool choose_font_dialog(QFont& font, QWidget* owner);
// Adds every installed family (at most 32 characters) to the list, skipping a name equal,
// without regard to case, to the one added last; also fills font_families().
void list_font_families(QStringList& list);

}  // namespace pav::gui
