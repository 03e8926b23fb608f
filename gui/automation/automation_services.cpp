/*
 * Supplies the automation windows with file dialogs, a yes/no question, a colour for a file
 * extension and a "save as" copy. The dialogs are held as replaceable functions: a caller's own
 * function is used where one is set, and confirm() and ext_color() have built-in answers
 * otherwise.
 */
#include "gui/automation/automation_services.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

namespace pav::gui {

// Turns a "name|pattern" filter into Qt's form: "Configuration files (.cfg)|*.cfg" becomes
// "Configuration files (*.cfg)". The bracketed part of the name is cut so that the result has one
// pair of brackets. A filter without a bar is returned unchanged.
QString qt_filter(const QString& filter) {
  const int bar = filter.indexOf('|');
  if (bar < 0) return filter;
  QString name = filter.left(bar);
  const int paren = name.indexOf(" (");
  if (paren >= 0) name = name.left(paren);
  return name + " (" + filter.mid(bar + 1) + ")";
}

// Each function returns an empty string if the user cancels.
FileDialogs qt_file_dialogs() {
  FileDialogs f;
  f.open_file = [](QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, {}, qt_filter(filter));
  };
  f.save_file = [](QWidget* parent, const QString& title, const QString& filter, const QString& suffix) {
    QFileDialog d(parent, title, {}, qt_filter(filter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(suffix);
    // The dialog itself asks before an existing file is chosen, which is why save_item_file_as()
    // can overwrite its target.
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
  f.folder = [](QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
  };
  return f;
}

bool AutomationServices::confirm(QWidget* parent, const QString& text, const QString& ok) const {
  if (dialogs.confirm) return dialogs.confirm(parent, text, ok);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Pictavo"), text, QMessageBox::Cancel, parent);
  QPushButton* yes = box.addButton(ok, QMessageBox::AcceptRole);
  box.setDefaultButton(yes);
  box.exec();
  // Only the added button counts as yes; Cancel, Escape and closing the box give false.
  return box.clickedButton() == yes;
}

QColor AutomationServices::ext_color(const std::string& ext) const {
  if (dialogs.ext_color) return dialogs.ext_color(ext);
  return QColor(0x8A, 0x8F, 0x99);
}

void AutomationServices::save_item_file_as(QWidget* parent, const std::string& file, bool cfg) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Does nothing without a source file or a save dialog. The error_code overloads report file
  // system errors through ec instead of throwing.
  if (file.empty() || !fs::is_regular_file(file, ec) || !files.save_file) return;
  const QString target =
      cfg ? files.save_file(parent, QObject::tr("Save .cfg file as"), QObject::tr("Configuration files (.cfg)|*.cfg"), "cfg")
          : files.save_file(parent, QObject::tr("Save .act file as"), QObject::tr("Editing actions files (.act)|*.act"),
                            "act");
  if (!target.isEmpty()) fs::copy_file(file, target.toStdString(), fs::copy_options::overwrite_existing, ec);
}

}  // namespace pav::gui
