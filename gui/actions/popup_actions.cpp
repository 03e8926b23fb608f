/*
 * Shows a popup menu of editing actions and passes the chosen one to the tabs host. The
 * constructor builds the panels, taking the submenus from a static table. show_at places the main
 * panel in screen coordinates, open_submenu puts one submenu beside it, and layout_window turns
 * the two rectangles into the window's geometry and mask. Pointer events come in through one event
 * filter and keys through keyPressEvent, and both run a choice through activate. Hiding the window
 * schedules its deletion, so code that runs after the hide must not rely on members.
 */
#include "gui/actions/popup_actions.h"

#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/actions/actions_host.h"
#include "gui/common/gui_host.h"
#include "gui/common/langs.h"
#include "gui/common/named_widget.h"
#include "gui/logic/action_placement.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

const QColor kPlain(0xFF, 0xFF, 0xFF);
const QColor kHot(0xED, 0xEF, 0xF1);

// Changes only the Window role, which shows because the panels and labels have autoFillBackground
// turned on.
void fill(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
}

// One menu row: the text shown, and the name that ends up in AddAction when the row is chosen.
struct Item {
  const char* text;
  const char* action;
};

// The submenus in menu order: opener text, panel name, items.
struct Submenu {
  const char* opener;
  const char* panel;
  std::vector<Item> items;
};

// Both constructor loops walk this list in the same order, so entry 0 becomes opener 1 and submenu
// 1. Reordering entries moves opener and panel together.
const std::vector<Submenu>& submenus() {
  static const std::vector<Submenu> list = {
      {"Alteration and Orientation",
       "MenuAlter",
       {{"Resize", "resize"},
        {"Crop", "crop"},
        {"Canvas Size", "canvas_size"},
        {"Rotate", "rotate"},
        {"Mirror", "mirror"},
        {"Auto Crop", "auto_crop"},
        {"Auto Rotate", "auto_rotate"},
        {"Auto Square", "square"},
        {"Split", "split"},
        {"Jpeg Resize", "jpeg_resize"},
        {"Clone", "clone"}}},
      {"Color Adjustments",
       "MenuColor",
       {{"Auto Enhance", "auto_enhance"},
        {"Auto Contrast", "auto_contrast"},
        {"Brightness/Contrast", "bc"},
        {"White Balance", "whitebalance"},
        {"Color Balance", "rgb"},
        {"Gamma Correction", "gamma"},
        {"Hue/Saturation", "huesaturation"},
        {"Photo Filter", "photo_filter"},
        {"Color Depth", "colordepth"},
        {"Black & White", "convert_to_black_white"},
        {"Invert", "invert"},
        {"Exposure", "exposure"},
        {"Separate Channels", "separate_channels"}}},
      {"Creative Retouching",
       "MenuCreative",
       {{"Sharpen", "sharpen"},
        {"Blur", "blur"},
        {"Anti-aliasing", "antialias"},
        {"Noise", "noise"},
        {"Stylize", "stylize"},
        {"Border", "add_border"},
        {"Shadow", "add_shadow"},
        {"Selective Color Change", "color_replace"},
        {"Background Change", "replace_background"},
        {"Lens Correction", "remove_distortion"},
        {"JPEG Artifacts Remove", "jpeg_repair"},
        {"Black & White Noise Remove", "remove_noise"},
        {"Static Background", "static_background"},
        {"Upscale", "upscale"},
        {"Image Replace", "image_replace"}}},
      {"Watermarking",
       "MenuWater",
       {{"Image Watermark", "watermark"}, {"Text Watermark", "text_watermark"}, {"Primitives", "primitives"}}},
  };
  return list;
}

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet("color: #D0D3D6;");
  return line;
}

}  // namespace

