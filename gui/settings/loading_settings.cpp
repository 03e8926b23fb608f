/*
 * Builds the pages of the loading dialog from the page tables and moves values between their
 * controls, the two lists and the settings. The constructor hangs its hooks on the view before
 * building it, because the build already asks for the list widgets. read_settings fills a form
 * state and lists_ from the settings and shows both, and write_settings collects the controls and
 * stores them together with lists_. The tree widgets only display lists_: a list button changes
 * lists_ first and then redraws through show_lists. fr_hz links the typed rate to the check made
 * when its field is left.
 */
#include "gui/settings/loading_settings.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/color/color_math.h"
#include "gui/settings/item_editors.h"
#include "gui/settings/settings_pages_view.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace lp = loading_pages;

namespace {

// Translated in rate_edited and handed to rate_label, which makes the label text from it.
constexpr const char* kRateTemplate = "Hz (1 frame every XX seconds)";

std::vector<CategoryDialog::Category> category_list() {
  std::vector<CategoryDialog::Category> c;
  // The page number is padded to two digits in the object name, so page 7 gives RadioButton_07 and
  // page 12 gives RadioButton_12.
  for (const lp::Category& k : lp::categories())
    c.push_back({k.page, QString("RadioButton_%1").arg(k.page, 2, 10, QChar('0')), QString::fromUtf8(k.caption)});
  return c;
}

// Forces full opacity: a stored 0x00FF0000 becomes 0xFFFF0000, where its zero alpha would
// otherwise paint nothing.
QColor swatch_fill(std::uint32_t argb) { return QColor::fromRgba(argb | 0xFF000000u); }

}  // namespace

TfLoadingSettings::TfLoadingSettings(GuiHost* host, TfNewEditSVGFonts* fonts, TfNewEditPLTColors* pens, QWidget* parent)
    : CategoryDialog(host, parent, "fLoadingSettings", tr("Loading settings")), fonts_editor_(fonts), pens_editor_(pens) {
  auto* pages = named<QStackedWidget>("TabControl1", this);
  auto* view = new SettingsPagesView(lp::page_set(), pages, this);
  // Must be set before build(), which calls it for each List control; without it no list widget
  // would exist and fonts_ and pens_ would stay null.
  view->make_list = [this](const settings_pages::Control& c, QWidget* parent) { return make_list(c, parent); };
  // Names the label a slider writes to, and its text. tbAccuracy has a label of its own, and any
  // other slider with a text uses lbBrightnessValue. A slider without text returns an empty pair.
  view->slider_label = [](const std::string& slider, int v) -> std::pair<std::string, QString> {
    const std::string text = lp::slider_text(slider, v);
    if (text.empty()) return {};
    return {slider == "tbAccuracy" ? "lbAccuracyValue" : "lbBrightnessValue", QString::fromStdString(text)};
  };
  // Runs after the view has applied its own rules for the control, so list_buttons has the last
  // word on the list buttons.
  view->changed = [this](const std::string& name) {
    if (name == "cbReplaceFonts" || name == "cbApplyPens") list_buttons();
    if (name == "edVideoRate") rate_edited();
  };
  view->build(true);
  // From here on the controls exist, so the lookups by name below must stay after the build.
  build(view, pages, category_list());

  choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent, tr("Select folder")); };
  if (auto* b = view->get<QPushButton>("btnFontPath"))
    connect(b, &QPushButton::clicked, this, [this] {
      const QString dir = choose_folder ? choose_folder(this) : QString();
      if (!dir.isEmpty())
        if (auto* e = this->view()->get<QLineEdit>("edFontPath")) e->setText(dir);
    });
  auto* swatch = view->get<ColorSwatch>("pnlTranspColor");
  // Shared by the swatch and the button beside it, so both open the same picker on the same
  // swatch.
  auto pick = [this, swatch] {
    if (before_picker) before_picker();
    show_color_dialog(swatch, nullptr, host_);
  };
  connect(swatch, &QAbstractButton::clicked, this, pick);
  connect(view->get<QPushButton>("btnTranspColor"), &QPushButton::clicked, this, pick);
  // Leaving a frame rate that is no positive number puts the default back.
  auto* rate = view->get<QLineEdit>("edVideoRate");
  // setText does not emit textEdited, so rate_edited is called by hand to bring the label and
  // fr_hz in line with the default.
  connect(rate, &QLineEdit::editingFinished, this, [this, rate] {
    if (fr_hz == 0) {
      rate->setText(lp::kDefaultRate);
      rate_edited();
    }
  });
  const std::pair<const char*, void (TfLoadingSettings::*)()> buttons[] = {
      {"btnAddFont", &TfLoadingSettings::add_font}, {"btnRemoveFont", &TfLoadingSettings::remove_font},
      {"btnEditFont", &TfLoadingSettings::edit_font}, {"btnAddPen", &TfLoadingSettings::add_pen},
      {"btnRemovePen", &TfLoadingSettings::remove_pen}, {"btnEditPen", &TfLoadingSettings::edit_pen}};
  for (const auto& [name, slot] : buttons) connect(view->get<QPushButton>(name), &QPushButton::clicked, this, slot);
  // Shown with signals blocked, so neither the rules nor the changed hook run. The lists stay
  // empty until read_settings.
  view->show_state(lp::page_set().initial_state());
}

