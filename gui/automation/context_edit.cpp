/*
 * Builds and runs the modal form for one "Convert to" item. A caller sets new_, words and, for
 * editing, row, then runs exec(); each show that the program itself causes resets the form through
 * begin() and fills it from row or from the new-item defaults. Format changes come through the
 * base class, which calls code_changed() so that the title follows the format. Saving writes the
 * .cfg first, then fills the s fields and sets ok1 to 1, which the caller tests before reading
 * them.
 */
#include "gui/automation/context_edit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/item_texts.h"

namespace pav::gui {

TfContextEdit::TfContextEdit(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services,
                             QWidget* parent)
    : TfItemEditor(host, main_settings, services, QStringLiteral("Label13"), parent) {
  setObjectName("fContextEdit");
  setModal(true);
  setMinimumSize(560, 380);
  label16_ = named<QLabel>("Label16", tr("Add menu item"), this);
  QFont big = label16_->font();
  big.setPointSize(18);
  label16_->setFont(big);
  label10_ = named<QLabel>("Label10", tr("Create new menu item to convert files from right-click menu"), this);
  label10_->setWordWrap(true);
  edit1_ = named<QLineEdit>("Edit1", this);
  check1_ = named<QCheckBox>("CheckBox1", tr("Show log"), this);
  check2_ = named<QCheckBox>("CheckBox2", tr("Close log automatically after successful conversion"), this);
  check2_->setChecked(true);
  save_ = named<QPushButton>("AdvSave", tr("Create New Item"), this);
  save_->setDefault(true);
  cancel_ = named<QPushButton>("AdvCancel", tr("Cancel"), this);

  // These labels stay hidden. They store the wordings of the new and the edit form, which
  // form_show() copies to the visible heading, window title and save button.
  label2_ = named<QLabel>("Label2", tr("Edit item settings"), this);
  label3_ = named<QLabel>("Label3", tr("Add new menu item"), this);
  label4_ = named<QLabel>("Label4", tr("Add menu item"), this);
  label5_ = named<QLabel>("Label5", tr("Create new menu item to convert files from right-click menu"), this);
  label6_ = named<QLabel>("Label6", tr("Edit menu item"), this);
  label7_ = named<QLabel>("Label7", tr("Edit menu item settings to convert files from right-click menu"), this);
  label8_ = named<QLabel>("Label8", tr("Create New Item"), this);
  label9_ = named<QLabel>("Label9", tr("Save Item Settings"), this);
  label_question_ = named<QLabel>("Label19", tr("Current config and editing settings will be loaded for the item."), this);
  for (QLabel* l : {label2_, label3_, label4_, label5_, label6_, label7_, label8_, label9_, label_question_}) l->hide();

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  grid->addWidget(named<QLabel>("Label1", tr("Menu item name"), this), 0, 0);
  grid->addWidget(edit1_, 0, 1, 1, 4);
  grid->addWidget(named<QLabel>("Label11", tr("Convert files to"), this), 1, 0);
  QLayout* fmt = format_row();
  grid->addLayout(fmt, 1, 1, 1, 4);
  grid->addWidget(named<QLabel>("Label14", tr("Add image editing"), this), 2, 0);
  QLayout* acts = actions_row();
  grid->addLayout(acts, 2, 1, 1, 4);
  grid->addWidget(check1_, 3, 0, 1, 5);
  grid->addWidget(check2_, 4, 0, 1, 5);
  grid->setColumnStretch(4, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(button5_);
  bottom->addWidget(button6_);
  bottom->addStretch(1);
  bottom->addWidget(cancel_);
  bottom->addWidget(save_);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 20);
  v->addWidget(label16_);
  v->addWidget(label10_);
  v->addSpacing(12);
  v->addLayout(grid);
  v->addStretch(1);
  v->addLayout(bottom);

  // The second box is greyed while no log is wanted, but it keeps its tick for when the log is
  // switched on again.
  connect(check1_, &QCheckBox::toggled, check2_, &QWidget::setEnabled);
  connect(edit1_, &QLineEdit::textChanged, this,
          [this](const QString& t) { save_->setEnabled(!t.trimmed().isEmpty()); });
  connect(save_, &QPushButton::clicked, this, &TfContextEdit::AdvSaveClick);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ok1 = 0;
    reject();
  });
}

