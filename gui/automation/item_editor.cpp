/*
 * Holds the working state of an item being edited: a private copy of the job settings plus the
 * names of its .cfg and .act. A derived dialog calls begin() at each showing, then
 * use_item_files() for an existing item; the buttons afterwards change settings_ and act_file in
 * place. The .act is written as soon as actions are loaded, under a name other than the saved
 * item's, whereas the .cfg is written only by write_settings(). Format changes made with the
 * buttons update the format button first and then reach the derived class through code_changed()
 * with the old and new code.
 */
#include "gui/automation/item_editor.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/context_files.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/item_files.h"
#include "gui/logic/item_texts.h"
#include "settings/action_line.h"

namespace pav::gui {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Compares the paths as text only, ignoring case; two different spellings of one file, such as
// with and without a ./ part, count as different.
bool same_path_no_case(const std::string& a, const std::string& b) {
  return QString::compare(q(a), q(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TfItemEditor::TfItemEditor(GuiHost* host, const TMainSettings& main_settings, AutomationServices& services,
                           const QString& count_label, QWidget* parent)
    : QDialog(parent), host_(host), main_settings_(main_settings), services_(services) {
  panel1_ = named<QPushButton>("Panel1", this);
  panel1_->setToolTip(tr("Output format"));
  panel1_->setMinimumSize(90, 40);
  rectangle68_ = named<QToolButton>("Rectangle68", this);
  rectangle68_->setText(QString::fromUtf8("\u2699"));
  rectangle68_->setToolTip(tr("Format settings"));
  rectangle68_->setAccessibleName(tr("Format settings"));
  rectangle68_->setMinimumSize(40, 40);
  button3_ = named<QPushButton>("Button3", this);
  image6_ = named<QLabel>("Image6", QString::fromUtf8("\u2714"), this);
  image6_->setStyleSheet(QStringLiteral("color: #48AA59;"));
  count_label_ = named<QLabel>(count_label, this);
  count_label_->setStyleSheet(QStringLiteral("color: #48AA59;"));
  button5_ = named<QPushButton>("Button5", tr("Load current settings"), this);
  button5_->setToolTip(tr("Load current settings"));
  button6_ = named<QPushButton>("Button6", this);
  // These three labels stay hidden and only store wordings for begin(), show_actions() and the
  // file dialogs. The name of the count label decides theirs: Label13 gives Label17 and Label18,
  // any other name Label23 and Label24.
  label_actions_loaded_ = named<QLabel>("Label21", tr("image editing actions loaded"), this);
  label_load_actions_ = named<QLabel>(count_label == "Label13" ? "Label17" : "Label23", tr("Load actions file"), this);
  label_load_config_ = named<QLabel>(count_label == "Label13" ? "Label18" : "Label24", tr("Load config file"), this);
  for (QLabel* l : {label_actions_loaded_, label_load_actions_, label_load_config_}) l->hide();

  pulse_effect_ = new QGraphicsOpacityEffect(button5_);
  pulse_effect_->setOpacity(1.0);
  button5_->setGraphicsEffect(pulse_effect_);
  pulse_ = new QPropertyAnimation(pulse_effect_, "opacity", this);
  pulse_->setDuration(400);
  // Three times in and out, then once more in, ending fully visible.
  connect(pulse_, &QPropertyAnimation::finished, this, [this] {
    // Counts finished runs. start_pulse() begins with a backward run, fading from 1 to 0; after
    // runs 1 and 2 the direction flips, giving a fade in and a fade out; after run 3 the last fade
    // in is set up, and after run 4 the handler stops. That makes four runs of 400 ms, about 1.6
    // seconds, ending at full opacity.
    ++pulse_tag_;
    if (pulse_tag_ >= 4) return;
    if (pulse_tag_ == 3) {
      pulse_->setStartValue(0.0);
      pulse_->setEndValue(1.0);
      pulse_->setDirection(QAbstractAnimation::Forward);
    } else {
      pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                               : QAbstractAnimation::Forward);
    }
    pulse_->start();
  });

  connect(panel1_, &QPushButton::clicked, this, &TfItemEditor::pick_format);
  connect(rectangle68_, &QToolButton::clicked, this, [this] {
    // The panel gets settings_ itself, so what it changes goes into the item's copy and not into
    // the main window's settings.
    if (services_.dialogs.format_panel) services_.dialogs.format_panel(rectangle68_, settings_);
  });
  connect(button3_, &QPushButton::clicked, this, [this] {
    if (!services_.files.open_file) return;
    const QString f = services_.files.open_file(this, label_load_actions_->text(), tr("Editing actions files (.act)|*.act"));
    if (!f.isEmpty()) load_act(f.toStdString());
  });
  connect(button6_, &QPushButton::clicked, this, &TfItemEditor::load_config_file);
  connect(button5_, &QPushButton::clicked, this, &TfItemEditor::load_current_settings);
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);
  }
}

QString TfItemEditor::shown_code() const { return panel1_->text(); }

// Wipes whatever the last showing left behind, since the same dialog object can be shown many
// times. The folder is joined to file names by plain concatenation, so it must end with a
// separator.
void TfItemEditor::begin(const std::string& folder) {
  folder_ = folder;
  settings_ = TMainSettings(SettingsBuild::Gui);
  settings_.SetDefault();
  settings_.dest_ext = "jpg";
  // Only a name is reserved here; no file exists until write_settings() runs.
  cfg_file = folder_ + make_unique_name() + ".cfg";
  act_file.clear();
  item_act_.clear();
  n_act = 0;
  // With 0 as the starting value, closing the dialog in any way other than saving counts as
  // cancelled.
  ok1 = 0;
  color1_ = QColor();
  image6_->hide();
  count_label_->hide();
  count_label_->setToolTip({});
  show_code("jpg", services_.ext_color("jpg"));
  button3_->setText(label_load_actions_->text());
  button6_->setText(label_load_config_->text());
}

void TfItemEditor::use_item_files(const std::string& cfg, const std::string& act) {
  // For a .cfg outside the folder, cfg_file keeps the new name from begin(): the settings are read
  // from the foreign file but saved to our own.
  if (is_own_file(folder_, cfg)) cfg_file = cfg;
  try {
    // A .cfg that cannot be read does not keep the dialog from opening; the error is swallowed.
    settings_.read_ini_settings(cfg, kIniJob);
  } catch (const std::exception&) {
  }
  // Must be set before load_act(). For an .act in our folder, load_act() then sees the same path
  // and copies nothing; for one elsewhere act_file is still empty, so load_act() makes a new name
  // and copies the file there.
  if (is_own_file(folder_, act)) act_file = item_act_ = act;
  load_act(act);
}

void TfItemEditor::show_code(const std::string& dest_ext, const QColor& color) {
  show_code_keep_color(dest_ext);
  // An invalid colour, as load_current_settings() passes when no colour function is set, falls
  // back to the format's tile colour.
  const QColor c = color.isValid() ? color : services_.ext_color(dest_ext);
  // Dark text on a plain format's light button, as on the main window's.
  const QString text = c.lightness() > 200 ? QStringLiteral("#404040") : QStringLiteral("#FFFFFF");
  panel1_->setStyleSheet(QStringLiteral("QPushButton#Panel1 { background: %1; color: %2; font-weight: bold; "
                                        "border-radius: 4px; padding: 6px 16px; }")
                             .arg(c.name(), text));
}

void TfItemEditor::show_code_keep_color(const std::string& dest_ext) {
  panel1_->setText(q(format_code_shown(dest_ext)));
  // Runs after the text is set, because format_has_page() reads the code from the button.
  rectangle68_->setEnabled(format_has_page());
}

QLayout* TfItemEditor::format_row() {
  auto* row = new QHBoxLayout;
  row->addWidget(panel1_);
  row->addWidget(rectangle68_);
  row->addStretch(1);
  return row;
}

QLayout* TfItemEditor::actions_row() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(button3_);
  row->addWidget(image6_);
  row->addWidget(count_label_);
  row->addStretch(1);
  return row;
}

