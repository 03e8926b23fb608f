/*
 * Two small dialogs, one for a pair of font names and one for a pen's number, width and colour.
 * Neither stores its values anywhere: they stay in the widgets, and ok1 tells whether the last
 * showing ended in acceptance. Each show clears ok1 and centres the dialog; OK or an accepted
 * Enter sets it before accept(). The helpers at the top give both the same frame, buttons and
 * placement.
 */
#include "gui/settings/item_editors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

namespace {

// The OK and Cancel row of both editors.
void add_buttons(QDialog* d, QVBoxLayout* column, std::function<void()> ok) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* okb = named<QPushButton>("AdvOk", QObject::tr("OK"), d);
  auto* cancel = named<QPushButton>("AdvCancel", QObject::tr("Cancel"), d);
  for (QPushButton* b : {okb, cancel}) {
    b->setMinimumSize(80, 27);
    // With auto-default off, Enter on a focused button is passed on to the dialog's keyPressEvent
    // and does not click the button. Otherwise Enter on Cancel would reject, and the editors' own
    // Enter rules would be bypassed.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  column->addStretch(1);
  column->addLayout(row);
  // The dialog is the context object, so the connection ends with it and the callback cannot run
  // on a destroyed editor.
  QObject::connect(okb, &QPushButton::clicked, d, std::move(ok));
  QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

void set_up(QDialog* d, GuiHost* host, const QString& caption) {
  d->setWindowTitle(" " + caption.trimmed());
  d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d->setMinimumSize(440, 200);
  if (host) {
    add_screenshot_shortcut(d, host);
    attach_host_handlers(d, host);
  }
}

void centre(QDialog* d, GuiHost* host) {
  // Without a host there is no main window to centre on, and the dialog's position is left alone.
  if (!host) return;
  const QRect m = host->main_geometry();
  const double k = host->window_scale();
  // Each axis is worked out separately from the main window's origin and extent, the dialog's own
  // extent and the window scale.
  d->move(centred_on_main(m.x(), m.width(), d->width(), k), centred_on_main(m.y(), m.height(), d->height(), k));
}

}  // namespace

TfNewEditSVGFonts::TfNewEditSVGFonts(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fNewEditSVGFonts");
  set_up(this, host, tr("SVG fonts"));
  auto* column = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  Edit1 = named<QLineEdit>("Edit1", this);
  Edit2 = named<QLineEdit>("Edit2", this);
  grid->addWidget(named<QLabel>("Label1", tr("Original font"), this), 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(named<QLabel>("Label2", tr("Replacement font"), this), 1, 0);
  grid->addWidget(Edit2, 1, 1);
  column->addLayout(grid);
  add_buttons(this, column, [this] {
    // Set before accept(), so the flag already holds when the dialog's signals go out or exec()
    // returns.
    ok1 = true;
    accept();
  });
}

void TfNewEditSVGFonts::showEvent(QShowEvent* e) {
  // Cleared on each show, so Cancel, Esc and the title bar's close button all leave it false
  // without code of their own.
  ok1 = false;
  centre(this, host_);
  Edit1->setFocus();
  QDialog::showEvent(e);
}

void TfNewEditSVGFonts::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter accepts only a complete pair; OK takes whatever is there.
    if (!Edit1->text().trimmed().isEmpty() && !Edit2->text().trimmed().isEmpty()) {
      ok1 = true;
      accept();
    }
    // An incomplete pair swallows the key: with a name in the first field and only blanks in the
    // second, Enter does nothing and the dialog stays open.
    return;
  }
  QDialog::keyPressEvent(e);  // Esc rejects
}

TfNewEditPLTColors::TfNewEditPLTColors(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fNewEditPLTColors");
  set_up(this, host, tr("PLT pen color"));
  auto* column = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  SpinBox1 = named<QSpinBox>("SpinBox1", this);
  // The spin box keeps the number within the range, so a pen number of 0 or below cannot be
  // entered.
  SpinBox1->setRange(1, 100000);
  // The width is plain text with no validator, so it may be empty or not a number when it is read.
  Edit2 = named<QLineEdit>("Edit2", this);
  Rectangle1 = named<ColorSwatch>("Rectangle1", this);
  Rectangle1->setAccessibleName(tr("Pen color"));
  Rectangle1->set_color({0, 0, 0});
  auto* change = named<QPushButton>("Button1", tr("Change..."), this);
  // Keeps Enter on this button from opening the picker; the key accepts the editor, as elsewhere
  // in the dialog.
  change->setAutoDefault(false);
  grid->addWidget(named<QLabel>("Label1", tr("Pen number (1, 2, 3...)"), this), 0, 0);
  grid->addWidget(SpinBox1, 0, 1);
  grid->addWidget(named<QLabel>("Label2", tr("Pen width"), this), 1, 0);
  auto* width_row = new QHBoxLayout;
  width_row->addWidget(Edit2);
  width_row->addWidget(named<QLabel>("Label3", tr("mm"), this));
  grid->addLayout(width_row, 1, 1);
  grid->addWidget(named<QLabel>("Label4", tr("Pen color"), this), 2, 0);
  auto* color_row = new QHBoxLayout;
  color_row->addWidget(Rectangle1);
  color_row->addWidget(change);
  color_row->addStretch(1);
  grid->addLayout(color_row, 2, 1);
  column->addLayout(grid);
  add_buttons(this, column, [this] {
    ok1 = true;
    accept();
  });
  // Both ways in work on Rectangle1, so the swatch is the one place where the chosen colour is
  // kept.
  auto pick = [this] { show_color_dialog(Rectangle1, nullptr, host_); };
  connect(change, &QPushButton::clicked, this, pick);
  connect(Rectangle1, &QAbstractButton::clicked, this, pick);
}

void TfNewEditPLTColors::showEvent(QShowEvent* e) {
  // Only the flag is reset; the number, width and colour from an earlier use stay until they are
  // set anew.
  ok1 = false;
  centre(this, host_);
  SpinBox1->setFocus();
  QDialog::showEvent(e);
}

void TfNewEditPLTColors::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    ok1 = true;  // the pen editor takes Enter as it is, an empty width too
    accept();
    return;
  }
  QDialog::keyPressEvent(e);  // Esc cancels here as in the font editor
}

}  // namespace pav::gui
