/*
 * Runs a wizard that collects a source folder, file masks, a destination and output settings, and
 * turns them into a watch-folder result. Showing the dialog calls form_show, which sets defaults
 * and, when new_ isn't 1, loads the item in row over them; hiding it clears the first page. Next
 * and Back go through show_page, which also picks the bottom buttons for the page. The widgets
 * hold most choices until AdvSaveClick copies them into settings_ and a WatchChoices, writes the
 * settings and accepts. new_, and row for an edit, must be set before the dialog is shown.
 */
#include "gui/automation/new_folder.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/utilities.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

QLabel* heading(const QString& name, const QString& text, QWidget* parent) {
  auto* l = named<QLabel>(name, text, parent);
  QFont f = l->font();
  f.setPointSize(18);
  l->setFont(f);
  return l;
}

// A page: its heading, its line below and its controls.
QWidget* wizard_page(const QString& name, QLabel* head, QLabel* sub, QLayout* body) {
  // The page has no parent yet; the stacked widget takes it over in addWidget. The layouts also
  // move the heading, the line and the controls into the page, although they were created as
  // children of the dialog.
  auto* w = new QWidget;
  w->setObjectName(name);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(head);
  v->addWidget(sub);
  v->addSpacing(12);
  v->addLayout(body);
  v->addStretch(1);
  return w;
}

}  // namespace

FolderDropArea::FolderDropArea(QWidget* parent, const QString& name) : QFrame(parent) {
  setObjectName(name);
  setAcceptDrops(true);
  setMinimumHeight(120);
  // The selector names this one object, so the dashed border doesn't spread to the labels inside,
  // which are QFrames too.
  setStyleSheet(QStringLiteral("QFrame#%1 { background: #FFFFFF; border: 2px dashed #BDCEEF; border-radius: 10px; }").arg(name));
}

// Only the first URL counts, so dropping two folders takes the one listed first. An empty string
// means there is no usable folder: no URLs, a remote address or a plain file.
QString FolderDropArea::folder_of(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return {};
  const QUrl url = mime->urls().front();
  if (!url.isLocalFile()) return {};
  const QFileInfo fi(url.toLocalFile());
  return fi.isDir() ? fi.absoluteFilePath() : QString();
}