// Called by the view while it builds a page. The column headers come from the items of the
// control's table entry.
QWidget* TfLoadingSettings::make_list(const settings_pages::Control& c, QWidget* parent) {
  auto* list = named<QTreeWidget>(QString::fromUtf8(c.name), parent);
  QStringList headers;
  for (const char* h : c.items) headers << QString::fromUtf8(h);
  list->setHeaderLabels(headers);
  list->setRootIsDecorated(false);
  list->setMinimumHeight(120);
  list->header()->setStretchLastSection(true);
  // Any list not named lbSvgFonts is taken as the pen list, so a third list in the tables would
  // replace pens_ here.
  const bool is_fonts = std::string_view(c.name) == "lbSvgFonts";
  (is_fonts ? fonts_ : pens_) = list;
  // Keeps the selection in lists_ equal to the current row, since remove and edit work on that
  // selection and not on the widget. With no current item the row is -1.
  connect(list, &QTreeWidget::currentItemChanged, this, [this, list, is_fonts] {
    const int row = list->indexOfTopLevelItem(list->currentItem());
    if (is_fonts) lists_.fonts.select(row);
    else lists_.pens.select(row);
  });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, is_fonts] { is_fonts ? edit_font() : edit_pen(); });
  return list;
}

// Redraws both widgets from lists_. Rows must be in the same order as in lists_, because the row
// index is what links an item to its data.
void TfLoadingSettings::show_lists() {
  fonts_->clear();
  for (const TSVGReplaceFonts& f : lists_.fonts.rows)
    fonts_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(f.font1), QString::fromStdString(f.font2)}));
  pens_->clear();
  for (const lp::PenRow& p : lists_.pens.rows) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(p.num), QString::fromStdString(p.width), QString()});
    // The third column shows the colour as its background and has no text, so the colour is also
    // given as text to screen readers.
    item->setBackground(2, swatch_fill(p.color));
    item->setData(2, Qt::AccessibleTextRole, QString::fromStdString(lp::rgb_text(p.color)));
    pens_->addTopLevelItem(item);
  }
  // A negative selection means no row, and the widget is then left without a current item being
  // set here.
  if (lists_.fonts.sel >= 0) fonts_->setCurrentItem(fonts_->topLevelItem(lists_.fonts.sel));
  if (lists_.pens.sel >= 0) pens_->setCurrentItem(pens_->topLevelItem(lists_.pens.sel));
  list_buttons();
}

// Add needs only the switch, while remove and edit also need at least one row. Must run after
// every change of the switches or of the number of rows.
void TfLoadingSettings::list_buttons() {
  const auto apply = [this](const char* box, QTreeWidget* list, bool rows, const char* add, const char* remove,
                            const char* edit) {
    const bool on = view()->get<QAbstractButton>(box)->isChecked();
    view()->control(add)->setEnabled(on);
    view()->control(remove)->setEnabled(on && rows);
    view()->control(edit)->setEnabled(on && rows);
    list->setEnabled(on);  // the veil over the list while the switch is off
  };
  apply("cbReplaceFonts", fonts_, !lists_.fonts.rows.empty(), "btnAddFont", "btnRemoveFont", "btnEditFont");
  apply("cbApplyPens", pens_, !lists_.pens.rows.empty(), "btnAddPen", "btnRemovePen", "btnEditPen");
}

void TfLoadingSettings::add_font() {
  if (!fonts_editor_) return;
  fonts_editor_->Edit1->clear();
  fonts_editor_->Edit2->clear();
  fonts_editor_->exec();
  // ok1 decides, not the return value of exec(). The fields are read only after it, with outer
  // blanks trimmed.
  if (!fonts_editor_->ok1) return;
  lists_.fonts.add({fonts_editor_->Edit1->text().trimmed().toStdString(), fonts_editor_->Edit2->text().trimmed().toStdString()});
  show_lists();
}

