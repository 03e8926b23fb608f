/*
 * Builds the saving settings pages and moves values between the controls, a working copy of the
 * thumbnail definitions and the shared settings. read_settings() fills the copy and the controls,
 * edits of thumbnail controls go back into the copy, and ComboBox3 loads another definition from
 * it. write_settings() tries everything on copies and replaces the real settings only when nothing
 * was refused. Picker buttons fill the path fields, and the plus buttons share one token popup.
 */
#include "gui/settings/additional_settings.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/settings/popup_file_name.h"
#include "gui/settings/settings_pages_view.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace svp = saving_pages;

namespace {

std::vector<CategoryDialog::Category> category_list() {
  std::vector<CategoryDialog::Category> c;
  for (const svp::Category& k : svp::categories()) c.push_back({k.page, k.button, QString::fromUtf8(k.caption)});
  return c;
}

// A change reported under one of these names makes thumb_changed() store the form in the working
// copy. ComboBox3, which chooses the definition, is not listed, so switching is not taken for an
// edit.
const char* const kThumbControls[] = {"cbCreateThumbnail", "eThFolder",     "eThWidth",    "eThHeight",
                                      "cbThSizeOptions",   "cbThDoNotResize", "ComboBox2", "eJPGQuality",
                                      "eThMask",           "eThStartValue", "CheckBox10"};

// Keeps 4 pixels of the width free: in a field 100 wide, a text of 96 is centred and one of 97 is
// left-aligned.
void centre_when_it_fits(QLineEdit* e) {
  const bool fits = e->fontMetrics().horizontalAdvance(e->text()) <= e->width() - 4;
  e->setAlignment((fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
}

}  // namespace

TfAdditional::TfAdditional(GuiHost* host, QWidget* parent)
    : CategoryDialog(host, parent, "fAdditional", tr("Saving settings")) {
  auto* pages = named<QStackedWidget>("TabControl1", this);
  auto* view = new SettingsPagesView(svp::page_set(), pages, this);
  // The note is made on the page with index 2, the one write_settings() turns to on a refusal.
  // read_settings() uses temp_note_ without a null check, so the pages must be built before the
  // first show.
  view->page_top = [this](const settings_pages::Page& page, QWidget* w, QVBoxLayout* top) {
    if (page.index != 2) return;
    temp_note_ = named<QLabel>("LabelTempRefusal", w);
    temp_note_->setWordWrap(true);
    temp_note_->setStyleSheet("color: #b00020;");
    temp_note_->hide();
    top->addWidget(temp_note_);
  };
  view->changed = [this](const std::string& name) { thumb_changed(name); };
  view->build(true);
  build(view, pages, category_list());

  choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent, tr("Select folder")); };
  choose_icc = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, tr("ICC profile"), QString(), tr("ICC files (.icc) (*.icc)"));
  };
  const std::pair<const char*, const char*> folders[] = {
      {"btnThFolder", "eThFolder"}, {"Button1", "edCurrent"}, {"Button2", "edMove"},
      {"Button3", "edMoveUnProcessed"}, {"Button4", "Edit1"}, {"Button5", "Edit2"}};
  for (const auto& [button, edit] : folders) {
    auto* e = view->get<QLineEdit>(edit);
    const bool icc = std::string_view(button) == "Button5";
    connect(view->get<QPushButton>(button), &QPushButton::clicked, this, [this, e, icc] {
      // CategoryPanel::must_stay() reads this flag; without it a panel would close itself as soon
      // as the picker took the activation.
      show_dialog = true;
      const QString chosen = icc ? (choose_icc ? choose_icc(this) : QString()) : (choose_folder ? choose_folder(this) : QString());
      show_dialog = false;
      if (chosen.isEmpty()) return;
      e->setText(chosen);
      // setText() emits textChanged but not textEdited, so the signal is sent by hand and a picked
      // path counts as a typed one.
      emit e->textEdited(chosen);
    });
  }
  // The number is an index into the table of token_target(): Button7 serves ePrefix, Button8
  // reRadical, Button9 eSuffix and Button6 eThMask.
  const std::pair<const char*, int> plus[] = {{"Button7", 1}, {"Button8", 2}, {"Button9", 3}, {"Button6", 4}};
  for (const auto& [button, target] : plus) {
    auto* b = view->get<QPushButton>(button);
    b->setAccessibleName(tr("Insert a name token"));
    connect(b, &QPushButton::clicked, this, [this, b, t = target] { open_tokens(t, b); });
  }
  // The name parts read best centred; one longer than its box starts at its beginning.
  for (const char* name : {"ePrefix", "reRadical", "eSuffix"}) {
    auto* e = view->get<QLineEdit>(name);
    connect(e, &QLineEdit::textChanged, e, [e] { centre_when_it_fits(e); });
    // The filter is a child of the field it watches and is deleted with it.
    e->installEventFilter(new NameLabelsOverFields(view, e));
  }
  connect(view->get<QComboBox>("ComboBox3"), &QComboBox::currentIndexChanged, this, [this](int k) {
    // The form is collected first, so whatever load() leaves alone in the state is shown again as
    // it stands.
    settings_pages::FormState state = this->view()->collect();
    thumbs_.load(k, state);
    this->view()->show_state(state);
    thumb_box_refresh();
  });
  view->show_state(svp::page_set().initial_state());
}

NameLabelsOverFields::NameLabelsOverFields(SettingsPagesView* view, QObject* parent)
    : QObject(parent), view_(view) {}