void FolderDropArea::dragEnterEvent(QDragEnterEvent* event) {
  if (!folder_of(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void FolderDropArea::dropEvent(QDropEvent* event) {
  const QString f = folder_of(event->mimeData());
  // The data is checked again at the drop, so folder_dropped is never sent with an empty path.
  if (f.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  emit folder_dropped(f);
}

void FolderDropArea::mouseDoubleClickEvent(QMouseEvent*) { emit double_clicked(); }

TfNewFolder::TfNewFolder(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services, QWidget* parent)
    : TfItemEditor(host, main_settings, services, QStringLiteral("Label7"), parent) {
  setObjectName("fNewFolder");
  setModal(true);
  setMinimumSize(620, 460);

  // Page 1: the folder.
  button1_text_ = tr("Select folder");
  button1_ = named<QPushButton>("Button1", button1_text_, this);
  button1_->setToolTip(button1_text_);
  button1_mark_ = named<QLabel>("Image1", QString::fromUtf8("\u2714"), this);
  button1_mark_->setStyleSheet(QStringLiteral("color: #48AA59;"));
  drop_ = new FolderDropArea(this);
  drop_prompt_ = named<QLabel>("Label3", tr("Drop folder here"), drop_);
  drop_prompt_->setStyleSheet(QStringLiteral("color: #8A8F99; border: none;"));
  folder_icon_ = named<QLabel>("Image2", drop_);
  folder_icon_->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
  folder_icon_->setStyleSheet(QStringLiteral("border: none;"));
  path_label_ = named<QLabel>("Label4", drop_);
  path_label_->setStyleSheet(QStringLiteral("border: none;"));
  auto* dl = new QVBoxLayout(drop_);
  dl->addStretch(1);
  for (QLabel* l : {drop_prompt_, folder_icon_, path_label_}) dl->addWidget(l, 0, Qt::AlignHCenter);
  dl->addStretch(1);
  check1_ = named<QCheckBox>("CheckBox1", tr("Read subfolders"), this);
  check1_->setChecked(true);
  check3_ = named<QCheckBox>("CheckBox3", tr("Process all files in the folder"), this);
  check3_->setChecked(true);
  auto* p1 = new QVBoxLayout;
  auto* b1 = new QHBoxLayout;
  b1->addWidget(button1_);
  b1->addWidget(button1_mark_);
  b1->addStretch(1);
  p1->addLayout(b1);
  p1->addWidget(drop_);
  p1->addWidget(check1_);
  p1->addWidget(check3_);

  // Page 2: masks.
  edit2_ = named<QLineEdit>("Edit2", this);
  edit2_->setPlaceholderText(tr("Example: *.jpg, my*.tif or /\\.jpg$/i, /^my.*\\.tif$/i"));
  edit4_ = named<QLineEdit>("Edit4", this);
  edit4_->setPlaceholderText(tr("Example: *.pdf, my*.jpg  or /\\.pdf$/i, /^my.*\\.jpg$/i"));
  edit5_ = named<QLineEdit>("Edit5", this);
  edit5_->setPlaceholderText(tr("Example: folder1, folder2"));
  auto* p2 = new QVBoxLayout;
  p2->addWidget(named<QLabel>("Label9", tr("File masks (leave blank to select all files)"), this));
  p2->addWidget(edit2_);
  p2->addWidget(named<QLabel>("Label10", tr("Exclude file masks"), this));
  p2->addWidget(edit4_);
  p2->addWidget(named<QLabel>("Label11", tr("Exclude subfolders"), this));
  p2->addWidget(edit5_);

  // Page 3: destination.
  radio1_ = named<QRadioButton>("RadioButton1", tr("Same as source folder"), this);
  radio2_ = named<QRadioButton>("RadioButton2", tr("Subfolder of source folder"), this);
  radio3_ = named<QRadioButton>("RadioButton3", tr("Following folder"), this);
  // This default makes option() return 1 until another destination is picked or loaded.
  radio2_->setChecked(true);
  edit1_ = named<QLineEdit>("Edit1", this);
  edit3_ = named<QLineEdit>("Edit3", this);
  button2_ = named<QPushButton>("Button2", QStringLiteral("..."), this);
  button2_->setToolTip(tr("Select output folder"));
  button2_->setAccessibleName(tr("Select output folder"));
  button8_ = named<QPushButton>("Button8", tr("Saving settings"), this);
  button8_->setToolTip(tr("Saving settings"));
  auto* p3 = new QGridLayout;
  p3->addWidget(radio1_, 0, 0, 1, 3);
  p3->addWidget(radio2_, 1, 0);
  p3->addWidget(edit1_, 1, 1, 1, 2);
  p3->addWidget(radio3_, 2, 0);
  p3->addWidget(edit3_, 2, 1);
  p3->addWidget(button2_, 2, 2);
  p3->addWidget(button8_, 3, 0);
  p3->setColumnStretch(1, 1);

  // Page 4: format, actions, log.
  check2_ = named<QCheckBox>("CheckBox2", tr("Create log file (.txt)"), this);
  edit7_ = named<QLineEdit>("Edit7", this);
  button4_ = named<QPushButton>("Button4", QStringLiteral("..."), this);
  button4_->setToolTip(tr("Log file"));
  auto* p4 = new QGridLayout;
  p4->addWidget(named<QLabel>("Label5", tr("Save files as"), this), 0, 0);
  QLayout* fmt = format_row();
  p4->addLayout(fmt, 0, 1, 1, 2);
  p4->addWidget(named<QLabel>("Label6", tr("Add image editing"), this), 1, 0);
  QLayout* acts = actions_row();
  p4->addLayout(acts, 1, 1, 1, 2);
  p4->addWidget(check2_, 2, 0, 1, 3);
  p4->addWidget(edit7_, 3, 0, 1, 2);
  p4->addWidget(button4_, 3, 2);
  p4->setColumnStretch(1, 1);

  // A fifth page with its own output-folder button, drop area and saving settings; the buttons
  // never lead to it.
  button7_text_ = tr("Select output folder");
  button7_ = named<QPushButton>("Button7", button7_text_, this);
  button9_ = named<QPushButton>("Button9", tr("Saving settings"), this);
  button9_->setToolTip(tr("Saving settings"));
  drop2_ = new FolderDropArea(this, QStringLiteral("Rectangle2"));
  auto* p5 = new QVBoxLayout;
  p5->addWidget(button7_, 0, Qt::AlignLeft);
  p5->addWidget(drop2_);
  p5->addWidget(button9_, 0, Qt::AlignLeft);

  pages_ = named<QStackedWidget>("TabControl1", this);
  pages_->addWidget(wizard_page("TabItem1", heading("Label1", tr("Select folder to automate"), this),
                         named<QLabel>("Label2", tr("Select folder or drop it here"), this), p1));
  pages_->addWidget(wizard_page("TabItem2", heading("Label12", tr("Source file settings"), this),
                         named<QLabel>("Label13", tr("Select file name masks you want to process"), this), p2));
  pages_->addWidget(wizard_page("TabItem3", heading("Label15", tr("Select folder to save result"), this),
                         named<QLabel>("Label16", tr("Select output folder to save all processed files"), this), p3));
  pages_->addWidget(wizard_page("TabItem4", heading("Label17", tr("Saving settings"), this),
                         named<QLabel>("Label18", tr("Select output file format and add editing"), this), p4));
  auto* page5 = named<QWidget>("TabItem5", this);
  page5->setLayout(p5);
  pages_->addWidget(page5);

  back_ = named<QPushButton>("AdvBack", tr("Back"), this);
  cancel_ = named<QPushButton>("AdvCancel", tr("Cancel"), this);
  next_ = named<QPushButton>("AdvNext", tr("Next"), this);
  save_ = named<QPushButton>("AdvSave", tr("Create Watch folder"), this);
  // set_next_active casts graphicsEffect() without a check, so the effect must be in place before
  // its first call.
  next_->setGraphicsEffect(new QGraphicsOpacityEffect(next_));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(button5_);
  bottom->addWidget(button6_);
  bottom->addStretch(1);
  for (QPushButton* b : {back_, cancel_, next_, save_}) bottom->addWidget(b);

  // These labels stay hidden; they hold translated words that output_words, form_show,
  // destination_from_settings and current_settings_question read back through text().
  label27_ = named<QLabel>("Label27", tr("Same folder"), this);
  label28_ = named<QLabel>("Label28", tr("Subfolder:"), this);
  label29_ = named<QLabel>("Label29", tr("Converted"), this);
  label_question_ = named<QLabel>("Label30", tr("Current config and editing settings will be loaded for the folder."), this);
  for (QLabel* l : {label27_, label28_, label29_, label_question_}) l->hide();

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 20);
  v->addWidget(pages_, 1);
  v->addLayout(bottom);

  auto choose_folder = [this] {
    // The picker may be unset, and an empty result leaves the folder chosen before as it is.
    if (!services_.files.folder) return;
    const QString f = services_.files.folder(this, tr("Select folder"));
    if (!f.isEmpty()) load_source_folder(f);
  };
  connect(button1_, &QPushButton::clicked, this, choose_folder);
  connect(drop_, &FolderDropArea::double_clicked, this, choose_folder);
  connect(drop_, &FolderDropArea::folder_dropped, this, &TfNewFolder::load_source_folder);
  connect(check3_, &QCheckBox::toggled, this, [this](bool on) {
    // Ticking the box empties the three mask fields, so page 2, which is then skipped, leaves no
    // filter behind. Unticking keeps their text.
    if (!on) return;
    for (QLineEdit* e : {edit2_, edit4_, edit5_}) e->clear();
  });
  auto choose_output = [this] {
    if (!services_.files.folder) return;
    const QString f = services_.files.folder(this, tr("Select output folder"));
    if (!f.isEmpty()) load_output_folder(f);
  };
  connect(button2_, &QPushButton::clicked, this, choose_output);
  connect(button7_, &QPushButton::clicked, this, choose_output);
  connect(drop2_, &FolderDropArea::double_clicked, this, choose_output);
  connect(drop2_, &FolderDropArea::folder_dropped, this, &TfNewFolder::load_output_folder);
  auto saving = [this] {
    if (services_.dialogs.saving_settings) services_.dialogs.saving_settings(this, settings_, 0);
  };
  connect(button8_, &QPushButton::clicked, this, saving);
  connect(button9_, &QPushButton::clicked, this, saving);
  connect(check2_, &QCheckBox::toggled, this, [this](bool on) {
    edit7_->setVisible(on);
    button4_->setVisible(on);
  });
  connect(button4_, &QPushButton::clicked, this, [this] {
    if (!services_.files.open_file) return;
    const QString f = services_.files.open_file(this, tr("Log file"), tr("Log files (.txt)|*.txt"));
    if (f.isEmpty()) return;
    edit7_->setText(f);
    edit7_->setFocus();
    edit7_->deselect();
  });
  connect(next_, &QPushButton::clicked, this, &TfNewFolder::AdvNextClick);
  connect(back_, &QPushButton::clicked, this, &TfNewFolder::AdvBackClick);
  connect(save_, &QPushButton::clicked, this, &TfNewFolder::AdvSaveClick);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ok1 = 0;
    reject();
  });
  reset_page1();
}

// Takes what the buttons show now as their resting texts, and reset_page1 puts button1_text_ back.
// load_source_folder writes a path on button1_, so a call while a folder is loaded would store
// that path as the prompt.
void TfNewFolder::keep_button_texts() {
  button1_text_ = button1_->text();
  button7_text_ = button7_->text();
}

OutputWords TfNewFolder::output_words() const {
  OutputWords w;
  w.same_folder = label27_->text().toStdString();
  w.subfolder = label28_->text().toStdString();
  return w;
}

void TfNewFolder::init_view() {
  if (host_) centre_on_panel(this, *host_);
  show_page(1);
}

int TfNewFolder::page() const { return pages_->currentIndex() + 1; }

void TfNewFolder::showEvent(QShowEvent* event) {
  // A restore by the window system is spontaneous and must not run form_show, which would wipe
  // what the user has entered.
  if (!event->spontaneous()) form_show();
  QDialog::showEvent(event);
}

void TfNewFolder::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) reset_page1();
}

