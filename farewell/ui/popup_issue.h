#pragma once
// The list of usual reasons, dropped down under the reason field.
#include <QFrame>
#include <QStringList>
#include <QWidget>

class QListWidget;

class TfPopupIssue : public QWidget {
  Q_OBJECT
 public:
  explicit TfPopupIssue(QWidget* parent = nullptr);
  static QStringList reasons();
  QListWidget* list() const { return list_; }
  // Shows the list with its top-left corner at `top_left` (screen coordinates).
  void popup_at(const QPoint& top_left);

 signals:
  void chosen(const QString& reason);

 private:
  QFrame* panel_;
  QListWidget* list_;
};