bool TfItemEditor::format_has_page() const { return has_format_settings(panel1_->text().toStdString()); }

void TfItemEditor::pick_format() {
  if (!services_.dialogs.pick_format) return;
  const auto choice = services_.dialogs.pick_format(this, settings_, panel1_->text().toLower().toStdString());
  // A cancelled picker or an empty extension leaves format, button and title as they were.
  if (!choice || choice->ext.empty()) return;
  // Read before show_code() overwrites the button, since code_changed() needs the old code to find
  // it in a title.
  const QString old = panel1_->text();
  settings_.dest_ext = QString::fromStdString(choice->ext).toLower().toStdString();
  QColor c = choice->color;
  // Pure white becomes a light grey. Its lightness is 239, above the limit of 200 in show_code(),
  // so the text on it is dark.
  if (c == QColor(Qt::white)) c = QColor(0xEF, 0xEF, 0xEF);
  show_code(settings_.dest_ext, c);
  code_changed(old, panel1_->text());
}

void TfItemEditor::show_file_on(QPushButton* button, const std::string& name) {
  button->setText(q(button_file_name(name)));
}

void TfItemEditor::show_actions(const std::vector<std::string>& names) {
  n_act = static_cast<int>(names.size());
  count_label_->setText(QString::number(n_act) + " " + label_actions_loaded_->text());
  QStringList hint;
  for (const std::string& n : names) hint << q(n);
  count_label_->setToolTip(hint.join("\r\n"));
  image6_->show();
  count_label_->show();
}