// Puts page 1 back to its state with no folder. Clearing source_folder also makes AdvSaveClick
// return at once until a folder is loaded. The two check boxes are hidden but keep their ticks.
void TfNewFolder::reset_page1() {
  button1_->setText(button1_text_);
  button1_->setMinimumWidth(button1_->fontMetrics().horizontalAdvance(button1_text_) + 30);
  drop_prompt_->show();
  for (QWidget* w : std::initializer_list<QWidget*>{path_label_, folder_icon_, button1_mark_, check1_, check3_}) w->hide();
  source_folder.clear();
  pages_->setCurrentIndex(0);
}

void TfNewFolder::form_show() {
  init_view();
  color1_ = QColor();
  begin(gui_paths().user_wfolders_folder);
  reset_page1();
  cancel_->show();
  next_->show();
  // Next starts dimmed because no folder is loaded; for an edit, load_settings lights it again
  // through load_source_folder.
  set_next_active(false);
  save_->hide();
  back_->hide();
  check2_->setChecked(false);
  edit7_->hide();
  button4_->hide();
  for (QLineEdit* e : {edit2_, edit4_, edit5_, edit7_}) e->clear();
  // With no pictures folder known the root stands in, so edit3_ isn't left empty.
  const std::string pictures = gui_paths().pictures_folder.empty() ? "/" : gui_paths().pictures_folder;
  edit3_->setText(q(pictures));
  edit1_->setText(label29_->text());
  if (new_ == 1) {
    setWindowTitle(" " + tr("Create new Watch Folder"));
    save_->setText(tr("Create Watch folder"));
  } else {
    setWindowTitle(" " + tr("Edit Watch Folder"));
    save_->setText(tr("Save Watch folder"));
    // This must follow the defaults above, since they clear the fields that the item's values go
    // into.
    load_settings();
  }
  start_pulse();
}

