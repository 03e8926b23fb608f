/*
 * Edits the advanced file filter: a source folder, extension and mask lists, and lower and upper
 * size limits. Each showing reloads the controls from the settings object, and nothing goes back
 * into it until OK, so Cancel has nothing to undo. Size texts are reduced to plain whole numbers
 * when the focus leaves them and again before they are stored. ok1 tells whether the current
 * showing ended with OK: showEvent clears it and the OK button sets it.
 */
#include "gui/common/file_select_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

namespace {

// Both conversions treat the settings' strings as UTF-8, so folder names outside Latin script
// survive the round trip.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string u8(const QString& s) { return s.toStdString(); }

// Grey example text over an edit, shown while the edit holds nothing but blanks. Qt's own
// placeholder would vanish at the first blank typed.
class EditHint : public QLabel {
 public:
  // The label is a child of the edit: it is drawn over it, moves with it and is deleted with it,
  // so the dialog keeps no pointer to it.
  EditHint(QLineEdit* edit, const QString& name, const QString& text) : QLabel(text, edit), edit_(edit) {
    setObjectName(name);
    // Clicks go through to the edit, so clicking on the example text still places the cursor.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Halfway between the edit's text and its background: grey on light and dark themes alike.
    const QPalette ep = edit->palette();
    const QColor ink = ep.color(QPalette::Text), base = ep.color(QPalette::Base);
    const QColor grey((ink.red() + base.red()) / 2, (ink.green() + base.green()) / 2, (ink.blue() + base.blue()) / 2);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, grey);
    p.setColor(QPalette::Text, grey);  // over an edit a label draws in the Text role
    setPalette(p);
    edit->installEventFilter(this);
    // textChanged also fires on setText, so loading a stored value hides the hint just as typing
    // does.
    connect(edit, &QLineEdit::textChanged, this, &EditHint::update_visible);
    place();
    update_visible();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange) place();
    // Returning false lets the edit handle the event as well.
    return false;
  }

 private:
  void update_visible() { setVisible(edit_->text().trimmed().isEmpty()); }

  // Where the edit draws its text.
  void place() {
    QStyleOptionFrame opt;
    opt.initFrom(edit_);
    opt.lineWidth = edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit_) : 0;
    QRect r = edit_->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit_);
    r = r.marginsRemoved(edit_->textMargins());
    r.adjust(2, 0, -2, 0);  // QLineEdit's own horizontal text margin
    setGeometry(r);
  }

  QLineEdit* edit_;
};

QComboBox* units(const QString& name, QWidget* parent) {
  auto* c = named<QComboBox>(name, parent);
  // The settings store the index, 0 for bytes up to 3 for Gb, so reordering the items would change
  // the meaning of stored limits.
  c->addItems({"Bytes", "Kb", "Mb", "Gb"});
  return c;
}

// Falls back to 10, the same default normalised_size_text uses.
int size_number(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok ? n : 10;
}

// A stored unit index outside the list shows "Kb".
int unit_index(int stored) { return stored >= 0 && stored <= 3 ? stored : 1; }

}  // namespace

// Keeps only the digits 0 to 9 and drops leading zeros, so "007 kb" gives "7", "000" gives "0" and
// "1.5" gives "15". Text without digits, or a number too large for an int, gives "10".
QString normalised_size_text(const QString& text) {
  QString digits;
  for (QChar c : text)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits[0] == '0') digits.remove(0, 1);
  bool ok = false;
  // With leading zeros gone, more than 10 digits can't fit an int, so they aren't parsed and ok
  // stays false. Ten digits always fit a qlonglong: 2147483648 parses here and is then turned down
  // by the check against int's maximum.
  const qlonglong n = digits.size() <= 10 ? digits.toLongLong(&ok) : 0;
  if (!ok || n > std::numeric_limits<int>::max()) return "10";
  return QString::number(n);
}

