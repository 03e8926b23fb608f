/*
 * Wraps the platform's font dialog and collects the installed family names, keeping a shared copy
 * for later use.
 */
#include "gui/common/fonts.h"

#include <QFontDatabase>
#include <QFontDialog>

namespace pav::gui {

QStringList& font_families() {
  static QStringList families;
  return families;
}

bool choose_font_dialog(QFont& font, QWidget* owner) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, owner, QString(), QFontDialog::ScalableFonts);
  if (ok) font = chosen;
  return ok;
}

void list_font_families(QStringList& list) {
  QString last;
  for (const QString& family : QFontDatabase::families()) {
    const QString name = family.left(32);
    // Compares the shortened names, so neighbours that differ only after character 32 count as
    // one.
    if (!last.isNull() && name.compare(last, Qt::CaseInsensitive) == 0) continue;
    list << name;
    last = name;
  }
  // The caller may pass the shared list itself, which is then already filled.
  if (&list != &font_families()) font_families() = list;
}

}  // namespace pav::gui