// Next stays enabled while dimmed, so a click still reaches AdvNextClick and can shake button1_ as
// a hint. Only opacity and keyboard focus change: 1.0 with focus when active, 0.5 without it when
// not.
void TfNewFolder::set_next_active(bool on) {
  next_active_ = on;
  static_cast<QGraphicsOpacityEffect*>(next_->graphicsEffect())->setOpacity(on ? 1.0 : 0.5);
  next_->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

// Common end of the picker, a drop and load_settings. It replaces the log path with the default
// for the folder, so a caller with its own log path must set it afterwards, as load_settings does.
void TfNewFolder::load_source_folder(const QString& folder) {
  source_folder = folder.toStdString();
  drop_prompt_->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{folder_icon_, path_label_, check1_, check3_, button1_mark_}) w->show();
  set_next_active(true);
  // As many characters as fit 325 px, the middle shortened.
  const QFontMetrics fm = button1_->fontMetrics();
  // Only the length of probe is used, as the character budget for shorten_middle. If each
  // character were 7 px wide, a path of 60 would be cut to 46, since 47 take 329 px and 46 take
  // 322. The cut stops at 9 characters even if they are wider than 325 px.
  QString probe = folder;
  while (fm.horizontalAdvance(probe) > 325 && probe.size() > 9) probe.chop(1);
  const QString shown = q(shorten_middle(source_folder, static_cast<int>(probe.size())));
  button1_->setText(shown);
  button1_->setMinimumWidth(fm.horizontalAdvance(shown) + 20);
  path_label_->setText(shown);
  drop_->setToolTip(folder);
  edit7_->setText(q(default_watch_log(source_folder)));
}

