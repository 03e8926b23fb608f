#pragma once
// TfNewFolder: the wizard that defines one watched folder: the folder (chosen or
// dropped), which of its files to take, where the results go, the output format with its
// options, editing actions and a log file. It writes the folder's .cfg on saving and leaves the
// values for the list in `result`.
#include <QFrame>

#include "gui/automation/item_editor.h"
#include "gui/logic/item_texts.h"
#include "gui/logic/watch_list.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QMimeData;

namespace pav::gui {

// The wizard's drop area: takes a drag whose first URL is an existing local folder.
class FolderDropArea : public QFrame {
  Q_OBJECT
 public:
  explicit FolderDropArea(QWidget* parent, const QString& name = QStringLiteral("Rectangle1"));
  // The folder a drop with these URLs gives, empty when it is refused.
  static QString folder_of(const QMimeData* mime);

 signals:
  void folder_dropped(const QString& folder);
  void double_clicked();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TfNewFolder : public TfItemEditor {
  Q_OBJECT
 public:
  TfNewFolder(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services, QWidget* parent = nullptr);

  int new_ = 1;        // 1: a new folder; 0: edit `row`
  WatchFolder row;     // the list's selected row, for editing
  WatchResult result;  // s ... s10 after saving
  OutputWords output_words() const;
  std::string source_folder, output_folder;

  void init_view();
  // After a language file was applied: its "Select folder" texts are the ones the wizard puts
  // back on its buttons.
  void keep_button_texts();
  void load_source_folder(const QString& folder);
  void load_output_folder(const QString& folder);
  // Page shown, from 1.
  int page() const;
  bool next_active() const { return next_active_; }
  void AdvNextClick();
  void AdvBackClick();
  void AdvSaveClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void settings_taken_over() override;
  QString current_settings_question() const override;

 private:
  void form_show();
  void load_settings();
  void set_next_active(bool on);
  void show_page(int page);
  void destination_from_settings();
  void shake_button1();
  void reset_page1();
  int option() const;

  QStackedWidget* pages_;
  QPushButton *button1_, *button2_, *button4_, *button7_, *button8_, *button9_;
  FolderDropArea *drop_, *drop2_;
  QLabel *drop_prompt_, *path_label_, *folder_icon_, *button1_mark_;
  QCheckBox *check1_, *check2_, *check3_;
  QLineEdit *edit1_, *edit2_, *edit3_, *edit4_, *edit5_, *edit7_;
  QRadioButton *radio1_, *radio2_, *radio3_;
  QPushButton *back_, *cancel_, *next_, *save_;
  QLabel *label27_, *label28_, *label29_, *label_question_;
  QString button1_text_, button7_text_;
  bool next_active_ = false;
};

}  // namespace pav::gui