// "prefix", "radical" and "suffix" each start over their own field, whatever widths the layout
// gave the fields.
bool NameLabelsOverFields::eventFilter(QObject* watched, QEvent* event) {
  // A move, resize or show of one field lays out all three labels again, since each width depends
  // on where the next field starts.
  if (event->type() != QEvent::Resize && event->type() != QEvent::Move && event->type() != QEvent::Show)
    return QObject::eventFilter(watched, event);
  static const std::pair<const char*, const char*> kPairs[] = {
      {"Label24", "ePrefix"}, {"Label25", "reRadical"}, {"Label26", "eSuffix"}};
  QWidget* first = view_->get<QLineEdit>("ePrefix");
  QWidget* label0 = view_->get<QLabel>("Label24");
  if (!first || !label0 || !label0->parentWidget()) return false;
  // The distance from the first label's left edge to the first field's, both taken in the label's
  // parent. Going through global coordinates works even when the two have different parents.
  int x = label0->parentWidget()->mapFromGlobal(first->mapToGlobal(QPoint(0, 0))).x() - label0->x();
  for (std::size_t i = 0; i < std::size(kPairs); ++i) {
    auto* label = view_->get<QLabel>(kPairs[i].first);
    auto* field = view_->get<QLineEdit>(kPairs[i].second);
    if (!label || !field) return false;
    // Up to the next field's start, the last one its own width.
    int width = field->width();
    if (i + 1 < std::size(kPairs))
      if (auto* next = view_->get<QLineEdit>(kPairs[i + 1].second)) width = next->x() - field->x() - 8;
    // Equal minimum and maximum fix the width. If the first field starts 30 right of its label and
    // the next field 100 after it, the width is 100 - 8 = 92, and the first label gets 92 + 30 =
    // 122 with a left margin of 30.
    label->setMinimumWidth(std::max(0, width + (i == 0 ? x : 0)));
    label->setMaximumWidth(std::max(0, width + (i == 0 ? x : 0)));
    if (i == 0) label->setContentsMargins(std::max(0, x), 0, 0, 0);
  }
  return false;
}

QLineEdit* TfAdditional::token_target(int target) const {
  // Slot 0 is a filler so that the numbers start at 1; a target outside 1 to 4 gives null.
  static const char* const fields[] = {"", "ePrefix", "reRadical", "eSuffix", "eThMask"};
  return target >= 1 && target <= 4 ? view()->get<QLineEdit>(fields[target]) : nullptr;
}

TfPopupFileName* TfAdditional::token_popup() {
  // tokens_ is a QPointer and turns null if the popup is deleted, in which case the next call
  // makes another.
  if (!tokens_) {
    tokens_ = new TfPopupFileName(this);
    tokens_->field_of = [this](int t) { return token_target(t); };
  }
  return tokens_;
}

void TfAdditional::open_tokens(int target, QWidget* button) {
  TfPopupFileName* p = token_popup();
  // Translated before sizeHint() is read, because the captions can change the size that the
  // placing below relies on.
  if (host_) host_->translate(p);
  p->target = target;
  const QSize size = p->sizeHint();
  // The popup for eThMask opens at the button's right, centred on its height: a popup 100 high at
  // a button 24 high starts (24 - 100) / 2 = -38 from its top. The other three open 5 pixels below
  // the button.
  QPoint at = target == 4 ? button->mapToGlobal(QPoint(button->width(), (button->height() - size.height()) / 2))
                          : button->mapToGlobal(QPoint(0, button->height() + 5));
  // Kept inside the screen's work area.
  if (QScreen* screen = button->screen()) {
    const QRect work = screen->availableGeometry();
    // With a work area from 0 to 1919, a popup 300 wide wanted at 1800 moves to 1919 - 300 = 1619.
    // The outer max wins, so one larger than the area still shows its left and top edges.
    at.setX(std::max(work.left(), std::min(at.x(), work.right() - size.width())));
    at.setY(std::max(work.top(), std::min(at.y(), work.bottom() - size.height())));
  }
  p->popup(at);
}

void TfAdditional::thumb_changed(const std::string& name) {
  if (std::find(std::begin(kThumbControls), std::end(kThumbControls), name) == std::end(kThumbControls)) return;
  thumbs_.store(view()->collect());
  thumb_box_refresh();
}

// Takes the format from ComboBox2 as it stands, so it has to run after show_state() when a
// definition or the settings are loaded.
void TfAdditional::thumb_box_refresh() {
  view()->get<QLabel>("Label191")->setText(QString::number(thumbs_.count()));
  const bool quality = svp::quality_visible(svp::ext_code(view()->get<QComboBox>("ComboBox2")->currentIndex()));
  view()->control("eJPGQuality")->setVisible(quality);
  view()->control("Label41")->setVisible(quality);
}

void TfAdditional::read_settings() {
  if (!settings_) return;
  temp_note_->hide();
  settings_pages::FormState state = view()->collect();
  svp::read_all(*settings_, state, thumbs_);
  view()->show_state(state);
  thumb_box_refresh();
}

bool TfAdditional::write_settings() {
  if (!settings_) return false;
  settings_pages::FormState state = view()->collect();
  // Takes in the definition now on the page before thumbs_ is copied for the trial.
  thumbs_.store(state);
  // A trial first: a folder that cannot be used keeps the dialog open and writes nothing.
  TMainSettings trial = *settings_;
  svp::ThumbSets thumbs = thumbs_;
  // An empty text means success. Both targets are copies, so a refusal leaves the settings and the
  // working definitions as they were.
  refusal_ = QString::fromStdString(svp::write_all(state, thumbs, trial));
  temp_note_->setText(refusal_);
  temp_note_->setVisible(!refusal_.isEmpty());
  if (!refusal_.isEmpty()) {
    select_page(2);
    return false;
  }
  *settings_ = std::move(trial);
  // The folder that is used, which may be the per-user default.
  view()->get<QLineEdit>("Edit1")->setText(QString::fromStdString(settings_->temp_folder));
  if (host_) host_->settings_changed();
  return true;
}

}  // namespace pav::gui
