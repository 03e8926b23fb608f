#pragma once
// The action dialogs this program holds: one constructor per dialog class of the name table
// (gui/logic/action_kinds). A name whose class has no constructor here opens nothing, like an
// unknown name.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/actions/act_form.h"

namespace pav::gui {

// Makes the dialog for a lower-case action name.
using ActFormFactory = std::function<std::unique_ptr<TActForm>(const std::string& name)>;

// Adds (or replaces) the constructor of `form_class` ("TfResize").
void register_action_form(const std::string& form_class, ActFormFactory factory);
void unregister_action_form(const std::string& form_class);
bool has_action_form(std::string_view form_class);

// The dialog for an action name ("Resize2" → the resize dialog), or null. The dialog comes
// with `name` set to the lower-case name and `loading` still on.
std::unique_ptr<TActForm> create_action_form(std::string_view action_name);

// Every registered dialog class, sorted, and a dialog of one of them (null when none).
std::vector<std::string> registered_action_form_classes();
std::unique_ptr<TActForm> create_action_form_of_class(std::string_view form_class);

// The dialogs built into the program; the main window calls it once.
void register_builtin_action_forms();

}  // namespace pav::gui
