/*
 * Builds the application's frameless main window and ties its parts together: title bar, resize
 * grips, step panels, file list, action tabs, preview and the secondary forms. The parts don't
 * know each other; the constructor joins them with hook lambdas that look up state in this window
 * when they are called. Start-up runs in stages: the constructor calls form_show for settings and
 * placement, then timers run timer1, which builds the forms, my_form_show, which shows the
 * content, and after_start, which does the slower work. Moving, resizing and maximising share
 * maximized_, r_form_ (the normal bounds to return to) and the press_ fields taken when a drag
 * begins. Closing goes through form_close, which stops background work and saves the settings,
 * also when a termination signal asks for it.
 */
#include "gui/main/main_window.h"

#include "gui/logic/image_library.h"
#include "gui/main/file_list_model.h"
#include "gui/main/full_screen.h"
#include "gui/main/preview_pane.h"
#include "gui/main/view_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <filesystem>
#include <system_error>

#include "gui/actions/action_registry.h"
#include "gui/automation/context_edit.h"
#include "gui/automation/context_menu.h"
#include "gui/automation/new_folder.h"
#include "gui/automation/watch_folders.h"
#include "gui/common/about_dialog.h"
#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/edit_popup.h"
#include "gui/common/file_select_dialog.h"
#include "gui/common/fonts.h"
#include "gui/common/lang_strings.h"
#include "gui/common/langs.h"
#include "gui/common/named_widget.h"
#include "gui/common/styled_controls.h"
#include "gui/common/warning_dialog.h"
#include "gui/settings/additional_settings.h"
#include "gui/settings/format_set.h"
#include "gui/settings/item_editors.h"
#include "gui/settings/loading_settings.h"
#include "gui/logic/context_files.h"
#include "gui/logic/context_list.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/job_start.h"
#include "gui/logic/output_formats.h"
#include "gui/logic/pdf_passwords.h"
#include "platform/temp_names.h"
#include "gui/main/action_tabs.h"
#include "gui/main/english_template.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/format_settings_windows.h"
#include "gui/main/main_menu_actions.h"
#include "gui/main/output_bar.h"
#include "gui/main/popup_main.h"
#include "gui/main/screenshot.h"
#include "gui/main/steps_bar.h"

namespace pav::gui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Serves both as the outer layout's margin and as the grips' size, so the grips lie on a border
// that no content covers. Change both uses together.
constexpr int kGripThickness = 6;
// Measured from the window's top edge: presses that reach the window with y below this value can
// move it or toggle the maximised state.
constexpr int kTitleAreaHeight = 150;
constexpr auto kDoubleClick = 300ms;
// The action tabs' column: what the widest form needs, and no wider, so that sliders stay short.
constexpr int kTabsMinWidth = 420;
constexpr int kTabsMaxWidth = 640;

// Runs `hidden` whenever the window it watches (its parent) hides.
class OnHide : public QObject {
 public:
  // The parent has two roles: it owns this object and is the one whose Hide event is acted on. The
  // caller must still install the filter on the parent.
  OnHide(QObject* parent, std::function<void()> hidden) : QObject(parent), hidden_(std::move(hidden)) {
    // The colour picker's opener finds an earlier watcher by this name and removes it.
    setObjectName("pav_on_hide");
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the Hide event go on to the window as usual.
    if (watched == parent() && event->type() == QEvent::Hide) hidden_();
    return false;
  }

 private:
  std::function<void()> hidden_;
};