void TfLoadingSettings::remove_font() {
  lists_.fonts.remove();
  show_lists();
}

void TfLoadingSettings::edit_font() {
  TSVGReplaceFonts* row = lists_.fonts.selected();
  if (!fonts_editor_ || !row) return;
  // The editor works on a copy; the row changes only on OK.
  const TSVGReplaceFonts copy = *row;
  fonts_editor_->Edit1->setText(QString::fromStdString(copy.font1));
  fonts_editor_->Edit2->setText(QString::fromStdString(copy.font2));
  fonts_editor_->exec();
  // The row is looked up again because exec() runs an event loop: if the list changed meanwhile,
  // the earlier pointer could dangle.
  if (!fonts_editor_->ok1 || !(row = lists_.fonts.selected())) return;
  *row = {fonts_editor_->Edit1->text().trimmed().toStdString(), fonts_editor_->Edit2->text().trimmed().toStdString()};
  show_lists();
}

void TfLoadingSettings::add_pen() {
  if (!pens_editor_) return;
  pens_editor_->SpinBox1->setValue(1);
  pens_editor_->Edit2->setText("0.4");
  pens_editor_->exec();  // the swatch keeps the colour it showed last
  if (!pens_editor_->ok1) return;
  lists_.pens.add({pens_editor_->SpinBox1->text().trimmed().toStdString(), pens_editor_->Edit2->text().trimmed().toStdString(),
                   rgb_to_argb(pens_editor_->Rectangle1->color())});
  show_lists();
}

void TfLoadingSettings::remove_pen() {
  lists_.pens.remove();
  show_lists();
}

void TfLoadingSettings::edit_pen() {
  lp::PenRow* row = lists_.pens.selected();
  if (!pens_editor_ || !row) return;
  const lp::PenRow copy = *row;
  // A number that does not parse becomes 0, which the spin box then clamps to its own range.
  pens_editor_->SpinBox1->setValue(QString::fromStdString(copy.num).toInt());
  pens_editor_->Edit2->setText(QString::fromStdString(copy.width));
  pens_editor_->Rectangle1->set_color(argb_to_rgb(copy.color));
  pens_editor_->exec();
  // As in edit_font, the pointer from before exec() is not used again.
  if (!pens_editor_->ok1 || !(row = lists_.pens.selected())) return;
  *row = {pens_editor_->SpinBox1->text().trimmed().toStdString(), pens_editor_->Edit2->text().trimmed().toStdString(),
          rgb_to_argb(pens_editor_->Rectangle1->color())};
  show_lists();
}

void TfLoadingSettings::rate_edited() {
  auto* rate = view()->get<QLineEdit>("edVideoRate");
  auto* label = view()->get<QLabel>("lbFrameRateHz");
  const lp::Filtered f = lp::filter_rate(rate->text().toStdString(), rate->cursorPosition());
  // The text is replaced only if the filter changed it, and the caret is set afterwards because
  // setText moves it to the end. No loop arises, as setText does not emit textEdited.
  if (QString::fromStdString(f.text) != rate->text()) {
    rate->setText(QString::fromStdString(f.text));
    rate->setCursorPosition(f.caret);
  }
  label->setText(QString::fromStdString(lp::rate_label(f.text, tr(kRateTemplate).toStdString(), fr_hz)));
}

void TfLoadingSettings::read_settings() {
  if (!settings_) return;
  // Starts from the present state of the controls, so those that read_all leaves alone keep what
  // they show.
  settings_pages::FormState state = view()->collect();
  lp::read_all(*settings_, state, lists_);
  view()->show_state(state);
  // Follows show_state because the list buttons depend on the switches it has just set. Signals
  // were blocked there, so the lists and the rate label must be refreshed by hand.
  show_lists();
  rate_edited();
}

// Returns false, with nothing written and the renderer left running, when there are no settings. A
// missing host only skips the two notifications.
bool TfLoadingSettings::write_settings() {
  if (!settings_) return false;
  // Nothing changes under the renderer: it has ended before the settings do.
  if (host_) host_->stop_page_renderer();
  lp::write_all(view()->collect(), lists_, *settings_);
  if (host_) host_->settings_changed();
  return true;
}

}  // namespace pav::gui
