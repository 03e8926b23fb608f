#pragma once
// TfPopupFileName: the token menu of the output-name masks. A click on an item inserts its token
// (from the fixed table, whatever the item's translated caption) into the target field at the
// caret and closes the menu.
#include <QMenu>
#include <QPointer>
#include <functional>

class QLineEdit;

namespace pav::gui {

class TfPopupFileName : public QMenu {
  Q_OBJECT
 public:
  explicit TfPopupFileName(QWidget* parent = nullptr);

  // The field the next insertion goes to: 1 prefix, 2 name, 3 suffix, 4 thumbnail mask.
  int target = 0;
  std::function<QLineEdit*(int target)> field_of;

  void InsertIntoERenameMask(const QString& token);
  // The item with this object name, as the menu shows it.
  QAction* item(const QString& name) const;
};

}  // namespace pav::gui
