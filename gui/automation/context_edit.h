#pragma once
// TfContextEdit: the dialog that makes or changes one "Convert to" item: its title, output
// format and options, editing actions and log-window switches. It writes the item's .cfg on
// saving and leaves the values for its caller in s, s1, s2, s3, s9 and s10.
#include "gui/automation/item_editor.h"
#include "gui/logic/context_list.h"

class QCheckBox;
class QLineEdit;

namespace pav::gui {

class TfContextEdit : public TfItemEditor {
  Q_OBJECT
 public:
  TfContextEdit(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services, QWidget* parent = nullptr);

  int new_ = 1;        // 1: a new item; 0: edit `row`
  ContextItem row;     // the list's selected row, for editing
  DescriptionWords words;  // the list's description words

  std::string s, s1, s2, s3, s9, s10;

  void init_view();
  // Every occurrence of the code now shown, in any case, replaced in the title by `code`.
  void update_name(const QString& code);
  void AdvSaveClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void code_changed(const QString& old_code, const QString& new_code) override;
  QString current_settings_question() const override;

 private:
  void form_show();
  void load_settings();

  QLabel *label16_, *label10_;
  QLineEdit* edit1_;
  QCheckBox *check1_, *check2_;
  QPushButton *save_, *cancel_;
  QLabel *label2_, *label3_, *label4_, *label5_, *label6_, *label7_, *label8_, *label9_, *label_question_;
};

}  // namespace pav::gui