TfFileSelect::TfFileSelect(TMainSettings& settings, GuiHost* host, QWidget* parent)
    : QDialog(parent), settings_(settings), host_(host) {
  setObjectName("fFileSelect");
  setWindowTitle("Advanced file select");

  auto* top = new QVBoxLayout(this);
  top->addWidget(named<QLabel>("Label1", "Source folder", this));
  auto* folder_row = new QHBoxLayout;
  folder_ = named<QLineEdit>("Edit1", this);
  auto* browse = named<QPushButton>("Button1", "...", this);
  browse->setAccessibleName("Select folder");
  // An autoDefault button takes over the Enter key while it has the focus. With this off here and
  // on Cancel, Enter keeps pressing OK.
  browse->setAutoDefault(false);
  folder_row->addWidget(folder_, 1);
  folder_row->addWidget(browse);
  top->addLayout(folder_row);
  sub_folders_ = named<QCheckBox>("CheckBox1", "Read subfolders", this);
  sub_folders_->setChecked(true);
  top->addWidget(sub_folders_);

  // Adds a caption and an edit to the column and returns the edit. The hint isn't in the layout,
  // because it lies on top of the edit and follows its size.
  auto hinted = [&](const QString& label_name, const QString& label, const QString& name, const QString& hint_name,
                    const QString& hint) {
    top->addSpacing(4);
    top->addWidget(named<QLabel>(label_name, label, this));
    QLineEdit* e = named<QLineEdit>(name, this);
    new EditHint(e, hint_name, hint);
    top->addWidget(e);
    return e;
  };
  ext_ = hinted("Label2", "File extentions (leave blank to select all files)", "Edit2", "Label6",
                "Example: jpg, png, tif");
  mask_ = hinted("Label3", "File masks", "Edit5", "Label7", "Example: *.pdf, my*.jpg or /\\.jpg$/");
  exclude_ = hinted("Label4", "Exclude extentions", "Edit6", "Label8", "Example: txt, pdf");

  top->addSpacing(4);
  top->addWidget(named<QLabel>("Label5", "File size", this));
  // Builds one limit row and sets the three members passed by reference. The starting number is
  // replaced by the stored one when the dialog is shown.
  auto size_row = [&](QCheckBox*& on, QLineEdit*& number, QComboBox*& unit, const QString& check_name,
                      const QString& text, const QString& edit_name, const QString& value, const QString& unit_name) {
    auto* row = new QHBoxLayout;
    on = named<QCheckBox>(check_name, text, this);
    number = named<QLineEdit>(edit_name, this);
    number->setText(value);
    number->installEventFilter(this);
    unit = units(unit_name, this);
    row->addWidget(on);
    row->addWidget(number, 1);
    row->addWidget(unit);
    top->addLayout(row);
    // update_enabled touches both rows, so no check box may be toggled before the second row is
    // built.
    connect(on, &QCheckBox::toggled, this, &TfFileSelect::update_enabled);
  };
  size_row(more_on_, more_, more_unit_, "CheckBox2", "More than", "Edit3", "100", "ComboBox1");
  size_row(less_on_, less_, less_unit_, "CheckBox3", "Less than", "Edit4", "1", "ComboBox2");
  // Both check boxes take the wider one's width, so the two edits line up.
  const int check_width = std::max(more_on_->sizeHint().width(), less_on_->sizeHint().width());
  more_on_->setMinimumWidth(check_width);
  less_on_->setMinimumWidth(check_width);

  top->addStretch(1);
  auto* buttons = new QHBoxLayout;
  auto* ok = named<QPushButton>("Button2", "OK", this);
  auto* cancel = named<QPushButton>("Button3", "Cancel", this);
  ok->setDefault(true);
  cancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  top->addLayout(buttons);

  connect(browse, &QPushButton::clicked, this, &TfFileSelect::choose_folder);
  connect(ok, &QPushButton::clicked, this, [this] {
    ok1 = true;
    // Written before accept(), so code that reacts to the dialog closing finds the new values in
    // the settings.
    write_to_settings();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Both limit check boxes start unticked, so both rows start greyed.
  update_enabled();
  resize(436, 422);
  attach_host_handlers(this, host_);
  add_screenshot_shortcut(this, host_);
}

void TfFileSelect::showEvent(QShowEvent* event) {
  if (QWidget* f = focusWidget()) f->clearFocus();
  if (host_) {
    const QRect main = host_->main_geometry();
    const double scale = host_->window_scale();
    move(centred_on_main(main.x(), main.width(), width(), scale),
         centred_on_main(main.y(), main.height(), height(), scale));
  }
  ok1 = false;
  load_from_settings();
  QDialog::showEvent(event);
}

// The size edits take any text while the user types; leaving one turns "12abc" into "12".
bool TfFileSelect::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == more_ || watched == less_)) {
    auto* e = static_cast<QLineEdit*>(watched);
    e->setText(normalised_size_text(e->text()));
  }
  return QDialog::eventFilter(watched, event);
}

void TfFileSelect::load_from_settings() {
  folder_->setText(qs(settings_.adv_folder));
  // The tooltip gives the whole path when it is too long for the edit.
  folder_->setToolTip(folder_->text());
  sub_folders_->setChecked(settings_.adv_sub_folders);
  ext_->setText(qs(settings_.adv_ext));
  mask_->setText(qs(settings_.adv_mask));
  exclude_->setText(qs(settings_.adv_exclude_ext));
  more_on_->setChecked(settings_.size_more);
  more_->setText(QString::number(settings_.more_than));
  more_unit_->setCurrentIndex(unit_index(settings_.more_bytes));
  less_on_->setChecked(settings_.size_less);
  less_->setText(QString::number(settings_.less_than));
  less_unit_->setCurrentIndex(unit_index(settings_.less_bytes));
  // toggled fires only when a check box changes, so the enabled state is set here whatever was
  // loaded.
  update_enabled();
}

void TfFileSelect::write_to_settings() {
  // What the user sees is what is stored, whether or not the focus has left a size edit.
  more_->setText(normalised_size_text(more_->text()));
  less_->setText(normalised_size_text(less_->text()));
  settings_.adv_folder = u8(folder_->text());
  settings_.adv_sub_folders = sub_folders_->isChecked();
  settings_.adv_ext = u8(ext_->text());
  settings_.adv_mask = u8(mask_->text());
  settings_.adv_exclude_ext = u8(exclude_->text());
  settings_.size_more = more_on_->isChecked();
  // The text was normalised above, so the parse succeeds and the number lies between 0 and int's
  // maximum.
  settings_.more_than = size_number(more_->text());
  settings_.more_bytes = more_unit_->currentIndex();
  settings_.size_less = less_on_->isChecked();
  settings_.less_than = size_number(less_->text());
  settings_.less_bytes = less_unit_->currentIndex();
}

void TfFileSelect::choose_folder() {
  const QString folder = QFileDialog::getExistingDirectory(this, "Select folder", folder_->text());
  // An empty path means the user cancelled, and the old folder stays. A chosen one changes only
  // the edit until OK stores it.
  if (folder.isEmpty()) return;
  folder_->setText(folder);
  folder_->setToolTip(folder);
}

// An unticked limit is only greyed: its number and unit stay as they are, and write_to_settings
// stores them too.
void TfFileSelect::update_enabled() {
  more_->setEnabled(more_on_->isChecked());
  more_unit_->setEnabled(more_on_->isChecked());
  less_->setEnabled(less_on_->isChecked());
  less_unit_->setEnabled(less_on_->isChecked());
}

}  // namespace pav::gui
