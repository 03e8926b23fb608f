/*
 * Checks that ticked PDF passwords are filled in, and writes settings to a file through a copy
 * whose passwords are empty.
 */
#include "gui/logic/pdf_passwords.h"

namespace pav::gui {

std::string password_problem(const TMainSettings& s) {
  if (s.pdf_set_user_password && s.pdf_user_password.empty())
    return "The PDF \"Document Open password\" is ticked but empty: type a password or untick the box.";
  if (s.pdf_set_owner_password && s.pdf_owner_password.empty())
    return "The PDF \"Permissions password\" is ticked but empty: type a password or untick the box.";
  return {};
}

TMainSettings without_passwords(const TMainSettings& settings) {
  TMainSettings copy = settings;
  copy.pdf_user_password.clear();
  copy.pdf_owner_password.clear();
  return copy;
}

void write_without_passwords(TMainSettings& settings, const std::string& file, int mode) {
  TMainSettings copy = without_passwords(settings);
  copy.write_ini_settings(file, mode);
  // The passwords leave `settings` only after the write has returned, so a throwing writer leaves
  // `settings` untouched. The copy then replaces it, carrying the writer's changes.
  copy.pdf_user_password = std::move(settings.pdf_user_password);
  copy.pdf_owner_password = std::move(settings.pdf_owner_password);
  settings = std::move(copy);
}

}  // namespace pav::gui