// The three pointers are stored as given, and each is tested for null where it is used, so the
// menu can also be built without a host, tabs or translations.
TfPopupActions::TfPopupActions(ActionTabsHost* tabs, GuiHost* host, const TLangs* langs, QWidget* parent)
    : QWidget(parent, Qt::Popup), tabs_(tabs), host_(host), langs_(langs) {
  setObjectName("fPopupActions");
  // Deletion is arranged in hideEvent, so closing the window must not delete it as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  main_ = add_panel("MainMenu");
  add_label(main_, "Label1", "Resize", "resize");
  add_label(main_, "Label2", "Rotate", "rotate");
  add_label(main_, "Label3", "Crop", "crop");
  main_->layout()->addWidget(separator(main_));
  // Openers are named from Label5 on, so four submenus give Label5 to Label8. A seventh submenu
  // would reach Label11, the name of the load entry below.
  int n = 5;
  for (const Submenu& s : submenus()) {
    QLabel* o = add_label(main_, QString("Label%1").arg(n++), QString::fromUtf8(s.opener), nullptr);
    // The arrow sits apart from the text, so that a translated text keeps it.
    o->setContentsMargins(0, 0, 22, 0);
    auto* arrow = new QLabel(QString::fromUtf8("\u203A"), o);
    // Mouse events over the arrow go to the opener beneath it, so the whole row acts as one
    // target.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* at_right = new QHBoxLayout(o);
    at_right->setContentsMargins(0, 0, 10, 0);
    at_right->addStretch(1);
    at_right->addWidget(arrow);
    // The number counts from 1: the first opener sees an empty openers_ and gets 0 + 1. That
    // leaves 0 free for open_ to mean that no submenu is shown.
    o->setProperty("submenu", int(openers_.size()) + 1);
    openers_.push_back(o);
  }
  main_->layout()->addWidget(separator(main_));
  load_ = add_label(main_, "Label11", "Load actions from file...", nullptr);
  save_ = add_label(main_, "Label12", "Save actions to file as...", nullptr);
  main_->layout()->addWidget(separator(main_));
  keep_ = add_label(main_, "Label13", "Keep current editing actions", nullptr);
  keep_mark_ = named<QLabel>("Check13", QString::fromUtf8("\u2713"), keep_);
  keep_mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The tick stands at x 6, inside the 24 pixel indent that add_label leaves to the left of the
  // text.
  keep_mark_->move(6, 0);
  main_->move(0, 0);

  int panel = 0;
  for (const Submenu& s : submenus()) {
    QFrame* p = add_panel(s.panel);
    int i = 1;
    for (const Item& it : s.items)
      add_label(p, QString("%1Item%2").arg(s.panel).arg(i++), QString::fromUtf8(it.text), it.action);
    p->hide();
    subs_.push_back(p);
    ++panel;
  }

  timer1_.setObjectName("Timer1");
  timer1_.setSingleShot(true);
  timer1_.setInterval(250);
  // menu_ind is read when the timer fires, not when it starts, so the opener entered last is the
  // one that opens.
  connect(&timer1_, &QTimer::timeout, this, [this] { open_submenu(menu_ind); });
  if (host_) add_screenshot_shortcut(this, host_);
}

QFrame* TfPopupActions::add_panel(const QString& name) {
  auto* p = named<QFrame>(name, this);
  p->setFrameShape(QFrame::Box);
  // A QLabel is a QFrame too, so the object name in the selector is what keeps the border off the
  // items inside the panel.
  p->setStyleSheet(QString("QFrame#%1 { border: 1px solid #C8CDD2; background: #FFFFFF; }").arg(name));
  p->setAutoFillBackground(true);
  fill(p, kPlain);
  auto* column = new QVBoxLayout(p);
  column->setContentsMargins(1, 4, 1, 4);
  column->setSpacing(0);
  return p;
}

// Appends one row to the panel's column. A null action marks a row that adds no tab (openers,
// load, save, keep); other rows also join action_items_, in menu order because the main panel is
// filled before the submenus.
QLabel* TfPopupActions::add_label(QFrame* panel, const QString& name, const QString& text, const char* action) {
  // A label shows "&" as it is: "Black & White" needs no doubling.
  auto* label = named<QLabel>(name, text, panel);
  label->setTextFormat(Qt::PlainText);
  label->setFixedHeight(26);
  label->setIndent(24);
  label->setMinimumWidth(label->sizeHint().width() + 40);
  label->setAutoFillBackground(true);
  fill(label, kPlain);
  label->installEventFilter(this);
  if (action) {
    label->setProperty("action", QString::fromLatin1(action));
    action_items_.push_back(label);
  }
  panel->layout()->addWidget(label);
  return label;
}

// Tries in turn the override, the screen at the centre of the main panel, the widget's own screen,
// the primary screen and at last a fixed rectangle, so callers get a usable area even without a
// screen.
QRect TfPopupActions::work_area() const {
  if (work_override_.isValid()) return work_override_;
  QScreen* s = QGuiApplication::screenAt(main_global_.center());
  if (!s) s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
}

void TfPopupActions::show_at(const QPoint& global) {
  main_->adjustSize();
  // open_submenu needs the width and height of a panel before it is shown, so the hidden submenus
  // get their sizes here.
  for (QFrame* s : subs_) s->adjustSize();
  QRect r(global, main_->size());
  const QRect work = work_area();
  // QRect edges are inclusive: a 200 wide menu at x 1200 has right() 1399, and in an area ending
  // at 1279 it moves to x 1080. Left and top are checked last, so a menu larger than the area
  // keeps its top-left corner in view.
  if (r.right() > work.right()) r.moveRight(work.right());
  if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
  if (r.left() < work.left()) r.moveLeft(work.left());
  if (r.top() < work.top()) r.moveTop(work.top());
  main_global_ = r;
  // Drops any submenu and, through layout_window, sets geometry and mask before the window
  // appears.
  close_menus();
  show();
  raise();
  activateWindow();
  setFocus();
}

