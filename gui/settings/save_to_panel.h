#pragma once
// TfSaveToPanel: the "Save to" panel below the output-folder button. Converted files go to the
// source file's folder, a subfolder of it, or one folder. "Apply" (or Enter) leaves exactly one
// destination in the settings and gives the button its caption; a following folder left blank
// is refused. "Cancel", Esc, the close mark and a click elsewhere apply nothing.
#include <QWidget>
#include <functional>

#include "gui/logic/destination.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class TfSaveToPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFreeCode = 9;

  TfSaveToPanel(TMainSettings& settings, QWidget* parent = nullptr);

  // Fills the controls from the destination shown (no selection moves meanwhile).
  void fill(const Destination& d);
  Destination choice() const;
  void Apply();

  // The two captions of the button (translated by the caller).
  QString same_as_source = "Same as source folder";
  QString subfolder_word = "Subfolder:";
  // The folder picker (tests replace it); an empty answer is a cancel.
  std::function<QString(QWidget* parent)> choose_folder;
  bool loading = false;
  QString last_refusal() const { return refusal_; }

 signals:
  // The button's new caption after Apply.
  void applied(const QString& caption);

 protected:
  void keyPressEvent(QKeyEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  TMainSettings& settings_;
  QRadioButton *same_, *sub_, *folder_;
  QLineEdit *edit2_, *edit3_;
  QLabel* note_;
  QString refusal_;
  bool picking_ = false;
};

}  // namespace pav::gui
