/*
 * Builds the dialog of per-format options and carries values between its widgets and a settings
 * object owned by the caller. The format tables name the tabs, the controls and the swatch
 * buttons, and a FormState stands between widgets and settings in both directions. A show takes
 * the page stack back if it is lent out, sizes the dialog the first time, refills the pages and
 * then picks the one to display. Writing goes to a trial copy first and reaches the caller's
 * object only when the passwords pass. Since the stack may sit under another parent, code here
 * must go through pages_ and not assume layout2_ holds it.
 */
#include "gui/settings/format_set.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/color/color_math.h"
#include "gui/logic/pdf_passwords.h"
#include "gui/settings/settings_pages_view.h"
#include "gui/settings/tab_strip_widget.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace fp = format_pages;

namespace {

constexpr QRgb kBackground = 0xFFEDEFF1;

QString qs(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TfFormatSet::TfFormatSet(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fFormatSet");
  setWindowTitle(" " + tr("Formats saving settings").trimmed());
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kBackground));
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(0);
  layout1_ = named<QWidget>("Layout1", this);
  auto* l1 = new QVBoxLayout(layout1_);
  l1->setContentsMargins(0, 0, 0, 0);
  l1->setSpacing(0);
  strip_ = new TabStripWidget(layout1_);
  for (const fp::TabEntry& t : fp::strip_tabs()) strip_->add_tab(qs(t.label), qs(t.caption), t.page);
  l1->addWidget(strip_);
  column->addWidget(layout1_);

  layout2_ = named<QWidget>("Layout2", this);
  layout2_->setAutoFillBackground(true);
  QPalette white = layout2_->palette();
  white.setColor(QPalette::Window, Qt::white);
  layout2_->setPalette(white);
  layout2_column_ = new QVBoxLayout(layout2_);
  layout2_column_->setContentsMargins(12, 12, 12, 12);
  pages_ = named<QStackedWidget>("TabControl1", layout2_);
  layout2_column_->addWidget(pages_);
  column->addWidget(layout2_, 1);
  build_pages();

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 10, 0, 0);
  buttons->addStretch(1);
  ok_ = named<QPushButton>("AdvOk", tr("OK"), this);
  cancel_ = named<QPushButton>("AdvCancel", tr("Cancel"), this);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setMinimumSize(80, 27);
    buttons->addWidget(b);
  }
  ok_->setDefault(true);
  column->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &TfFormatSet::AdvOkClick);
  connect(cancel_, &QPushButton::clicked, this, &TfFormatSet::AdvCancelClick);
  // The page number the strip sends is used directly as a stack index, so the numbers in the tab
  // table must match the order in which the pages are built.
  connect(strip_, &TabStripWidget::page_selected, pages_, &QStackedWidget::setCurrentIndex);

  auto* esc = new QAction(this);
  esc->setObjectName("Action1");
  esc->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(esc, &QAction::triggered, this, &TfFormatSet::reject);
  addAction(esc);
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);
  }
  choose_icc = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, tr("ICC profile"), QString(), tr("ICC files (*.icc)"));
  };
  // The controls as built; the design page (SVG) shows until a tab is chosen.
  view_->show_state(fp::initial_state());
  pages_->setCurrentIndex(4);
}

TfFormatSet::~TfFormatSet() = default;

void TfFormatSet::build_pages() {
  view_ = new SettingsPagesView(fp::page_set(), pages_, this);
  // This hook must be set before build(). It is the one place that creates the two notes, and
  // read_settings, write_settings and set_session_note use them without a null check, so the page
  // table has to keep a page with index 16.
  view_->page_top = [this](const fp::Page& page, QWidget* w, QVBoxLayout* top) {
    if (page.index != 16) return;
    // The loop goes over the addresses of the two members, so that *note assigns the member itself
    // and the address tells which object name to give.
    for (QLabel** note : {&session_note_, &refusal_note_}) {
      *note = named<QLabel>(note == &session_note_ ? "LabelPDFSession" : "LabelPDFRefusal", w);
      (*note)->setWordWrap(true);
      (*note)->hide();
      top->addWidget(*note);
    }
    refusal_note_->setStyleSheet("color: #b00020;");
  };
  view_->build(false);
  wire_buttons();
}

void TfFormatSet::wire_buttons() {
  // The swatches and colour buttons open the picker on their swatch; the ICC buttons choose a file.
  for (const auto& [swatch, button] : fp::swatch_buttons()) {
    // A swatch that was not built is skipped together with its button; a swatch without a button
    // still opens the picker by itself.
    auto* sw = view_->get<ColorSwatch>(swatch);
    if (!sw) continue;
    connect(sw, &QAbstractButton::clicked, this, [this, sw] { open_picker(sw); });
    if (auto* b = view_->get<QPushButton>(button))
      connect(b, &QPushButton::clicked, this, [this, sw] { open_picker(sw); });
  }
  for (const auto& [button, target] : {std::pair{"Button1", "Edit1"}, std::pair{"Button2", "Edit2"}}) {
    auto* edit = view_->get<QLineEdit>(target);
    if (auto* b = view_->get<QPushButton>(button); b && edit)
      connect(b, &QPushButton::clicked, this, [this, edit] {
        // The file dialog takes the activation away from a floating panel that has borrowed the
        // pages, and the panel would hide under it. The hook is therefore switched off before the
        // dialog opens and on again before the result is used.
        if (deactivation_enabled) deactivation_enabled(false);
        const QString file = choose_icc ? choose_icc(this) : QString();
        if (deactivation_enabled) deactivation_enabled(true);
        // An empty name means the choice was cancelled or no chooser is set; the path already in
        // the field then stays.
        if (!file.isEmpty()) edit->setText(file);
      });
  }
}