// Leaves the highlight alone, so a caller that leaves a submenu has to set a new one afterwards.
void TfPopupActions::close_menus() {
  timer1_.stop();
  for (QFrame* s : subs_) s->hide();
  open_ = 0;
  layout_window();
}

// Converts screen rectangles to window coordinates. With the main panel at (100,100) sized 200x300
// and a submenu at (303,150) sized 180x290, the window becomes 383x340 at (100,100) and the panels
// sit at (0,0) and (203,50). If a submenu opens to the left or higher up, the window's origin
// moves and the main panel's offset grows by as much, so it stays put on screen.
void TfPopupActions::layout_window() {
  if (main_global_.isNull()) return;
  QRect all = main_global_;
  if (open_) all = all.united(sub_global_);
  setGeometry(all);
  main_->setGeometry(QRect(main_global_.topLeft() - all.topLeft(), main_global_.size()));
  QRegion shape(main_->geometry());
  if (open_) {
    QFrame* p = subs_[open_ - 1];
    p->setGeometry(QRect(sub_global_.topLeft() - all.topLeft(), sub_global_.size()));
    shape += p->geometry();
  }
  setMask(shape);
}

void TfPopupActions::open_submenu(int index) {
  // A click or key can open a submenu while the delay still runs; without this stop the timer
  // would fire once more.
  timer1_.stop();
  if (index < 1 || index > int(subs_.size())) return;
  QFrame* p = subs_[index - 1];
  for (QFrame* s : subs_)
    if (s != p) s->hide();
  QLabel* o = openers_[index - 1];
  const QRect work = work_area();
  int x = main_global_.right() + 1 + 3;
  // Goes to the left side when the right has no room. With the main panel spanning 1000 to 1196
  // and the area ending at 1279, a 180 wide submenu would run from 1200 past the edge, so it
  // starts at 1000 - 3 - 180 = 817.
  if (x + p->width() > work.right() + 1) x = main_global_.left() - 3 - p->width();
  const int y = submenu_top(main_global_.top() + o->y(), p->height(), {work.x(), work.y(), work.width(), work.height()});
  sub_global_ = QRect(QPoint(x, y), p->size());
  // layout_window reads open_ and sub_global_, so both are set before the call, and the panel is
  // shown only once it has its place.
  open_ = index;
  layout_window();
  p->show();
  p->raise();
}

// The only place that changes hot_, which keeps at most one label in the hot colour; null clears
// it.
void TfPopupActions::set_hot(QLabel* label) {
  if (hot_ == label) return;
  if (hot_) fill(hot_, kPlain);
  hot_ = label;
  if (hot_) fill(hot_, kHot);
}

QFrame* TfPopupActions::panel_of(QLabel* label) const { return label ? qobject_cast<QFrame*>(label->parentWidget()) : nullptr; }

// Separators are plain frames, so the cast drops them. The tick and the arrows are children of
// labels and not in the panel's layout, so they do not appear either.
std::vector<QLabel*> TfPopupActions::items_of(QFrame* panel) const {
  std::vector<QLabel*> out;
  if (!panel) return out;
  for (int i = 0; i < panel->layout()->count(); ++i)
    if (auto* l = qobject_cast<QLabel*>(panel->layout()->itemAt(i)->widget())) out.push_back(l);
  return out;
}