// The grips in the order of their codes 1..8, clockwise from the top-left corner.
struct GripSpec {
  // The object name, the edges handed to the system resize, and the cursor of one grip.
  const char* name;
  Qt::Edges edges;
  Qt::CursorShape cursor;
};
// The index is the grip's code minus one: code 4 is kGrips[3], the right edge. layout_grips lists
// its rectangles in the same order, so reordering one means reordering the other.
const GripSpec kGrips[8] = {
    {"Rectangle_5", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
    {"Rectangle_9", Qt::TopEdge, Qt::SizeVerCursor},
    {"Rectangle_6", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
    {"Rectangle_11", Qt::RightEdge, Qt::SizeHorCursor},
    {"Rectangle_7", Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
    {"Rectangle_10", Qt::BottomEdge, Qt::SizeVerCursor},
    {"Rectangle_8", Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
    {"Rectangle_12", Qt::LeftEdge, Qt::SizeHorCursor},
};

using Factory = std::function<QWidget*(TfMain*)>;

// The secondary forms in the order they are built; a form whose window is not built yet has no
// factory and is skipped.
std::vector<std::pair<QString, Factory>>& form_table() {
  // Order matters: a factory that calls secondary_form gets null unless the form it asks for
  // stands in an earlier row with a factory. So TfNewFolder precedes TfWatchFolders, TfContextEdit
  // precedes TfContextMenu, and both editors precede TfLoadingSettings.
  static std::vector<std::pair<QString, Factory>> table = {
      {"TfLangStrings", [](TfMain* m) { return new TfLangStrings(m, m); }},
      {"TfFullScreen", {}},
      {"TfPopupDisableTips", {}},
      {"TfWaitAddFiles", {}},
      {"TfAbout", [](TfMain* m) { return new TfAbout(m, m); }},
      {"TfLoadingSettings", {}},
      {"TfPreview", {}},
      {"TfNewEditPLTColors", {}},
      {"TfNewFolder", [](TfMain* m) { return new TfNewFolder(m, m->MainSettings, m->automation, m); }},
      {"TfWatchFolders",
       [](TfMain* m) {
         return new TfWatchFolders(m, m->MainSettings, m->automation,
                                   qobject_cast<TfNewFolder*>(m->secondary_form("TfNewFolder")), m);
       }},
      {"TfContextEdit", [](TfMain* m) { return new TfContextEdit(m, m->MainSettings, m->automation, m); }},
      {"TfContextMenu",
       [](TfMain* m) {
         return new TfContextMenu(m, m->MainSettings, m->automation,
                                  qobject_cast<TfContextEdit*>(m->secondary_form("TfContextEdit")), m);
       }},
      {"TfWarning", [](TfMain* m) { return new TfWarning(m, m); }},
      {"TfNewEditSVGFonts", [](TfMain* m) { return new TfNewEditSVGFonts(m, m); }},
      {"TfNewEditPLTColors", [](TfMain* m) { return new TfNewEditPLTColors(m, m); }},
      {"TfAdditional", [](TfMain* m) { return new TfAdditional(m, m); }},
      {"TfLoadingSettings",
       [](TfMain* m) {
         return new TfLoadingSettings(m, qobject_cast<TfNewEditSVGFonts*>(m->secondary_form("TfNewEditSVGFonts")),
                                      qobject_cast<TfNewEditPLTColors*>(m->secondary_form("TfNewEditPLTColors")), m);
       }},
      {"TfFileSelect", [](TfMain* m) { return new TfFileSelect(m->MainSettings, m, m); }},
      {"TfFormatSet", [](TfMain* m) { return new TfFormatSet(m, m); }},
  };
  return table;
}

Bounds bounds_of(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// SIGTERM, SIGINT and SIGHUP reach the main thread through a pipe and close the window there.
int g_signal_pipe[2] = {-1, -1};
// Becomes null when the window is destroyed, so a signal that arrives afterwards finds nothing to
// close.
QPointer<TfMain> g_signal_target;

// A signal handler may call only async-signal-safe functions, and write is one; the closing itself
// waits for the event loop. The result is dropped on purpose: if the non-blocking pipe is full,
// unread bytes are already there to wake the reader.
void on_close_signal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

// Built on the first call and kept. It lists the table's rows, so it also contains names whose
// form has no factory and which secondary_form does not find.
const std::vector<QString>& TfMain::secondary_form_names() {
  static const std::vector<QString> names = [] {
    std::vector<QString> n;
    for (const auto& [name, factory] : form_table()) n.push_back(name);
    return n;
  }();
  return names;
}

// The parameter has been moved from by the time start_guard_ is made, so the clock is called on
// the member options_. That needs options_ to be declared before start_guard_, since members are
// initialised in the order of their declaration.
TfMain::TfMain(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      options_(std::move(options)),
      start_guard_(options_.clock()) {
  setObjectName("fMain");
  register_builtin_action_forms();
  TfFullScreen::register_as_screen_picker(this);
  // Every colour field's swatch opens the one picker, placed and freed by this window.
  ColorField::set_picker_opener([this](ColorSwatch* swatch, QLineEdit* edit) {
    TfColorDialog* picker = show_color_dialog(swatch, edit, this);
    if (!picker) return;
    translate(picker);
    // Keys typed into the picker never reach the file list; they come back when it hides.
    if (!file_list_) return;
    file_list_->key_actions_off();
    // A picker that is opened again still carries the watcher from last time. Without this delete
    // the watchers would pile up and each would switch the key actions on again. Deleting null, on
    // the first opening, does nothing.
    delete picker->findChild<QObject*>("pav_on_hide", Qt::FindDirectChildrenOnly);  // one watcher, for this list
    // The watcher belongs to the picker, which may outlive the list, hence the QPointer and the
    // check before the call.
    picker->installEventFilter(new OnHide(picker, [list = QPointer<TfFileList>(file_list_)] {
      if (list) list->key_actions_on();
    }));
  });
  setWindowTitle(QStringLiteral("Pictavo"));
  setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  // With tracking on, move events also come while no button is held; mouseMoveEvent has to allow
  // for that and does so in its Pending case.
  setMouseTracking(true);
  setAutoFillBackground(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kGripThickness, kGripThickness, kGripThickness, kGripThickness);
  outer->setSpacing(0);
  title_area_ = named<QWidget>("LayoutTitle", this);
  auto* row = new QHBoxLayout(title_area_);
  row->setContentsMargins(12, 4, 4, 4);
  title_ = named<QLabel>("LabelTitle", QStringLiteral("Pictavo"), title_area_);
  QFont f = title_->font();
  f.setBold(true);
  title_->setFont(f);
  row->addWidget(title_);
  row->addStretch(1);
  // Makes one title bar button and adds it at the row's right end, so the order of the calls below
  // is the order on screen. The object name matters too: the close button's style sheet selects by
  // it.
  auto button = [&](const char* name, const QString& glyph, const QString& accessible) {
    auto* b = named<QToolButton>(name, title_area_);
    b->setText(glyph);
    b->setAccessibleName(accessible);
    b->setToolTip(accessible);
    b->setAutoRaise(true);
    b->setMinimumSize(40, 30);
    row->addWidget(b);
    return b;
  };
  menu_ = button("PanelMenu", QString::fromUtf8("\u2630"), tr("Menu"));
  min_ = button("PanelMin", QString::fromUtf8("\u2013"), tr("Minimize"));
  max_ = button("PanelMax", QString::fromUtf8("\u25A1"), tr("Maximize"));
  close_ = button("PanelClose", QString::fromUtf8("\u2715"), tr("Close"));
  close_->setStyleSheet(
      "QToolButton#PanelClose { border: none; background: transparent; }"
      "QToolButton#PanelClose:hover { border: none; background-color: #ff0000; color: #ffffff; }");
  connect(min_, &QToolButton::clicked, this, &QWidget::showMinimized);
  connect(max_, &QToolButton::clicked, this, &TfMain::PanelMaxClick);
  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  connect(menu_, &QToolButton::clicked, this, &TfMain::PanelMenuClick);
  // Looks the hook up at each call, because hooks.action_commands is set further down, once the
  // tabs exist. Until then the answer is an empty list.
  automation.dialogs.action_commands = [this] {
    return hooks.action_commands ? hooks.action_commands() : std::vector<std::string>{};
  };
  outer->addWidget(title_area_);

  content_ = named<QWidget>("LayoutBack", this);
  // Stays hidden until my_form_show has built the forms and applied the language, so that
  // half-made content is not seen.
  content_->setVisible(false);
  outer->addWidget(content_, 1);
  panels_ = new MainPanels(this, content_, MainSettings, this, options_.clock);
  // The forms are built later by timer1, so this looks the text store up on each call and gives
  // null before then.
  panels_->lang_strings = [this] { return qobject_cast<TfLangStrings*>(secondary_form("TfLangStrings")); };
  panels_->loading_app = [this] { return loading_app_; };
  format_windows_ = std::make_unique<FormatSettingsWindows>(*this);
  panels_->provider = format_windows_.get();
  automation.dialogs.format_dialog = [this](QWidget*, TMainSettings& s, int page) { format_windows_->show_dialog(s, page); };
  automation.dialogs.saving_settings = [this](QWidget*, TMainSettings& s, int page) {
    format_windows_->show_saving_dialog(s, page);
  };
  automation.dialogs.loading_settings = [this](QWidget*, TMainSettings& s, int page) {
    format_windows_->show_loading_dialog(s, page);
  };
  automation.dialogs.format_panel = [this](QWidget* anchor, TMainSettings& s) {
    format_windows_->show_editor_panel(anchor, s);
  };
  automation.dialogs.pick_format = [this](QWidget* parent, TMainSettings& s, const std::string& ext) {
    return std::optional<FormatChoice>(format_windows_->pick_editor_format(parent, s, ext));
  };
  automation.dialogs.confirm = [this](QWidget* parent, const QString& text, const QString& ok) {
    // Before timer1 has built TfWarning, a fresh AutomationServices with its default confirm asks
    // the question instead.
    if (auto* d = qobject_cast<TfWarning*>(secondary_form("TfWarning"))) return d->ask(text, ok);
    AutomationServices plain;  // the plain question, as while the dialog is not built
    return plain.confirm(parent, text, ok);
  };
  automation.dialogs.ext_color = [](const std::string& ext) { return QColor::fromRgba(get_ext_color(ext)); };
  automation.dialogs.main_format_color = [this] { return QColor::fromRgba(panels_->bar()->format_button()->fill()); };
  hooks.show_step = [this](int step) { panels_->show_step(step); };
  hooks.close_popups = [this] { panels_->escape(false); };
  auto* escape = new QAction(this);
  escape->setObjectName("Action1");
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  escape->setShortcutContext(Qt::WindowShortcut);
  connect(escape, &QAction::triggered, this, [this] { panels_->escape(true); });
  addAction(escape);
  // The file list fills the file step's area.
  file_list_ = new TfFileList(MainSettings, this, panels_->files_area());
  panels_->files_area()->layout()->addWidget(file_list_);
  file_list_->hooks.file_select_dialog = [this] { return secondary_form("TfFileSelect"); };
  // Gives an empty string while the text store has not been built.
  file_list_->hooks.text = [this](const QString& label) {
    auto* strings = qobject_cast<TfLangStrings*>(secondary_form("TfLangStrings"));
    return strings ? strings->text(label) : QString();
  };
  file_list_->hooks.current_step = [this] { return panels_->current_step(); };
  hooks.file_hints = [this] { return file_list_->job_paths(); };
  hooks.shake_add_files = [this] { file_list_->shake_add_button(); };
  panels_->hooks.file_count = [this] { return file_list_->model().rowCount(); };
  panels_->hooks.current_file_index = [this] { return file_list_->current_row(); };
  panels_->hooks.set_current_file_index = [this](int row) { file_list_->set_current_row(row); };
  panels_->hooks.key_actions = [this](bool on) { on ? file_list_->key_actions_on() : file_list_->key_actions_off(); };
  panels_->hooks.focus_list = [this] { file_list_->view()->setFocus(Qt::OtherFocusReason); };
  // The hook is assigned further down, after the tabs and badges it reads exist; the check covers
  // a count change that comes before that.
  connect(file_list_, &TfFileList::countChanged, this, [this] {
    if (panels_->hooks.update_files_actions) panels_->hooks.update_files_actions();
  });
  // The action tabs fill the editing step's area.
  TabControl1 = new TActionTabs(MainSettings, gMessageHandler);
  // The editing step: the tabs, and the live preview beside them.
  auto* editing_row = new QWidget(panels_->actions_area());
  editing_row->setObjectName("EditingRow");
  auto* editing_layout = new QHBoxLayout(editing_row);
  editing_layout->setContentsMargins(0, 0, 0, 0);
  // The tabs' forms place their controls at fixed positions, which no layout sees: the tabs keep
  // a width their forms fit, the preview takes the rest of the room (all of it when maximised).
  QWidget* tabs_column = TabControl1->make_column(editing_row);
  tabs_column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  tabs_column->setMinimumWidth(kTabsMinWidth);
  tabs_column->setMaximumWidth(kTabsMaxWidth);
  editing_layout->addWidget(tabs_column, 0);
  // The image library's shared preview buffers live as long as the window.
  image_library().create_bmp();
  // One renderer, shared by the preview pane and the View window, which both hold a reference to
  // it. It must outlive both, so the destructor deletes them first.
  pages_ = std::make_unique<TFilePages>();
  preview_ = new PreviewPane(MainSettings, gMessageHandler, *pages_, editing_row);
  preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  preview_->setMinimumWidth(240);
  editing_layout->addWidget(preview_, 1);
  panels_->actions_area()->layout()->addWidget(editing_row);
  // With no current row (-1) the source is an empty path, and the model is not asked for an item.
  preview_->hooks.current_source = [this] {
    const int row = file_list_->current_row();
    return row >= 0 ? file_list_->model().item(row).path : QString();
  };
  preview_->hooks.has_files = [this] { return file_list_->model().rowCount() > 0; };
  preview_->hooks.action_commands = [this] { return TabControl1->commands(); };
  // The tabs get the reduced page as their sample image. The gallery's pictures for it are made,
  // using the tasks_ pool, just when a stylize action is present, which saves the work otherwise.
  preview_->hooks.page_shrunk = [this](const QImage& small) {
    TabControl1->bmp_original_small = small;
    TabControl1->preview_on = true;
    if (TabControl1->is_there_stylize()) TabControl1->gallery().fill_bitmaps_for_stylize(small, tasks_, true);
  };
  preview_->hooks.source_sized = [this](QSize full) { TabControl1->set_source_size(full.width(), full.height()); };
  // Messages posted through gMessageHandler, the View window's edit requests among them, end in
  // the preview pane, so preview_ must exist before one is delivered.
  gMessageHandler.set_callback([this](int id, int d1, int d2) { preview_->MessageCallBack(id, d1, d2); });
  panels_->hooks.preview_checked = [this] { return preview_->CheckBox1->isChecked(); };
  panels_->hooks.preview_changed = [this] { preview_->CheckBox1Change(); };
  // Drops the preview's hold on its file when the given row now shows another path. A row outside
  // the list gives an invalid index and changes nothing.
  panels_->hooks.check_previewed_file = [this](int row) {
    const QModelIndex i = file_list_->model().index(row, 0);
    if (i.isValid() && !preview_->previews(i.data(FileListModel::PathRole).toString())) preview_->forget_previewed_file();
  };
  hooks.update_preview = [this] { preview_->update_step2_preview(); };
  hooks.show_tips_button = [this](bool) { panels_->update_tips(); };  // follows show_tips
  // The View window: a listed file's pages, or the preview's full-size edit.
  view_ = new TfPreview(MainSettings, *pages_, this, this);
  view_->setWindowModality(Qt::ApplicationModal);
  view_->hooks.edited = [this] { return preview_->bmp_edited(); };
  // The improved JPEG stands in for the original just while the setting is on and such an image
  // has been made; otherwise the plain original is shown.
  view_->hooks.original = [this] {
    return MainSettings.jpg_improve && !preview_->bmp_original_jpg().isNull() ? preview_->bmp_original_jpg()
                                                                               : preview_->bmp_original();
  };
  // True while a small or full-size edit is running or still counted by the scheduler, so waiting
  // edits count as well as running ones.
  view_->hooks.large_editing = [this] {
    const EditScheduler& s = preview_->scheduler();
    return s.small_busy() || s.full_busy() || s.small_edit_count() > 0 || s.full_edit_count() > 0;
  };
  view_->hooks.edited_file = [this] { return preview_->filename_edited_for_preview(); };
  view_->hooks.post_edit = [this](int d1, int d2) { gMessageHandler.PostMessage(1, d1, d2); };
  // A row outside the list gives an invalid index and so an empty path. With row 0 current, a step
  // of -1 asks for row -1 and gets "", which callers take as the end of the list.
  auto row_path = [this](int row) {
    const QModelIndex i = file_list_->model().index(row, 0);
    return i.isValid() ? i.data(FileListModel::PathRole).toString() : QString();
  };
  view_->hooks.other_file = [this, row_path](int step) { return row_path(file_list_->current_row() + step); };
  // The path is read before the step, because step_current changes the current row and the same
  // sum would then point one file further.
  view_->hooks.move_file = [this, row_path](int step) {
    const QString p = row_path(file_list_->current_row() + step);
    if (!p.isEmpty()) file_list_->step_current(step);
    return p;
  };
  // The caller lowers the stop flag once the window has closed and its runs have seen it.
  connect(view_, &QDialog::finished, this, [] { QTimer::singleShot(300, [] { preview_stop_flag = false; }); });
  connect(file_list_, &TfFileList::viewRequested, this, [this, row_path](int row) {
    const QString p = row_path(row);
    if (!p.isEmpty()) view_->open_file(p);
  });
  // Opens the edited image only while the preview is switched on and has an original to show.
  connect(preview_->ImageViewer1, &ImageViewer::double_clicked, this, [this] {
    if (preview_->CheckBox1->isChecked() && !preview_->bmp_original().isNull()) view_->open_edited();
  });
  // Another current file: the preview fits its page to the viewer; Previous and Next follow.
  auto navigation = [this] {
    const int row = file_list_->current_row(), count = file_list_->model().count();
    preview_->set_navigation(row > 0, row >= 0 && row < count - 1);
  };
  // The buttons follow every change of the current file, but the page is rendered anew just while
  // the editing step is open with its preview on.
  connect(&file_list_->model(), &FileListModel::currentChanged, this, [this, navigation] {
    navigation();
    if (panels_->current_step() != 2 || !preview_->CheckBox1->isChecked()) return;
    preview_->show_other_file();
  });
  connect(&file_list_->model(), &FileListModel::countChanged, this, navigation);
  // The pane enables them while its preview is on.
  panels_->hooks.image_navigation = [navigation](bool, bool) { navigation(); };
  connect(preview_, &PreviewPane::step_requested, this, [this](int step) { file_list_->step_current(step); });
  panels_->hooks.action_tabs = [this] { return TabControl1->count(); };
  // The step badges count the files and the action tabs; the tips follow both.
  panels_->hooks.update_files_actions = [this] {
    const int files = file_list_->model().rowCount();
    const int tabs = TabControl1->count();
    panels_->step_panel()->tab(1)->set_badge(files > 0 ? QString::number(files) : QString());
    panels_->step_panel()->tab(2)->set_badge(tabs > 0 ? QString::number(tabs) : QString());
    panels_->ext_list = file_list_->ext_list();
    panels_->files_or_actions_changed();
  };
  // Takes the hook set just above, so this line must stay below it.
  TabControl1->update_files_actions = panels_->hooks.update_files_actions;
  // The destructor clears preview_ after deleting it, so a call that comes later than that is
  // ignored.
  TabControl1->forget_actions = [this] {
    if (preview_) preview_->forget_actions();
  };
  TabControl1->host = this;
  hooks.action_commands = [this] { return TabControl1->commands(); };
  // Closes the first tab until none is left, using the action's number kept in the tab's data. The
  // loop relies on close_action lowering the count each time.
  hooks.remove_all_tabs = [this] {
    while (TabControl1->count() > 0) TabControl1->close_action(TabControl1->tabBar()->tabData(0).toInt());
  };
  // An empty string means success; an error text goes to the log and the start goes on.
  hooks.load_actions = [this](const std::string& path) {
    const std::string e = TabControl1->load_actions(path);
    if (!e.empty()) qWarning("%s", e.c_str());
  };
  hooks.save_actions = [this](const std::string& path) {
    const std::string e = TabControl1->save_actions(path);
    if (!e.empty()) qWarning("%s", e.c_str());
  };

  for (const GripSpec& g : kGrips) {
    auto* grip = named<QWidget>(g.name, this);
    grip->setCursor(g.cursor);
    // The grips have no code of their own; eventFilter handles their mouse events and tells them
    // apart by their position in grips_.
    grip->installEventFilter(this);
    grips_.push_back(grip);
  }

  // Ctrl+S and the convert button lead to the same slot, so both pass the same checks and the same
  // start guard.
  convert_ = new QAction(this);
  convert_->setObjectName("Convert1");
  convert_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  convert_->setShortcutContext(Qt::WindowShortcut);
  connect(convert_, &QAction::triggered, this, &TfMain::ButtonConvertClick);
  addAction(convert_);
  connect(panels_->bar()->convert_button(), &QPushButton::clicked, this, &TfMain::ButtonConvertClick);

  add_screenshot_shortcut(this, this);
  install_signal_close();
  form_show();
  // The timer fires once the event loop runs, so the constructor returns before the forms are
  // built.
  QTimer::singleShot(10, this, &TfMain::timer1);
}

// The order matters. view_ goes first because its hooks read preview_, then preview_, and both
// while pages_ still exists. The temporary folder is deleted after the preview that writes to it,
// and the image buffers are freed last.
TfMain::~TfMain() {
  // The preview's workers use the page renderer: they end first.
  delete view_;
  delete preview_;
  preview_ = nullptr;
  // What full-size edits left (a killed run's outputs too) goes with the folder.
  if (!full_edit_temp_.empty()) platform::delete_tree(full_edit_temp_);
  image_library().free_bmp();
}

// The full-size edits' own folder: private, one per window, so that nothing a killed edit leaves
// behind stays in the shared temporary folder.
void TfMain::make_full_edit_temp() {
  // Needs preview_ to exist, since the pane is told the folder here.
  const std::string name = platform::make_temp_name();
  // mkdir fails when the path already exists, so a folder that is already there is not taken over.
  // On failure full_edit_temp_ stays empty, and the destructor then has nothing to delete.
  if (name.empty() || name.front() != '/' || ::mkdir(name.c_str(), 0700) != 0) return;  // the shared folder serves
  full_edit_temp_ = name;
  preview_->full_edit_temp = name;
}

// Finds just the forms timer1 has built so far. A null answer is normal early in the start and for
// rows without a factory, so callers check for it.
QWidget* TfMain::secondary_form(const QString& name) const {
  for (const auto& [n, form] : forms_)
    if (n == name) return form;
  return nullptr;
}

Bounds TfMain::work_area() const {
  // A window without a screen falls back to the primary one, and with no screen at all to a fixed
  // 1280 by 800 area. The virtual geometry spans all the monitors of the desktop, not just the one
  // under the window.
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? bounds_of(s->availableVirtualGeometry()) : Bounds{0, 0, 1280, 800};
}

// Settings read (or first defaults written) and the window placed, content still hidden.
void TfMain::form_show() {
  loading_app_ = true;
  try {
    init_global_paths();
  } catch (const std::exception&) {
    // A refused temporary folder leaves the paths empty; the window still comes up.
  }
  const std::string cfg = gui_paths().user_settings_file;
  try {
    // Defaults come before the file is read, so a first start, or a read that throws halfway,
    // still works with a full set of values.
    MainSettings.SetDefault();
    MainSettings.default_script = gui_paths().user_actions_file;
    // With an error code, exists reports a problem by returning false instead of throwing.
    std::error_code ec;
    if (!cfg.empty() && fs::exists(cfg, ec)) {
      MainSettings.read_ini_settings(cfg, 1);
    } else if (!cfg.empty()) {
      const Bounds b = first_start_bounds(work_area());
      MainSettings.window_left = b.left;
      MainSettings.window_top = b.top;
      MainSettings.window_width = b.width;
      MainSettings.window_height = b.height;
      fs::create_directories(fs::path(cfg).parent_path(), ec);
      MainSettings.write_default_log(cfg);
    }
  } catch (const std::exception&) {
    // What was read stays; the clamps below bring the bounds back into range.
  }
  // Comes after the read, so a folder stored by the user wins over the program's own.
  if (MainSettings.temp_folder.empty()) MainSettings.temp_folder = gui_paths().gui_temp_folder;
  make_full_edit_temp();
  format_windows_->load_passwords();
  place_from_settings();
}

void TfMain::place_from_settings() {
  const Bounds b = clamp_stored_bounds(
      {MainSettings.window_left, MainSettings.window_top, MainSettings.window_width, MainSettings.window_height},
      work_area());
  // A maximised window is brought back to normal first, so that the geometry set below acts on a
  // normal window.
  if (maximized_) PanelMaxClick();
  r_form_ = b;
  setGeometry(b.left, b.top, b.width, b.height);
  // PanelMaxClick saves the current geometry as r_form_, so the stored bounds must be set before
  // it; restoring later then returns to them.
  if (MainSettings.window_max) PanelMaxClick();
}

void TfMain::timer1() {
  for (const auto& [name, factory] : form_table()) {
    // Rows without a factory leave no entry in forms_, so an early empty row does not hide a later
    // one of the same name that has a factory.
    if (!factory) continue;
    QWidget* form = factory(this);
    // A form that named itself keeps its name. Lookup is not affected, because forms_ is keyed by
    // the table's name.
    form->setObjectName(form->objectName().isEmpty() ? name : form->objectName());
    form->hide();  // each form wires its own Ctrl+P and edit-box handlers to the host
    // Added as soon as it is built, not after the loop, so that the next factories can find it
    // through secondary_form.
    forms_.emplace_back(name, form);
  }
  my_form_show();
}

void TfMain::my_form_show() {
  // False leaves the window's bounds alone: form_show has placed the window, and the user may have
  // moved it since.
  read_from_settings(false);
  file_list_->set_details(MainSettings.detail_mode);
  langs_ = std::make_unique<TLangs>();
  // A folder given in the options wins over the program's own; the helper supplies the trailing
  // slash.
  langs_->set_folder(QString::fromStdString(options_.languages_folder.empty() ? gui_paths().languages_folder
                                                                             : with_trailing_slash(options_.languages_folder)));
  langs_->load_files(langs_->folder());
  // The tabs get a bare pointer, while langs_ stays owned by this window.
  TabControl1->langs = langs_.get();
  loading_app_ = false;
  apply_lang_main();
  panels_->update_tips();
  std::error_code ec;
  // The last session's actions come back just when the setting asks for them and the file exists.
  // form_close writes or removes that same file.
  if (MainSettings.keep_actions && hooks.load_actions && fs::exists(gui_paths().user_actions_file, ec))
    hooks.load_actions(gui_paths().user_actions_file);
  content_->setVisible(true);
  emit ready();
  // What is left does not hold up the first use of the window, so it waits half a second after
  // ready().
  QTimer::singleShot(500, this, &TfMain::after_start);
}

void TfMain::after_start() {
  std::string error;
  // A failure without a message stays silent; one with a message goes to stderr and the start goes
  // on.
  if (!startup_context(MainSettings.context_on, error) && !error.empty())
    std::fprintf(stderr, "Pictavo8: the file manager menus could not be written: %s\n", error.c_str());
  startup_watch(MainSettings.wfolders_on, program_folder());
  apply_lang_other();
  // Runs on the pool, so a full temporary folder does not freeze the window. form_close waits for
  // it for a limited time.
  tasks_.start([] { clean_gui_temp(); });
  list_fonts();
  emit settled();
}

void TfMain::apply_lang_other() {
  // Without loaded languages there is nothing to apply. my_form_show loads them before after_start
  // calls this.
  if (!langs_) return;
  const QString lang = QString::fromStdString(MainSettings.lang_file);
  for (const auto& [name, form] : forms_)
    if (form) langs_->set_lang(form, lang);
  // The wizard puts its "Select folder" texts back on its buttons: the translated ones from now.
  if (auto* wizard = qobject_cast<TfNewFolder*>(secondary_form("TfNewFolder"))) wizard->keep_button_texts();
}

// The installed families for the text-watermark dialog, once: sorted, without "@" names.
void TfMain::list_fonts() {
  QStringList families;
  list_font_families(families);
  families.sort(Qt::CaseInsensitive);
  families.erase(std::remove_if(families.begin(), families.end(), [](const QString& f) { return f.startsWith('@'); }),
                 families.end());
  font_families() = families;
}

TfPopupMain* TfMain::ensure_popup_main() {
  // The menu is made on its first use and then kept. It is not in forms_, so apply_language has to
  // translate it separately.
  if (!popup_main_) {
    popup_main_ = new TfPopupMain(this, this);
    new MainMenuActions(*this, *popup_main_);
    translate(popup_main_);  // made after the language was applied to the other forms
  }
  return popup_main_;
}

// The target is the given file or, when that is empty, English.lng in the first folder that
// applies: that of the loaded languages, then the one in the options, then the program's own.
bool TfMain::write_english_template(const QString& file, QString* error) {
  QString target = file;
  if (target.isEmpty()) {
    const QString folder = langs_ ? langs_->folder()
                                  : QString::fromStdString(options_.languages_folder.empty()
                                                               ? gui_paths().languages_folder
                                                               : options_.languages_folder);
    target = QDir(folder).filePath("English.lng");
  }
  // The namespace must be spelled out: inside the class the plain name finds this member, which
  // hides the free function.
  const bool ok = pav::gui::write_english_template(*this, target, error);
  // The new file joins the Language submenu.
  if (ok && langs_) langs_->load_files(langs_->folder());
  return ok;
}

void TfMain::PanelMenuClick() {
  ensure_popup_main();
  // The column's right edge under the button's, whatever width a submenu gave the popup last time.
  const QPoint at =
      menu_->mapToGlobal(QPoint(menu_->width(), menu_->height())) - QPoint(popup_main_->main_column()->sizeHint().width(), 0);
  // If the button's right edge is at x 900 and the column is 260 wide, the menu starts at 640.
  // Should the window itself begin at 700, the menu starts at 700, so it does not stick out to the
  // window's left.
  popup_main_->popup_at(QPoint(std::max(at.x(), geometry().x()), at.y()), MainSettings, language_names());
}

QStringList TfMain::language_names() const {
  QStringList n;
  if (langs_)
    for (const TLangFile& f : langs_->langs) n << f.name;
  return n;
}

void TfMain::apply_language() {
  if (!langs_) return;
  apply_lang_main();
  apply_lang_other();
  if (popup_main_) langs_->set_lang(popup_main_, QString::fromStdString(MainSettings.lang_file));
}

// This window and the text store, then the step names and widths taken from the store.
void TfMain::apply_lang_main() {
  if (!langs_) return;
  const QString lang = QString::fromStdString(MainSettings.lang_file);
  langs_->set_lang(this, lang);
  // The text store is translated before the panels apply the language, because they take their
  // step names from it.
  if (QWidget* strings = secondary_form("TfLangStrings")) langs_->set_lang(strings, lang);
  panels_->apply_lang();
}

void TfMain::read_from_settings(bool window) {
  panels_->read_from_settings();
  if (preview_) {
    // Without the blocker, setting the box would fire its change signal, and filling in a stored
    // value would count as a click by the user.
    const QSignalBlocker quiet(preview_->CheckBox1);
    preview_->CheckBox1->setChecked(MainSettings.preview_on_step2);
  }
  if (!window) return;
  // A stored maximised state keeps the window maximised; a stored normal one restores it.
  const Bounds b = clamp_stored_bounds(
      {MainSettings.window_left, MainSettings.window_top, MainSettings.window_width, MainSettings.window_height},
      work_area());
  r_form_ = b;
  if (MainSettings.window_max) {
    if (!maximized_) PanelMaxClick();
    // Set again because PanelMaxClick, when it has just run, replaced r_form_ with the geometry
    // from before the stored bounds were read.
    r_form_ = b;
  } else {
    if (maximized_) PanelMaxClick();
    // Covers a window that was not maximised; one that was has just gone back to the same bounds
    // through r_form_.
    setGeometry(b.left, b.top, b.width, b.height);
  }
}

void TfMain::write_to_settings() {
  MainSettings.window_max = maximized_;
  // A maximised window stores its normal bounds beside the flag. One of 1000 by 700 that now fills
  // a 1920 by 1080 screen is saved as 1000 by 700, so restoring still works in the next session.
  const Bounds b = maximized_ ? r_form_ : bounds_of(geometry());
  MainSettings.window_left = b.left;
  MainSettings.window_top = b.top;
  MainSettings.window_width = b.width;
  MainSettings.window_height = b.height;
  panels_->write_to_settings();
}

// Toggles between maximised and normal, for the button, the double click, the drag and the stored
// state alike. maximized_ changes before the window state does, so when changeEvent runs it finds
// both equal and leaves r_form_ as it is.
void TfMain::PanelMaxClick() {
  if (!maximized_) {
    r_form_ = bounds_of(geometry());
    maximized_ = true;
    // A maximised window can't be resized by its edges, so the grips go.
    for (QWidget* g : grips_) g->hide();
    // showMaximized would also show a hidden window. During the start, setting the state flag
    // alone keeps it hidden until its owner shows it.
    if (isVisible())
      showMaximized();
    else
      setWindowState(windowState() | Qt::WindowMaximized);
    max_->setAccessibleName(tr("Restore"));
    max_->setToolTip(tr("Restore"));
  } else {
    maximized_ = false;
    if (isVisible())
      showNormal();
    else
      setWindowState(windowState() & ~Qt::WindowMaximized);
    // Comes after the return to normal and sets the exact bounds, which the drag may have changed
    // in r_form_ just before calling here.
    setGeometry(r_form_.left, r_form_.top, r_form_.width, r_form_.height);
    for (QWidget* g : grips_) g->show();
    max_->setAccessibleName(tr("Maximize"));
    max_->setToolTip(tr("Maximize"));
  }
}

void TfMain::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const bool now_max = windowState() & Qt::WindowMaximized;
    // Equal values mean that PanelMaxClick made the change and has done the rest already.
    if (now_max != maximized_) {
      // The window manager changed the state (a double click on its own, a keyboard shortcut).
      if (now_max) r_form_ = bounds_of(normalGeometry());
      maximized_ = now_max;
      for (QWidget* g : grips_) g->setVisible(!now_max);
    }
  }
  QWidget::changeEvent(event);
}

void TfMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layout_grips();
}

// Corners are squares and edges fill the space between them. In a window of 1000 by 700 with
// thickness 6, the top edge is at x 6 and 988 wide, and the right edge is at x 994, y 6 and 688
// high. All eight grips must exist before this runs.
void TfMain::layout_grips() {
  const int t = kGripThickness, w = width(), h = height();
  const QRect r[8] = {{0, 0, t, t},         {t, 0, w - 2 * t, t},     {w - t, 0, t, t},     {w - t, t, t, h - 2 * t},
                      {w - t, h - t, t, t}, {t, h - t, w - 2 * t, t}, {0, h - t, t, t},     {0, t, t, h - 2 * t}};
  for (int i = 0; i < 8; ++i) {
    grips_[i]->setGeometry(r[i]);
    // Keeps the grips above the window's other children, so they get the mouse at the border.
    grips_[i]->raise();
  }
}

// The move starts once the mouse drags, not on the press: a window manager handed a move for a
// click that is already over keeps the window on the pointer until the next click.
void TfMain::start_move(const QPoint& global, const QPoint& local) {
  // Pending means pressed but not yet dragged; mouseMoveEvent decides whether it becomes a move.
  // The local position is kept to place the window under the pointer when it leaves the maximised
  // state.
  drag_ = Drag::Pending;
  press_global_ = global;
  press_local_ = local;
  press_bounds_ = bounds_of(geometry());
}

void TfMain::start_resize(int grip, const QPoint& global) {
  if (maximized_) return;
  // When the window manager accepts the resize it handles the rest, and no drag state is set here.
  // Otherwise the window resizes itself in mouseMoveEvent, from the bounds saved below.
  if (!system_resize_refused && windowHandle() && windowHandle()->startSystemResize(kGrips[grip - 1].edges)) return;
  drag_ = Drag::Resize;
  grip_ = grip;
  press_global_ = global;
  press_bounds_ = bounds_of(geometry());
}

void TfMain::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint local = event->position().toPoint();
  const auto now = options_.clock();
  // Qt's default double-click handler calls mousePressEvent, so the second press arrives here too
  // and the clock tells the two apart. Presses at 1000 and 1200 ms toggle the window. Clearing the
  // time then makes a third press at 1350 ms count as a first one.
  if (now - double_click_ < kDoubleClick) {
    double_click_ = {};
    if (local.y() < kTitleAreaHeight) PanelMaxClick();
    return;
  }
  double_click_ = now;
  // A press on the window itself closes open popups, even below the title area where no move
  // begins.
  if (hooks.close_popups) hooks.close_popups();
  if (local.y() < kTitleAreaHeight) start_move(event->globalPosition().toPoint(), local);
}

void TfMain::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  const QPoint d = global - press_global_;
  if (drag_ == Drag::Pending) {
    // The release was missed, perhaps because another window took it. A move without the left
    // button ends the wait instead of starting a drag.
    if (!(event->buttons() & Qt::LeftButton)) {
      drag_ = Drag::None;
      return;
    }
    // Small shakes of the hand during a click stay below the platform's drag distance and do not
    // move the window.
    if (d.manhattanLength() < QApplication::startDragDistance()) return;
    // From here the window manager moves the window, and the release may not reach it, so the
    // state is cleared at once. If the call is refused, the code below moves the window itself.
    if (!system_move_refused && windowHandle() && windowHandle()->startSystemMove()) {
      drag_ = Drag::None;
      return;
    }
    drag_ = Drag::Move;
  }
  if (drag_ == Drag::Move) {
    if (maximized_) {
      // A shift of at most one pixel on both axes leaves the window maximised.
      if (std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1) return;
      // Out of the maximised state under the mouse, at the same fraction of the width.
      const int left = unmaximised_left(press_bounds_.left, press_local_.x(), press_bounds_.width, r_form_.width);
      // PanelMaxClick restores to r_form_, so the new position has to be in it before the call.
      r_form_.left = left;
      r_form_.top = press_bounds_.top;
      PanelMaxClick();
      // The drag gets a new starting point: later moves count from the restored bounds and the
      // present pointer position, not from the maximised window.
      press_bounds_ = r_form_;
      press_global_ = global;
      return;
    }
    // Counted from the press, not from the last event, so errors do not add up. A window at x 100,
    // pressed at 400 and dragged to 450, goes to 150.
    move(press_bounds_.left + d.x(), press_bounds_.top + d.y());
  } else if (drag_ == Drag::Resize) {
    const Bounds b = grip_resize(grip_, press_bounds_, d.x(), d.y());
    setGeometry(b.left, b.top, b.width, b.height);
  }
}

void TfMain::mouseReleaseEvent(QMouseEvent* event) {
  drag_ = Drag::None;
  grip_ = 0;
  QWidget::mouseReleaseEvent(event);
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
  for (int i = 0; i < 8; ++i) {
    if (watched != grips_[i]) continue;
    // A grip also gets polish, paint and other events: only mouse events are taken as such.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
      return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
      // The code is one more than the index, as start_resize expects.
      if (me->button() == Qt::LeftButton) start_resize(i + 1, me->globalPosition().toPoint());
    } else if (type == QEvent::MouseMove) {
      // The event's local position is relative to the grip, not the window. That does no harm,
      // since the move and release handlers use just the global position and the buttons.
      mouseMoveEvent(me);
    } else {
      mouseReleaseEvent(me);
    }
    // Handled here, so the grip does not get the event as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

std::string TfMain::program_folder() const {
  return options_.program_folder.empty() ? QCoreApplication::applicationDirPath().toStdString() : options_.program_folder;
}

// Starts a conversion of the listed files. With an empty list it leads the user to the file step
// and shakes the add button instead.
void TfMain::ButtonConvertClick() {
  const std::vector<std::string> hints = hooks.file_hints ? hooks.file_hints() : std::vector<std::string>{};
  if (hints.empty()) {
    if (hooks.show_step) hooks.show_step(1);
    if (hooks.shake_add_files) hooks.shake_add_files();
    return;
  }
  // Asked after the check for files, so a click on an empty list does not count as a start.
  if (!start_guard_.accept(options_.clock())) return;
  // The job is started from MainSettings, so what the panels and the window show now has to be
  // stored there first.
  write_to_settings();
  JobRequest job;
  job.sources = hints;
  if (hooks.action_commands) job.actions = hooks.action_commands();
  job.window = job_window_bounds(bounds_of(geometry()), maximized_, work_area());
  const StartResult r = start_conversion(MainSettings, job, program_folder());
  if (r.started) return;
  const QString text = QString::fromStdString(r.message);
  // A hook, when set, takes the message in place of the box.
  if (hooks.show_message) return hooks.show_message(text);
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the box must free itself when closed, which the attribute above
  // sees to.
  box->open();
}

void TfMain::free_later(QWidget* popup, int code) { panels_->closer().close_later(popup, code); }

void TfMain::attach_control_handlers(QAbstractButton* control) { StyledControls::attach_control(control); }

void TfMain::stop_page_renderer() {
  // The stop comes first, so that the wait is for work already told to end.
  pages_->Stop();
  pages_->wait_idle(10000);
}

void TfMain::settings_changed() {
  preview_->update_step2_preview();
  panels_->update_tips();
}

void TfMain::translate(QWidget* window) {
  // Before the languages are loaded this does nothing; forms already built get their texts later
  // from apply_lang_other.
  if (langs_) langs_->set_lang(window, QString::fromStdString(MainSettings.lang_file));
}

void TfMain::edit_box_released(QWidget* box, const QPoint& global) {
  if (!langs_) return;
  show_edit_popup(edit_popup_, this, this, MainSettings, *langs_, box, global);
}

// Looks for one open window to draw with the main one and takes the first match: the format
// picker, the add-action menu, the main menu, then the forms in the order of kOver. When nothing
// is open, over stays null.
QImage TfMain::screenshot_image() const {
  // The whole windows a screenshot takes in with the main window, the first open one counting.
  static const char* const kOver[] = {"TfAbout",           "TfAdditional", "TfFileSelect",   "TfFormatSet",
                                      "TfNewEditSVGFonts", "TfContextEdit", "TfContextMenu", "TfLoadingSettings",
                                      "TfNewFolder",       "TfPreview",     "TfWarning",     "TfWatchFolders"};
  // The open format picker comes first: its panel and pointer are the whole of its window.
  QWidget* over = panels_->panel(kFormatPicker);
  // The panel can exist while hidden; then the search goes on.
  if (over && !over->isVisible()) over = nullptr;
  // Then the add-action menu and the main menu, while one of their submenus is open: each is one
  // window holding its menu and the open submenu.
  if (!over)
    if (TfPopupActions* a = TabControl1->popup(); a && a->isVisible())
      for (int i = 1; i <= 4 && !over; ++i)
        if (a->submenu(i)->isVisible()) over = a;
  // Reads popup_main_ directly instead of calling ensure_popup_main, so taking a screenshot does
  // not create the menu.
  if (!over && popup_main_ && popup_main_->isVisible())
    for (int i = 1; i <= 7 && !over; ++i)
      if (popup_main_->submenu(i)->isVisible()) over = popup_main_;
  for (const char* name : kOver) {
    if (over) break;
    QWidget* f = secondary_form(name);
    if (f && f->isVisible()) {
      over = f;
      break;
    }
  }
  return compose_screenshot(const_cast<TfMain*>(this), over);
}

void TfMain::screenshot(QWidget*) {
  const QImage image = screenshot_image();
  // A null image leaves the clipboard's present content alone.
  if (!image.isNull() && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setImage(image);
}

void TfMain::check_version() {
  update_check_.start(read_update_source(gui_paths().user_settings_file),
                      qobject_cast<TfAbout*>(secondary_form("TfAbout")));
}

void TfMain::closeEvent(QCloseEvent* event) {
  form_close();
  QWidget::closeEvent(event);
}

// Ends only what the window itself runs: the stop flags end the outside programs its runners
// wait for. A started conversion runs in a session of its own and goes on.
void TfMain::form_close() {
  // The window can be closed more than once, for instance by the user and then by a signal. The
  // second time must not stop and save everything again.
  if (closed_) return;
  closed_ = true;
  // The flags go up before the wait below, so running work can see them and end.
  pages_stop_flag = true;
  preview_stop_flag = true;
  full_edit_stop_flag = true;
  small_edit_stop_flag = true;
  update_check_.stop();
  // Waits two seconds at most, so a task that hangs can't keep the window from closing.
  tasks_.waitForDone(2000);
  if (hooks.close_popups) hooks.close_popups();
  const std::string act = gui_paths().user_actions_file;
  std::error_code ec;
  // With the setting off, the file of an earlier session is removed, so old actions do not come
  // back when the setting is switched on later.
  if (MainSettings.keep_actions) {
    if (hooks.save_actions && !act.empty()) hooks.save_actions(act);
  } else if (!act.empty()) {
    fs::remove(act, ec);
  }
  write_to_settings();
  // Cleared after the window's state is collected and before the save, so the settings handed to
  // the writer have it off.
  MainSettings.jpg_improve = false;
  const std::string cfg = gui_paths().user_settings_file;
  if (cfg.empty()) return;
  try {
    fs::create_directories(fs::path(cfg).parent_path(), ec);
    write_without_passwords(MainSettings, cfg, kIniUserFile);
  } catch (const std::exception& e) {
    qWarning("cannot save %s: %s", cfg.c_str(), e.what());
  }
}

void TfMain::install_signal_close() {
  // Set before the early return, so a later window becomes the one to close although the handlers
  // are installed once per process.
  g_signal_target = this;
  if (g_signal_pipe[0] >= 0) return;
  // Non-blocking serves both ends: the handler can't hang on a full pipe, and the reading loop
  // ends when the pipe is empty. O_CLOEXEC keeps the pipe out of programs that are started.
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_close_signal;
  sigemptyset(&sa.sa_mask);
  // System calls cut short by these signals are resumed where the system allows it, instead of
  // failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  // Owned by the application, not by the window, so it goes on serving a window made later.
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char buf[16];
    // Empties the pipe, since the notifier would fire again while bytes remain. Several signals
    // that came together thus end in one close.
    while (::read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
    if (g_signal_target) {
      g_signal_target->close();
      // close() has run the window's own saving by now; quit ends the event loop even if another
      // window is still open.
      QCoreApplication::quit();
    }
  });
}

}  // namespace pav::gui
