/*
 * Builds a single popup window whose children are the main column and seven submenu columns, made
 * once and re-marked from the settings at each popup_at. Hovering, clicking and keys lead to
 * menu_ind, from which open_submenu picks a column; submenu_place works out its position and
 * lay_out stretches the window over both columns. hide_submenus shrinks the window back to the
 * main column. column_global_, the main column's place on screen, is the fixed point for these
 * moves. A row that acts leaves through choose, which emits its name and tag.
 */
#include "gui/main/popup_main.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegion>
#include <QScreen>

#include "gui/common/gui_host.h"
#include "gui/logic/submenu_place.h"

namespace pav::gui {

namespace {

struct MainItem {
  const char* name;
  const char* text;
  int submenu;  // 0: acts on a click
  bool line_after;
};

// The submenu number becomes the row's tag and picks subs_[number - 1], so it must agree with the
// order in which the constructor fills subs_: "Saving settings" carries 4 and opens subs_[3],
// MenuSaving.
const MainItem kMainItems[] = {
    {"ItemLoadConfig", "Load configuration...", 0, false},
    {"ItemSaveConfig", "Save configuration as...", 0, false},
    {"ItemRestore", "Restore default settings...", 0, true},
    {"ItemWatch", "Watch folders", 1, false},
    {"ItemContext", "Context menu integration", 2, true},
    {"ItemLoading", "Loading settings", 3, false},
    {"ItemSaving", "Saving settings", 4, false},
    {"ItemCpu", "CPU usage", 5, true},
    {"ItemLang", "Language", 6, true},
    {"ItemHelp", "Help", 7, false},
    {"ItemExit", "Exit", 0, false},
};

using Rows = std::vector<std::tuple<QString, QString, int, bool>>;  // name, text, tag, line after

// Names come from the position and tags from the table, so they differ: the fifth row is Loading5
// with tag 18. The last two rows share tag 16, and only the names Loading19 and Loading20 tell
// them apart. A row inserted in the middle renames those after it and puts the separators after
// other rows.
Rows loading_rows() {
  const std::pair<const char*, int> items[] = {
      {"Blank files/pages...", 0},          {"Transparency color...", 1},
      {"RAW formats loading settings...", 2}, {"Vector formats loading settings...", 3},
      {"DWG/DXF/DGN/PLT loading settings...", 18}, {"Vector to raster settings...", 17},
      {"PDF/EPS/PS/AI/XPS/WPG loading settings...", 4}, {"PSD loading settings...", 5},
      {"RAW Bitmap loading settings...", 6}, {"3D formats loading settings...", 7},
      {"EXR/HDR loading settings...", 8},   {"SVG fonts settings...", 9},
      {"PLT pens settings...", 10},         {"SCN/SVS/BigTIFF/BIF loading settings...", 12},
      {"MrSID loading settings...", 13},    {"FIT/XISF loading settings...", 14},
      {"TXT/PRT/WPD loading settings...", 15}, {"Video loading settings...", 19},
      {"Multipage loading settings...", 16}, {"Multipage editing actions settings...", 16}};
  Rows r;
  int i = 0;
  for (const auto& [text, tag] : items) {
    ++i;
    // A line after "Transparency color..." and before "Multipage loading settings...".
    r.emplace_back("Loading" + QString::number(i), QObject::tr(text), tag, i == 2 || i == 18);
  }
  return r;
}

// The counter runs on past the specially named first row, so the second row is Saving2 with tag 5
// and there is no Saving1.
Rows saving_rows() {
  const std::pair<const char*, int> items[] = {
      {"Format saving settings...", -1}, {"Multipage files...", 5}, {"Raster to vector conversion...", 3},
      {"Color resolution...", 6},        {"DPI resolution...", 7},  {"Alpha channel...", 8},
      {"IPTC information...", 9},        {"EXIF metadata...", 10},  {"Thumbnails...", 4},
      {"ICC profiles...", 11},           {"File options...", 0},    {"Modify filename...", 1},
      {"Temporary folder...", 2}};
  Rows r;
  int i = 0;
  for (const auto& [text, tag] : items) {
    ++i;
    r.emplace_back(i == 1 ? QStringLiteral("SavingFormat") : "Saving" + QString::number(i), QObject::tr(text), tag,
                   i == 1);
  }
  return r;
}

}  // namespace

TfPopupMain::TfPopupMain(GuiHost* host, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), host_(host) {
  setObjectName("fPopupMain");
  setAttribute(Qt::WA_TranslucentBackground, false);
  main_ = new MenuColumn("Rectangle1", this);
  for (const MainItem& m : kMainItems) {
    MenuRow* r = main_->add_row(m.name, tr(m.text), m.submenu);
    r->set_submenu_arrow(m.submenu != 0);
    if (m.line_after) main_->add_separator();
  }
  connect(main_, &MenuColumn::row_entered, this, &TfPopupMain::main_entered);
  connect(main_, &MenuColumn::row_clicked, this, &TfPopupMain::choose);

  subs_[0] = add_submenu("MenuWatch", {{"WatchOn", tr("ON"), 1, false},
                                       {"WatchOff", tr("OFF"), 2, true},
                                       {"WatchAdd", tr("Add new folder..."), 0, false},
                                       {"WatchManage", tr("Manage folders..."), 0, true},
                                       {"WatchLoad", tr("Load watch folders settings..."), 0, false},
                                       {"WatchSave", tr("Save watch folders settings as..."), 0, false}});
  subs_[1] = add_submenu("MenuContext", {{"ContextOn", tr("ON"), 1, false},
                                         {"ContextOff", tr("OFF"), 2, true},
                                         {"ContextAdd", tr("Add new menu item..."), 0, false},
                                         {"ContextManage", tr("Manage menu items..."), 0, false},
                                         {"ContextRestore", tr("Restore default settings..."), 0, true},
                                         {"ContextLoad", tr("Load context menu settings..."), 0, false},
                                         {"ContextSave", tr("Save context menu settings as..."), 0, false}});
  subs_[2] = add_submenu("MenuLoading", loading_rows());
  subs_[3] = add_submenu("MenuSaving", saving_rows());
  subs_[4] = add_submenu("MenuCpu", {{"CpuHigh", tr("High"), 3, false},
                                     {"CpuNormal", tr("Normal"), 2, false},
                                     {"CpuLow", tr("Low"), 1, false}});
  // The language rows are made up front without text; popup_at fills as many as there are
  // languages and hides the rest.
  Rows langs;
  for (int i = 0; i < kLangSlots; ++i) langs.emplace_back("Lang" + QString::number(i), QString(), i, false);
  subs_[5] = add_submenu("MenuLang", langs);
  subs_[6] = add_submenu("MenuHelp", {{"HelpAbout", tr("About..."), 0, false},
                                      {"HelpWeb", tr("Pictavo web site..."), 0, true},
                                      {"HelpTips", tr("Show tips"), 0, false},
                                      {"HelpScreenshot", tr("Make screenshot (Ctrl+P)"), 0, false}});
  // Each start() on a running timer begins the 250 ms again, so sweeping over several items opens
  // only the one where the mouse stays.
  timer_.setSingleShot(true);
  timer_.setInterval(250);
  connect(&timer_, &QTimer::timeout, this, &TfPopupMain::open_submenu);
  if (host_) add_screenshot_shortcut(this, host_);
}

// Entering a submenu row stops the hover timer: on the way there the mouse may cross another main
// item, whose pending timeout would otherwise replace the submenu just reached.
MenuColumn* TfPopupMain::add_submenu(const QString& name, const Rows& rows) {
  auto* c = new MenuColumn(name, this);
  for (const auto& [n, text, tag, line] : rows) {
    c->add_row(n, text, tag);
    if (line) c->add_separator();
  }
  connect(c, &MenuColumn::row_entered, this, [this] { timer_.stop(); });
  connect(c, &MenuColumn::row_clicked, this, &TfPopupMain::choose);
  c->hide();
  return c;
}

MenuColumn* TfPopupMain::submenu(const QString& name) const {
  for (MenuColumn* c : subs_)
    if (c->objectName() == name) return c;
  return nullptr;
}

// A null row matches none, so it clears the marks of the whole column.
void TfPopupMain::mark_only(MenuColumn* column, MenuRow* row) {
  for (MenuRow* r : column->rows()) r->set_marked(r == row);
}

void TfPopupMain::popup_at(const QPoint& global, const TMainSettings& s, const QStringList& languages) {
  close1 = true;
  menu_ind = 0;
  mark_only(subs_[0], subs_[0]->row(s.wfolders_on ? "WatchOn" : "WatchOff"));
  mark_only(subs_[1], subs_[1]->row(s.context_on ? "ContextOn" : "ContextOff"));
  // The CPU row is found by its tag, 1 for Low up to 3 for High; a setting that matches no row
  // leaves the group unmarked.
  MenuRow* cpu = nullptr;
  for (MenuRow* r : subs_[4]->rows())
    if (r->tag() == s.cpu_priority) cpu = r;
  mark_only(subs_[4], cpu);
  MenuColumn* lang = subs_[5];
  MenuRow* current = nullptr;
  // The tag of a language row is its index in the list passed in, so a listener can look the
  // language up again. Names are compared without regard to case, and languages past the last slot
  // are not offered.
  for (int i = 0; i < kLangSlots; ++i) {
    MenuRow* r = lang->rows()[i];
    const bool used = i < languages.size();
    r->setVisible(used);
    if (!used) continue;
    r->setText(languages[i]);
    r->set_tag(i);
    if (languages[i].toLower() == QString::fromStdString(s.lang_file).toLower()) current = r;
  }
  mark_only(lang, current);
  // Hidden slots must not leave a gap, so the height is set from the used rows: 12 languages give
  // 12 row heights plus 8, and 40 give 30 row heights plus 8.
  lang->setFixedHeight(static_cast<int>(std::min<qsizetype>(languages.size(), kLangSlots)) * kMenuRowHeight + 8);
  subs_[6]->row("HelpTips")->set_marked(s.show_tips);
  main_->highlight(nullptr);
  for (MenuColumn* c : subs_) c->highlight(nullptr);
  hide_submenus();
  // Stored before the geometry is set, because open_submenu and hide_submenus later place the
  // window from this point.
  column_global_ = global;
  main_->adjustSize();
  main_->move(0, 0);
  setGeometry(QRect(global, main_->size()));
  show();
  activateWindow();
  setFocus();
}

// Undoes lay_out. The mask has to go as well, since it is cut for the wider window and would clip
// the column once the window is small again.
void TfPopupMain::hide_submenus() {
  for (MenuColumn* c : subs_) c->hide();
  clearMask();
  if (isVisible()) {
    main_->move(0, 0);
    setGeometry(QRect(column_global_, main_->size()));
  }
}

// Resting on an item without a submenu closes an open one at once; for the others only menu_ind is
// noted, and an open submenu stays until the timer fires.
void TfPopupMain::main_entered(MenuRow* row) {
  if (row->tag() == 0) {
    timer_.stop();
    hide_submenus();
    return;
  }
  menu_ind = row->tag();
  timer_.start();
}

// Reached from the timer, a click or the Right key. Stopping the timer first keeps a pending hover
// from opening the submenu a second time after a direct call, and the range check guards subs_, as
// menu_ind is public.
void TfPopupMain::open_submenu() {
  timer_.stop();
  if (menu_ind < 1 || menu_ind > 7) return;
  MenuColumn* sub = subs_[menu_ind - 1];
  MenuRow* item = nullptr;
  for (MenuRow* r : main_->rows())
    if (r->tag() == menu_ind) item = r;
  if (!item) return;
  for (MenuColumn* c : subs_)
    if (c != sub) c->hide();
  sub->adjustSize();
  // The screen is chosen by the column's top left corner, so with several monitors the submenu is
  // fitted into the work area of the one showing the menu.
  QScreen* screen = QGuiApplication::screenAt(column_global_);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  const QRect ir = item->geometry();
  SubmenuPlaceInput in;
  in.popup = {column_global_.x(), column_global_.y(), main_->width(), main_->height()};
  in.item = {ir.x(), ir.y(), ir.width(), ir.height()};
  in.sub_width = sub->width();
  in.sub_height = sub->height();
  in.work_area = {work.x(), work.y(), work.width(), work.height()};
  in.scale = host_ ? host_->window_scale() : 1.0;
  const PlacePoint p = submenu_place(in);
  lay_out(sub, {p.x, p.y});
}

// The popup grows to hold the column and the submenu; the column stays where it is on screen.
void TfPopupMain::lay_out(MenuColumn* sub, const QPoint& at) {
  // Works in coordinates relative to the column's corner. With a 200x300 column and a 150x100
  // submenu at (-150, 20), the union starts at (-150, 0) and is 350x300; the window moves 150 to
  // the left, the column goes to x 150 inside it and the submenu to (0, 20), so the column does
  // not shift on screen.
  const QRect column(QPoint(0, 0), main_->size());
  const QRect s(at, sub->size());
  const QRect all = column.united(s);
  setGeometry(QRect(column_global_ + all.topLeft(), all.size()));
  main_->move(-all.topLeft());
  sub->move(at - all.topLeft());
  sub->show();
  sub->raise();
  // Only the column and the submenu belong to the menu: no block of window behind them.
  setMask(QRegion(main_->geometry()) + QRegion(sub->geometry()));
}

// At most one column is found, because open_submenu hides the others before it shows its own.
MenuColumn* TfPopupMain::open_column() const {
  for (MenuColumn* c : subs_)
    if (c->isVisible()) return c;
  return nullptr;
}

// A non-zero tag means a submenu only for rows of the main column; submenu rows use tags for their
// own values, hence the check of the parent.
void TfPopupMain::choose(MenuRow* row) {
  if (!row || !row->isEnabled()) return;
  if (row->parentWidget() == main_ && row->tag() != 0) {
    menu_ind = row->tag();
    open_submenu();
    return;
  }
  // Name and tag are read before the menu closes, and closed() therefore reaches its listeners
  // ahead of chosen().
  const QString name = row->objectName();
  const int tag = row->tag();
  // The web site item leaves the menu open.
  if (name != "HelpWeb") MyClose();
  emit chosen(name, tag);
}

void TfPopupMain::keyPressEvent(QKeyEvent* event) {
  MenuColumn* sub = open_column();
  // Keys go to the submenu only once one of its rows is highlighted. A submenu opened by the mouse
  // leaves them with the main column until Right moves into it.
  MenuColumn* active = sub && sub->highlighted() ? sub : main_;
  switch (event->key()) {
    case Qt::Key_Escape:
      MyClose();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      MenuRow* next = active->step(event->key() == Qt::Key_Up ? -1 : 1);
      active->highlight(next);
      // Stepping through the main column counts as hovering, so the submenu of the new row follows
      // after the same delay.
      if (active == main_ && next) main_entered(next);
      return;
    }
    case Qt::Key_Right:
      if (active == main_ && main_->highlighted() && main_->highlighted()->tag() != 0) {
        menu_ind = main_->highlighted()->tag();
        open_submenu();
        // Asks for the open column again, since open_submenu may have returned without showing
        // one.
        if (MenuColumn* s = open_column()) s->highlight(s->step(1));
      }
      return;
    case Qt::Key_Left:
      if (active != main_) {
        active->highlight(nullptr);
        hide_submenus();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (MenuRow* r = active->highlighted()) choose(r);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TfPopupMain::MyClose() {
  timer_.stop();
  close1 = false;
  close();
}

// Qt closes a popup on a click outside it without going through MyClose, so the timer and close1
// are settled here too, and closed() is emitted from this one place.
void TfPopupMain::closeEvent(QCloseEvent* event) {
  timer_.stop();
  close1 = false;
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace pav::gui
