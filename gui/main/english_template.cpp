/*
 * Visits the program's forms one after another and writes the texts they show into a language
 * file. for_each_form hands each form to a callback and makes those that do not exist yet;
 * write_english_template removes the old file, then lets one TLangs read each form and write it as
 * a section. Widgets are created on the way, so it must run on the GUI thread.
 */
#include "gui/main/english_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <exception>
#include <memory>
#include <set>

#include "gui/actions/action_registry.h"
#include "gui/actions/popup_actions.h"
#include "gui/common/color_dialog.h"
#include "gui/common/edit_popup.h"
#include "gui/common/langs.h"
#include "gui/main/action_tabs.h"
#include "gui/main/main_window.h"
#include "gui/main/popup_main.h"
#include "gui/main/view_window.h"
#include "gui/settings/save_to_panel.h"

namespace pav::gui {

void for_each_form(TfMain& main, const std::function<void(QWidget*)>& visit) {
  std::set<QWidget*> seen;
  // Null forms and forms already visited are passed over, so a form reached in two ways gets one
  // section.
  auto once = [&](QWidget* form) {
    if (form && seen.insert(form).second) visit(form);
  };
  once(&main);
  for (const QString& name : TfMain::secondary_form_names()) once(main.secondary_form(name));
  once(main.ensure_popup_main());
  once(main.TabControl1->ensure_popup());
  once(main.view_window());
  // Panels and pickers made on demand: one of each, for the visit.
  TfSaveToPanel save_to(main.MainSettings, &main);
  // This panel and the pickers below live on the stack and go at the end of their scope: `visit`
  // must not keep the pointer.
  once(&save_to);
  TfColorDialog picker(&main, &main);
  once(&picker);
  if (const TLangs* langs = main.langs()) {
    TfPopupEditContext edit(&main, main.MainSettings, *langs, &main);
    once(&edit);
  }
  // Each made and freed in turn (a freed one's address may come back: no `once` here).
  for (const std::string& form_class : registered_action_form_classes())
    if (std::unique_ptr<TActForm> form = create_action_form_of_class(form_class)) visit(form.get());
}

bool write_english_template(TfMain& main, const QString& file, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QFileInfo info(file);
  if (!QDir().mkpath(info.absolutePath())) return fail("cannot make the folder " + info.absolutePath());
  if (info.exists() && !QFile::remove(file)) return fail("cannot replace " + file);
  try {
    TLangs langs;
    for_each_form(main, [&](QWidget* form) {
      langs.get_lines(form);
      langs.write_to_file(file, form->objectName());
    });
    langs.get_lines(nullptr);
    langs.write_to_file(file, "fLog");
  } catch (const std::exception& e) {
    return fail(QString::fromStdString(e.what()));
  }
  // A write that failed without an exception shows only here, as a missing file.
  if (!QFileInfo::exists(file)) return fail("nothing was written to " + file);
  return true;
}

}  // namespace pav::gui
