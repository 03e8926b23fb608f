/*
 * Builds a menu tree from the token table and inserts the chosen token into the line edit that
 * field_of returns for target. The caller must set both target and field_of before a click, or the
 * menu closes without inserting.
 */
#include "gui/settings/popup_file_name.h"

#include <QLineEdit>

#include "gui/logic/file_name_tokens.h"

namespace pav::gui {

namespace ft = file_name_tokens;

TfPopupFileName::TfPopupFileName(QWidget* parent) : QMenu(parent) {
  setObjectName("fPopupFileName");
  std::map<ft::Menu, QMenu*> menus = {{ft::Menu::Main, this}};
  const std::pair<const char*, ft::Menu> submenus[] = {
      {"miDate", ft::Menu::Date}, {"miTime", ft::Menu::Time}, {"miExif", ft::Menu::Exif}, {"miXmp", ft::Menu::Xmp}};
  for (const ft::Token& t : ft::tokens()) {
    // A submenu is known only once its opening entry has been met, so the table must list that
    // entry before the submenu's items, which are skipped otherwise.
    QMenu* menu = menus[t.menu];
    if (!menu) continue;
    if (t.separator_before) menu->addSeparator();
    // An entry without a token opens a submenu or, if its name is not listed above, adds nothing.
    if (!*t.token) {
      for (const auto& [name, kind] : submenus)
        if (std::string_view(t.item) == name) {
          QMenu* sub = menu->addMenu(tr(t.caption));
          sub->setObjectName(name);
          sub->menuAction()->setObjectName(name);
          menus[kind] = sub;
        }
      continue;
    }
    QAction* a = menu->addAction(tr(t.caption));
    a->setObjectName(t.item);
    const QString token = QString::fromUtf8(t.token);
    connect(a, &QAction::triggered, this, [this, token] { InsertIntoERenameMask(token); });
  }
}

QAction* TfPopupFileName::item(const QString& name) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->objectName() == name) return a;
  return nullptr;
}

void TfPopupFileName::InsertIntoERenameMask(const QString& token) {
  QLineEdit* field = ft::valid_target(target) && field_of ? field_of(target) : nullptr;
  if (field) {
    const int start = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    field->setFocus();
    const ft::Inserted r = ft::insert_token(field->text().toStdU16String(), start, token.toStdU16String());
    field->setText(QString::fromStdU16String(r.text));
    field->setCursorPosition(r.caret);
    // setText does not emit textEdited, so it is emitted by hand for listeners to treat the
    // insertion as typing.
    emit field->textEdited(field->text());
  }
  close();
}

}  // namespace pav::gui