// Makes a name only; the file appears when load_act() copies to it or load_current_settings()
// writes it.
void TfItemEditor::fresh_act_name() { act_file = folder_ + make_unique_name() + ".act"; }

void TfItemEditor::load_act(const std::string& path) {
  std::error_code ec;
  // An empty path or a missing file changes nothing, so actions loaded earlier stay in place.
  if (path.empty() || !fs::is_regular_file(path, ec)) return;
  if (act_file.empty()) fresh_act_name();
  if (!same_path_no_case(path, act_file)) {
    // The saved .act must survive a cancelled edit. If an item has a.act and the user loads b.act,
    // act_file moves to a new name, say c.act, and b.act is copied there; loading a further file
    // then overwrites c.act, while a.act is never touched.
    if (act_file == item_act_) fresh_act_name();
    fs::copy_file(path, act_file, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      QMessageBox::warning(this, windowTitle(), tr("The actions file could not be copied: %1").arg(q(ec.message())));
      act_file.clear();
      return;
    }
    // The copy can take over the permissions of its source, and a read-only copy could not be
    // overwritten by the next load. A failure here is ignored.
    fs::permissions(act_file, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  // The button shows the name of the file the user chose, not the generated name of the copy,
  // while the action names below are read from the copy.
  show_file_on(button3_, fs::path(path).filename().string());
  show_actions(action_names_of(act_file));
}

void TfItemEditor::load_config_file() {
  if (!services_.files.open_file) return;
  const QString f = services_.files.open_file(this, label_load_config_->text(), tr("Configuration files (.cfg)|*.cfg"));
  if (f.isEmpty()) return;
  show_file_on(button6_, QFileInfo(f).fileName().toStdString());
  const QString old = panel1_->text();
  try {
    settings_.read_ini_settings(f.toStdString(), kIniJob);
  } catch (const std::exception&) {
  }
  // Only the code changes here; the button keeps the colour it had before.
  show_code_keep_color(settings_.dest_ext);
  code_changed(old, panel1_->text());
  // Called last, when settings_ and the button already hold the new values, so an override sees
  // the finished state.
  settings_taken_over();
}

void TfItemEditor::load_current_settings() {
  if (!services_.confirm(this, current_settings_question(), tr("OK"))) return;
  button6_->setText(QStringLiteral("Current.cfg"));
  button3_->setText(QStringLiteral("Current.act"));
  const std::vector<std::string> tabs =
      services_.dialogs.action_commands ? services_.dialogs.action_commands() : std::vector<std::string>{};
  // With no command source set, tabs is empty as well and takes this same branch.
  if (tabs.empty()) {
    // No actions now: the item takes none either, so the list and its .act agree.
    button3_->setText(label_load_actions_->text());
    image6_->hide();
    count_label_->hide();
    act_file.clear();
    n_act = 0;
  } else {
    // Needs a new name both when the item has no .act yet and when act_file is the saved one,
    // which must stay unwritten in case the user cancels.
    if (act_file.empty() || act_file == item_act_) fresh_act_name();
    if (write_actions_file(act_file, tabs)) {
      std::vector<std::string> names;
      // Each line is a full command; it is cut to its name and then turned into the name shown in
      // the tooltip.
      for (const std::string& line : tabs) names.push_back(action_display_name(get_command_name(line)));
      show_actions(names);
    } else {
      QMessageBox::warning(this, windowTitle(), tr("The editing actions could not be written to %1.").arg(q(act_file)));
      // Forgets the name so that the item does not point to a file that was not written. The job
      // settings below are still taken over.
      act_file.clear();
      n_act = 0;
      image6_->hide();
      count_label_->hide();
      button3_->setText(label_load_actions_->text());
    }
  }
  // Taken before show_code() changes the button, as in pick_format().
  const QString old = panel1_->text();
  // The main window's job settings, as its job file would hold them.
  settings_ = main_settings_;
  color1_ = services_.dialogs.main_format_color ? services_.dialogs.main_format_color() : QColor();
  show_code(settings_.dest_ext, color1_);
  code_changed(old, panel1_->text());
  settings_taken_over();
}

// Saves only the .cfg; the .act is already on disk by now. Callers must stop on false, as
// AdvSaveClick() does, and an exception also shows the user its reason.
bool TfItemEditor::write_settings() {
  try {
    return settings_.write_ini_settings(cfg_file, kIniJob);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), tr("The settings could not be saved: %1").arg(q(e.what())));
    return false;
  }
}

void TfItemEditor::start_pulse() {
  pulse_tag_ = 0;
  pulse_->stop();
  pulse_->setStartValue(0.0);
  pulse_->setEndValue(1.0);
  // Running backward from 1 to 0 makes the first run a fade out, starting from the button's normal
  // full opacity; the finished handler does the rest.
  pulse_->setDirection(QAbstractAnimation::Backward);
  pulse_->start();
}

}  // namespace pav::gui