// Picking a folder also selects radio3_, so option() becomes 2 and the choice takes effect without
// a further click. AdvSaveClick reads the path from edit3_, so a later change typed into that
// field wins.
void TfNewFolder::load_output_folder(const QString& folder) {
  output_folder = folder.toStdString();
  edit3_->setText(folder);
  radio3_->setChecked(true);
}

// n runs from 1 to 4 while the stack counts from 0. Page 1 offers Cancel and no Back, later pages
// the reverse, and page 4 swaps Next for Save.
void TfNewFolder::show_page(int n) {
  pages_->setCurrentIndex(n - 1);
  const bool last = n == 4;
  next_->setVisible(!last);
  save_->setVisible(last);
  back_->setVisible(n > 1);
  cancel_->setVisible(n == 1);
  // The pages after the first demand nothing before going on, so Next is lit there, and it stays
  // lit on the way back to page 1.
  if (n > 1) set_next_active(true);
  if (last) {
    edit7_->setVisible(check2_->isChecked());
    button4_->setVisible(check2_->isChecked());
  }
  if (n == 2) edit2_->setFocus();
}

// Blocks the GUI thread for 4 x 25 = 100 ms. The event loop can't paint meanwhile, so each step
// calls repaint(). The offsets are measured from home, not from the last position, and the final
// move puts the button back there.
void TfNewFolder::shake_button1() {
  const QPoint home = button1_->pos();
  for (int dx : {-10, 8, -5, 3}) {
    button1_->move(home.x() + dx, home.y());
    repaint();
    QThread::msleep(25);
  }
  button1_->move(home);
}

void TfNewFolder::AdvNextClick() {
  switch (page()) {
    case 1:
      if (!next_active_) return shake_button1();
      // With all files wanted the masks page is left out: 1 goes to 3, and AdvBackClick takes 3
      // back to 1 by the same test.
      show_page(check3_->isChecked() ? 3 : 2);
      return;
    case 2:
      show_page(3);
      return;
    case 3:
      show_page(4);
      return;
    default:
      return;
  }
}

void TfNewFolder::AdvBackClick() {
  switch (page()) {
    case 4:
      show_page(3);
      return;
    case 3:
      show_page(check3_->isChecked() ? 1 : 2);
      return;
    case 2:
      show_page(1);
      return;
    default:
      return;
  }
}

