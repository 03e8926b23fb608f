/*
 * Builds the shared frame of a modal list dialog and turns its input into calls on the virtual
 * methods a subclass supplies. The buttons, a double click and the first three popup rows end in
 * add_new, edit_selected, remove_selected or AdvOkClick, so the rules for the items live in the
 * subclass. A right click first calls row_selected, then opens a popup that is built on demand and
 * kept in a QPointer.
 */
#include "gui/automation/item_list_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/automation/row_list_view.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

namespace fs = std::filesystem;

TfItemListPopup::TfItemListPopup(const QString& name, const QStringList& texts, GuiHost* host, int free_code,
                                 QWidget* parent)
    : RowPopup(name, host, free_code, parent) {
  // Rows are named from 1, so texts[0] becomes Label1 and texts[4] Label5; row_pressed picks the
  // action by these names, which makes the order of the texts binding.
  for (int i = 0; i < texts.size(); ++i) column()->add_row("Label" + QString::number(i + 1), texts[i]);
}

TfItemListDialog::TfItemListDialog(GuiHost* host, AutomationServices& services, const Texts& texts, QWidget* parent)
    : QDialog(parent), host_(host), services_(services), texts_(texts) {
  setObjectName(texts.name);
  setWindowTitle(" " + texts.caption);
  setModal(true);
  setMinimumSize(680, 400);
  list_ = new RowListView("ListBox1", texts.headers, this);
  add_ = named<QPushButton>("bAdd", texts.add, this);
  del_ = named<QPushButton>("bDel", texts.remove, this);
  edit_ = named<QPushButton>("bEdit", texts.edit, this);
  ok_ = named<QPushButton>("AdvOk", tr("Save"), this);
  cancel_ = named<QPushButton>("AdvCancel", tr("Cancel"), this);
  auto* side = new QVBoxLayout;
  for (QPushButton* b : {add_, del_, edit_}) side->addWidget(b);
  side->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addLayout(side);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(cancel_);
  bottom->addWidget(ok_);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top, 1);
  v->addLayout(bottom);

  connect(add_, &QPushButton::clicked, this, [this] { add_new(); });
  connect(del_, &QPushButton::clicked, this, [this] { remove_selected(); });
  connect(edit_, &QPushButton::clicked, this, [this] { edit_selected(); });
  connect(ok_, &QPushButton::clicked, this, [this] { AdvOkClick(true); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &RowListView::row_pressed, this, &TfItemListDialog::row_pressed);
  connect(list_, &RowListView::row_double_clicked, this, [this](int) { edit_selected(); });
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);
  }
}

void TfItemListDialog::showEvent(QShowEvent* event) {
  // A showing by the window system, such as a restore, leaves the window where the user put it.
  if (!event->spontaneous()) {
    list_->reset_drag_state();
    if (host_) centre_on_panel(this, *host_);
  }
  QDialog::showEvent(event);
}

void TfItemListDialog::enable_buttons(bool rows) {
  del_->setEnabled(rows);
  edit_->setEnabled(rows);
}

void TfItemListDialog::row_pressed(int row, Qt::MouseButton button, const QPoint& global) {
  row_selected(row);
  if (button != Qt::RightButton) return;
  // The row handler is connected once per popup; connecting at each right click would run an
  // action several times. The QPointer reads null once the popup is destroyed, and then a new one
  // is built.
  if (!popup_) {
    popup_ = texts_.make_popup(host_, this);
    connect(popup_->column(), &MenuColumn::row_clicked, this, [this](MenuRow* r) {
      popup_->close();
      const QString n = r->objectName();
      const int sel = list_->selected_row();
      if (n == "Label1") add_new();
      if (n == "Label2") remove_selected();
      if (n == "Label3") edit_selected();
      if ((n == "Label4" || n == "Label5") && sel >= 0)
        services_.save_item_file_as(this, row_file(sel, n == "Label4"), n == "Label4");
    });
  }
  // The error_code overload doesn't throw; a failed check counts as no file and disables Label5.
  // row() gives null for an unknown name, so make_popup must supply at least five texts.
  std::error_code ec;
  const std::string act = row_file(row, false);
  popup_->column()->row("Label5")->setEnabled(!act.empty() && fs::is_regular_file(act, ec));
  popup_->popup_at(global);
}

}  // namespace pav::gui