bool TfPopupActions::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (!label || label == keep_mark_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::Enter) {
    // Entering a label cancels a pending opening. The pointer can thus cross other openers on its
    // way into an open submenu: if it gets there within 250 ms, the submenu stays.
    timer1_.stop();
    const QVariant sub = label->property("submenu");
    if (sub.isValid()) {
      menu_ind = sub.toInt();
      timer1_.start();
    } else if (panel_of(label) == main_) {
      close_menus();
    }
    set_hot(label);
  } else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    activate(label);
    // The release is consumed, since activate may already have hidden the popup.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfPopupActions::keyPressEvent(QKeyEvent* event) {
  // Keys act on the panel of the highlighted label, or on the main panel when nothing is
  // highlighted.
  QFrame* panel = hot_ ? panel_of(hot_) : main_;
  const std::vector<QLabel*> items = items_of(panel);
  auto at = std::find(items.begin(), items.end(), hot_);
  switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
      if (items.empty()) break;
      const int n = int(items.size());
      // Without a highlight, Down starts at -1 and lands on 0, while Up starts at 0 and lands on n
      // - 1. In the main menu with its 10 entries, Up gives 9, and Down from 9 wraps to 0.
      int i = at == items.end() ? (event->key() == Qt::Key_Down ? -1 : 0) : int(at - items.begin());
      i = (i + (event->key() == Qt::Key_Down ? 1 : n - 1)) % n;
      // An open submenu belongs to the entry being left, so moving within the main panel closes
      // it; moving inside a submenu keeps it open.
      if (panel == main_) close_menus();
      set_hot(items[size_t(i)]);
      return;
    }
    case Qt::Key_Right:
      if (hot_ && hot_->property("submenu").isValid()) activate(hot_);
      return;
    case Qt::Key_Left:
      if (panel != main_) {
        // Saved first because close_menus sets open_ to 0; the highlight then returns to the
        // opener of the submenu just closed.
        const int back = open_;
        close_menus();
        set_hot(openers_[size_t(back - 1)]);
      }
      return;
    case Qt::Key_Escape:
      // Escape goes back one level at a time: from a submenu to its opener, from the main panel
      // out of the menu.
      if (panel != main_) {
        const int back = open_;
        close_menus();
        set_hot(openers_[size_t(back - 1)]);
      } else {
        MyClose();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (hot_) activate(hot_);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Where clicks and keys meet. An opener shows its submenu without the delay and highlights the
// first item, so the arrow keys carry on inside it; other rows are told apart by their action
// property or their pointer.
void TfPopupActions::activate(QLabel* label) {
  const QVariant sub = label->property("submenu");
  if (sub.isValid()) {
    menu_ind = sub.toInt();
    open_submenu(menu_ind);
    const std::vector<QLabel*> items = items_of(subs_[size_t(menu_ind - 1)]);
    if (!items.empty()) set_hot(items.front());
    return;
  }
  const QVariant action = label->property("action");
  if (action.isValid()) return choose_action(action.toString());
  if (label == load_ || label == save_) return file_click(label == save_);
  if (label == keep_) return keep_click();
}

void TfPopupActions::choose_action(const QString& action) {
  close1 = false;
  // Hiding the popup schedules its deletion, so the pointer is copied beforehand and no member is
  // used after MyClose.
  ActionTabsHost* tabs = tabs_;
  MyClose();
  if (tabs) tabs->AddAction(action.toStdString());
}

void TfPopupActions::file_click(bool save) {
  close1 = false;
  ActionTabsHost* tabs = tabs_;
  MyClose();  // the file dialog must not open under a popup that holds the mouse
  if (!tabs) return;
  const QString path = tabs->choose_act_file(save);
  // An empty path means that no file was chosen, so nothing is loaded or saved.
  if (path.isEmpty()) return;
  if (save)
    tabs->save_actions_from_user(path.toStdString());
  else
    tabs->load_actions_from_user(path.toStdString());
}

// Flips the flag directly in the host's settings; without tabs there is nothing to flip and the
// tick stays hidden.
void TfPopupActions::keep_click() {
  if (tabs_) tabs_->settings().keep_actions = !tabs_->settings().keep_actions;
  update_keep_mark();
  close1 = true;
  MyClose();
}

void TfPopupActions::update_keep_mark() {
  const bool on = tabs_ && tabs_->settings().keep_actions;
  keep_mark_->setVisible(on);
  keep_->setProperty("checked", on);
}

void TfPopupActions::MyClose() {
  timer1_.stop();
  hide();
}

void TfPopupActions::showEvent(QShowEvent* event) {
  set_hot(nullptr);
  if (langs_ && tabs_) langs_->set_lang(this, QString::fromStdString(tabs_->settings().lang_file));
  // Read again at each show, so the tick follows a setting changed elsewhere since the popup was
  // built.
  update_keep_mark();
  close1 = true;
  freed_ = false;
  QWidget::showEvent(event);
}

void TfPopupActions::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer1_.stop();
  // freed_ makes one showing schedule one deletion, even if a further hide event arrives;
  // showEvent clears it again.
  if (freed_) return;
  freed_ = true;
  // Freed once hidden, whatever closed it (a choice, Esc or a click outside).
  if (host_)
    host_->free_later(this, 2);
  else
    deleteLater();
}

QString choose_act_file_dialog(QWidget* parent, bool save, const QString& folder) {
  QFileDialog dialog(parent);
  dialog.setNameFilter(QStringLiteral("Editing actions files (*.act)"));
  // Adds the ending to a name typed without one, so "crop" is returned as "crop.act".
  dialog.setDefaultSuffix(QStringLiteral("act"));
  dialog.setDirectory(folder);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet, while loading takes only a file that does.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace pav::gui