void TfFormatSet::open_picker(ColorSwatch* swatch) {
  if (before_picker) before_picker();
  show_color_dialog(swatch, nullptr, host_);
}

void TfFormatSet::read_settings() {
  if (!settings_) return;
  // Only the note goes away here; refusal_ keeps its text until the next write attempt, so
  // last_refusal() still returns it.
  refusal_note_->hide();
  // Starting from the present control states gives fp::read_settings a full state to overwrite; an
  // entry it leaves alone keeps what its widget shows.
  fp::FormState state = view_->collect();
  fp::read_settings(*settings_, state);
  view_->show_state(state);
}

bool TfFormatSet::write_settings() {
  if (!settings_) return false;
  const fp::FormState state = view_->collect();
  // The password check needs a filled settings object, so the state is written to a copy first. A
  // refusal then leaves the caller's settings as they were.
  TMainSettings trial = *settings_;
  fp::write_settings(state, trial);
  refusal_ = QString::fromStdString(password_problem(trial));
  refusal_note_->setText(refusal_);
  refusal_note_->setVisible(!refusal_.isEmpty());
  if (!refusal_.isEmpty()) {
    // The tab and the stack are both set, so the page with the reason comes up without depending
    // on the strip's signal. This also works while the stack is lent out.
    strip_->select_page(16);
    pages_->setCurrentIndex(16);
    return false;
  }
  fp::write_settings(state, *settings_);
  if (written) written(*settings_);
  return true;
}

void TfFormatSet::AdvOkClick() {
  if (!write_settings()) return;
  accept();
}

void TfFormatSet::set_session_note(const QString& text) {
  session_note_->setText(text);
  session_note_->setVisible(!text.isEmpty());
}

void TfFormatSet::set_page(const QString& ext) {
  // The result only tells whether a tab matched; the page number is read back from the strip.
  // Without a match the current page stays.
  if (strip_->set_page(ext) >= 0) pages_->setCurrentIndex(strip_->selected_page());
}

QWidget* TfFormatSet::page_widget(int index) const { return pages_->widget(index); }

void TfFormatSet::take_back_pages() {
  // Being at home already is the normal case, since every show calls this, as do the borrowing
  // panel's hide and destructor.
  if (pages_->parentWidget() == layout2_) return;
  // The borrower sets the pages it does not show to Ignored, which takes them out of the stack's
  // size hint. Preferred makes all pages count again for this dialog's size.
  for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  pages_->setParent(layout2_);
  layout2_column_->addWidget(pages_);
  // Changing the parent hides a widget in Qt, so the stack has to be shown again.
  pages_->show();
  layout1_->raise();
}

void TfFormatSet::showEvent(QShowEvent* e) {
  take_back_pages();
  if (first1) {
    // The strip is laid out for the design width; the dialog then takes the design size, or more
    // where a page or a translation needs it.
    resize(std::max(width(), 540), height());
    layout()->activate();
  }
  strip_->relayout();
  layout()->activate();
  if (first1) {
    first1 = false;
    // The design size is a lower bound for each side: a hint of 600 by 480 gives 600 by 510. Later
    // shows keep the size they find.
    resize(sizeHint().expandedTo(QSize(540, 510)));
    if (host_) centre_on_panel(this, *host_);
  }
  // Refilling on each show is what lets Cancel do without an undo: edits left in the widgets are
  // overwritten here.
  read_settings();
  // A page asked for by number wins if it is in range; -1 or a number past the end falls back to
  // the tab of the current output format.
  if (open_on_page >= 0 && open_on_page < pages_->count()) {
    strip_->select_page(open_on_page);
    pages_->setCurrentIndex(open_on_page);
  } else if (settings_) {
    set_page(QString::fromStdString(settings_->dest_ext));
  }
  QDialog::showEvent(e);
}

int TfFormatSet::open_modal(TMainSettings& settings, int page) {
  // Only the address is kept, and it stays set after exec() returns, so the object must outlive
  // any later show or write that does not set another.
  settings_ = &settings;
  open_on_page = page;
  // The first show centres itself in showEvent, once the size is settled; here the size is known
  // from before.
  if (host_ && !first1) centre_on_panel(this, *host_);
  const int r = exec();
  open_on_page = -1;
  return r;
}

}  // namespace pav::gui
