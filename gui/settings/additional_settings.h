#pragma once
// TfAdditional ("Saving settings"): the options every output shares, on twelve pages chosen from
// a category list. Every control is tied to a settings field through the page tables of
// gui/logic/saving_pages; the thumbnail page edits five definitions through a working copy. OK
// checks the temporary folder first: a folder that can be used by neither its name nor the
// per-user default keeps the dialog open with the reason and writes nothing.
#include <QPointer>
#include <functional>

#include "gui/logic/saving_pages.h"
#include "gui/settings/category_dialog.h"

class QLabel;
class QLineEdit;

namespace pav::gui {

class TfPopupFileName;

class SettingsPagesView;

// Keeps the labels of the file-name parts over their fields as the fields move and resize.
class NameLabelsOverFields : public QObject {
 public:
  NameLabelsOverFields(SettingsPagesView* view, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SettingsPagesView* view_;
};

class TfAdditional : public CategoryDialog {
  Q_OBJECT
 public:
  explicit TfAdditional(GuiHost* host, QWidget* parent = nullptr);

  void read_settings() override;
  bool write_settings() override;
  // The count of created thumbnails and the quality box, after a definition changed.
  void thumb_box_refresh();

  const saving_pages::ThumbSets& thumbs() const { return thumbs_; }
  // True while a folder or file dialog of a page is open (a category panel stays open).
  bool show_dialog = false;
  QString last_refusal() const { return refusal_; }

  // The folder and ICC file pickers (tests replace them); an empty answer is a cancel.
  std::function<QString(QWidget* parent)> choose_folder;
  std::function<QString(QWidget* parent)> choose_icc;
  // The token popup of the four mask fields, made on first use.
  TfPopupFileName* token_popup();
  QLineEdit* token_target(int target) const;

 private:
  void thumb_changed(const std::string& name);
  void open_tokens(int target, QWidget* button);

  saving_pages::ThumbSets thumbs_;
  QLabel* temp_note_ = nullptr;
  QPointer<TfPopupFileName> tokens_;
  QString refusal_;
};

}  // namespace pav::gui
