#include "gui/actions/action_registry.h"

#include <map>

#include "gui/logic/action_kinds.h"

namespace pav::gui {

namespace {

std::map<std::string, ActFormFactory, std::less<>>& factories() {
  static std::map<std::string, ActFormFactory, std::less<>> map;
  return map;
}

}  // namespace

void register_action_form(const std::string& form_class, ActFormFactory factory) {
  factories()[form_class] = std::move(factory);
}

void unregister_action_form(const std::string& form_class) { factories().erase(form_class); }

bool has_action_form(std::string_view form_class) { return factories().find(form_class) != factories().end(); }

std::unique_ptr<TActForm> create_action_form(std::string_view action_name) {
  const std::string_view form_class = action_form_class(action_name);
  if (form_class.empty()) return nullptr;
  const auto it = factories().find(form_class);
  if (it == factories().end() || !it->second) return nullptr;
  const std::string n = lower_ascii(action_name);
  std::unique_ptr<TActForm> form = it->second(n);
  if (form) {
    form->name = n;
    form->loading = true;
  }
  return form;
}

void register_builtin_action_forms() {
  // Each action dialog adds its line here when it lands.
}

}  // namespace pav::gui
