#pragma once
// The English template English.lng: the texts every form shows now, one section per form (its
// object name), and the runner's log window as section fLog. Translators copy it; the Language
// submenu lists it like any other language file.
#include <QString>
#include <functional>

class QWidget;

namespace pav::gui {

class TfMain;

// Calls `visit` with every form of the program: the main window, its secondary forms, its menus,
// panels and pickers, and one of each action dialog (made for the visit and freed after it).
void for_each_form(TfMain& main, const std::function<void(QWidget*)>& visit);

// Deletes `file` and writes the template of every form into it; false with the reason when it
// cannot be written.
bool write_english_template(TfMain& main, const QString& file, QString* error = nullptr);

}  // namespace pav::gui