// 0 is the source folder itself, 1 a subfolder of it, 2 a separate folder. AdvSaveClick stores the
// same numbers in the save place and destination_from_settings reads them back.
int TfNewFolder::option() const { return radio1_->isChecked() ? 0 : radio2_->isChecked() ? 1 : 2; }

// Only the first save place is shown. Without one, option 1 with empty names is used, which gives
// the word in label29_ as subfolder and the pictures folder as folder. An option other than 0 or 2
// selects radio2_.
void TfNewFolder::destination_from_settings() {
  const TSavePlace place = settings_.save_places.empty() ? TSavePlace{"local", "", "", 1, 0} : settings_.save_places.front();
  edit1_->setText(place.subfolder.empty() ? label29_->text() : q(place.subfolder));
  const std::string pictures = gui_paths().pictures_folder.empty() ? "/" : gui_paths().pictures_folder;
  edit3_->setText(q(place.folder.empty() ? pictures : place.folder));
  (place.option == 0 ? radio1_ : place.option == 2 ? radio3_ : radio2_)->setChecked(true);
}

// sender() tells which button led here, so this works only while a slot run by that button's
// signal is active. Otherwise it is null or another object, and nothing changes.
void TfNewFolder::settings_taken_over() {
  const std::string masks(platform::trim_blanks(settings_.source_ext));
  // Unticking check3_ makes Next stop at page 2, where the example can be seen. Masks made up only
  // of blanks count as none.
  if (sender() == button6_ && !masks.empty()) {
    // The configuration's own masks are offered as the example; the field itself stays empty.
    check3_->setChecked(false);
    edit2_->setPlaceholderText(q(masks));
  }
  if (sender() == button5_) destination_from_settings();
}

QString TfNewFolder::current_settings_question() const { return label_question_->text(); }

// The order matters: load_source_folder resets the log path, so the item's own is set after it,
// and settings_ is read only once use_item_files has run with the item's files.
void TfNewFolder::load_settings() {
  load_source_folder(q(row.path));
  use_item_files(row.cfg, row.act);
  destination_from_settings();
  show_code(settings_.dest_ext, services_.ext_color(settings_.dest_ext));
  // The flags in row are text: "1" ticks the box and anything else clears it.
  check1_->setChecked(row.read_subfolders == "1");
  edit2_->setText(q(row.mask));
  edit4_->setText(q(row.ex_mask));
  edit5_->setText(q(row.ex_subfolders));
  edit7_->setText(q(row.log));
  check2_->setChecked(row.write_log == "1");
  // Set last, because ticking it clears the mask fields. An item with the mask *.jpg and no
  // exclusions leaves it unticked, so Next stops at page 2; with all three fields blank it is
  // ticked and that page is skipped.
  check3_->setChecked(edit2_->text().trimmed().isEmpty() && edit4_->text().trimmed().isEmpty() &&
                      edit5_->text().trimmed().isEmpty());
}

void TfNewFolder::AdvSaveClick() {
  if (source_folder.empty()) return;
  // The list is replaced by one local place. Folder and subfolder are both stored whatever
  // option() says, so destination_from_settings can fill both fields again.
  settings_.save_places = {TSavePlace{"local", trimmed(edit3_->text()), trimmed(edit1_->text()), option(), 0}};
  // When write_settings returns false the dialog stays open, with result and ok1 untouched.
  if (!write_settings()) return;
  WatchChoices c;
  c.folder = source_folder;
  c.cfg_file = cfg_file;
  c.act_file = act_file;
  c.read_subfolders = check1_->isChecked();
  c.mask = edit2_->text().toStdString();
  c.ex_mask = edit4_->text().toStdString();
  c.ex_subfolders = edit5_->text().toStdString();
  c.log = edit7_->text().toStdString();
  c.write_log = check2_->isChecked();
  c.option = option();
  c.subfolder = edit1_->text().toStdString();
  c.output_folder = edit3_->text().toStdString();
  c.code = panel1_->text().toStdString();
  c.n_act = n_act;
  // The result must be complete before accept(), which hides the dialog; hideEvent then runs
  // reset_page1 and clears source_folder.
  result = watch_result(c, output_words());
  ok1 = 1;
  accept();
}

}  // namespace pav::gui