void TfContextEdit::init_view() {
  if (!host_) return;
  adjustSize();
  centre_on_panel(this, *host_);
}

void TfContextEdit::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; resetting the form then would throw away what the user has entered.
  if (!event->spontaneous()) form_show();
  QDialog::showEvent(event);
}

void TfContextEdit::form_show() {
  // Must run before anything is filled in: it puts back default settings, fresh file names and ok1
  // = 0, and would wipe out what load_settings() reads.
  begin(gui_paths().cmenu_folder);
  check1_->setChecked(true);
  check2_->setEnabled(true);
  init_view();
  if (new_ == 1) {
    // Matches the jpg format that begin() has just put on the button. Because both hold the same
    // code, picking PNG turns the title JPG into PNG through code_changed().
    edit1_->setText(QStringLiteral("JPG"));
    setWindowTitle(" " + label3_->text());
    label16_->setText(label4_->text());
    label10_->setText(label5_->text());
    save_->setText(label8_->text());
  } else {
    // load_settings() changes the format button without calling code_changed(), so opening an item
    // leaves its saved title as it was.
    edit1_->setText(QString::fromStdString(shown_title(row.name)));
    setWindowTitle(" " + label2_->text());
    label16_->setText(label6_->text());
    label10_->setText(label7_->text());
    save_->setText(label9_->text());
    load_settings();
  }
  // textChanged is emitted only when the text really changes, so the button's state is set by hand
  // for a form reopened with the same title.
  save_->setEnabled(!edit1_->text().trimmed().isEmpty());
  edit1_->setFocus();
  start_pulse();
}

void TfContextEdit::load_settings() {
  // Comes first because it reads the item's .cfg into settings_, from which the next line takes
  // dest_ext.
  use_item_files(row.cfg, row.act);
  show_code(settings_.dest_ext, services_.ext_color(settings_.dest_ext));
  check1_->setChecked(row.log == "1");
  check2_->setChecked(row.close == "1");
  check2_->setEnabled(check1_->isChecked());
}

void TfContextEdit::update_name(const QString& code) {
  // The code to look for is read from the button, so this must be called before the button
  // changes; afterwards the old code could no longer be found.
  const QString now = panel1_->text();
  edit1_->setText(QString::fromStdString(
      replace_code_in_title(edit1_->text().toStdString(), now.toStdString(), code.toStdString())));
}

// The base class calls this when the button already shows the new code, which is why the old one
// is passed in instead of being read from panel1_.
void TfContextEdit::code_changed(const QString& old_code, const QString& new_code) {
  edit1_->setText(QString::fromStdString(
      replace_code_in_title(edit1_->text().toStdString(), old_code.toStdString(), new_code.toStdString())));
}

QString TfContextEdit::current_settings_question() const { return label_question_->text(); }

void TfContextEdit::AdvSaveClick() {
  if (edit1_->text().trimmed().isEmpty()) return;
  // A .cfg that cannot be written leaves the form open with ok1 still 0, so the user can try again
  // and the caller never gets an item without its settings.
  if (!write_settings()) return;
  ContextChoices c;
  c.title = edit1_->text().toStdString();
  c.cfg_file = cfg_file;
  c.act_file = act_file;
  c.code = panel1_->text().toStdString();
  c.n_act = n_act;
  c.log = check1_->isChecked();
  c.close = check2_->isChecked();
  const ContextItemResult r = context_item_result(c, words);
  // s, s1, s2, s3, s9 and s10 carry the title, .cfg, .act, log flag, close flag and description,
  // in that order, as TfContextMenu hands them to add_item() and update_item().
  s = r.s;
  s1 = r.s1;
  s2 = r.s2;
  s3 = r.s3;
  s9 = r.s9;
  s10 = r.s10;
  ok1 = 1;
  accept();
}

}  // namespace pav::gui
