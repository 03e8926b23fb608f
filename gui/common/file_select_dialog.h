#pragma once
// TfFileSelect: which files of a folder to add to the job (folder, subfolders, extensions,
// masks, left-out extensions, size limits). It only edits the settings' adv_* and size fields;
// after it closed with "OK" the caller reads ok1, adv_folder and the filter controls, so the
// dialog is not deleted on close.
#include <QDialog>
#include <QString>

#include "settings/main_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace pav::gui {

class GuiHost;

// A size edit's text as the dialog keeps it: its digits only, without leading zeros; "10" when
// no digit is left or the number is larger than an int.
QString normalised_size_text(const QString& text);

class TfFileSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TfFileSelect(TMainSettings& settings, GuiHost* host = nullptr, QWidget* parent = nullptr);

  // True once the dialog was left with "OK".
  bool ok1 = false;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load_from_settings();
  void write_to_settings();
  void choose_folder();
  void update_enabled();

  TMainSettings& settings_;
  GuiHost* host_;
  QLineEdit *folder_, *ext_, *mask_, *exclude_, *more_, *less_;
  QCheckBox *sub_folders_, *more_on_, *less_on_;
  QComboBox *more_unit_, *less_unit_;
};

}  // namespace pav::gui
