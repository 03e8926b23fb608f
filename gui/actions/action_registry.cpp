/*
 * Holds the map from dialog class to factory and makes the action dialogs from it. An action name
 * is first turned into its class by action_form_class and the class is then looked up, so
 * different names can open the same dialog. register_builtin_action_forms has to run before a
 * built-in dialog can be made; it also registers the codecs in which create_action_form_of_class
 * finds a name. Both create functions give the caller a dialog it owns with loading still on, so
 * changes stay inside it until that flag is cleared.
 */
#include "gui/actions/action_registry.h"

#include <map>

#include "gui/actions/background_dialogs.h"
#include "gui/actions/canvas_dialog.h"
#include "gui/actions/colour_dialogs.h"
#include "gui/actions/geometry_dialogs.h"
#include "gui/actions/picture_dialogs.h"
#include "gui/actions/shapes_dialog.h"
#include "gui/actions/slider_dialogs.h"
#include "gui/actions/stylize_dialog.h"
#include "gui/actions/text_watermark_dialog.h"
#include "gui/actions/tone_dialogs.h"
#include "gui/logic/action_kinds.h"
#include "gui/logic/actions/dialog_codecs.h"

namespace pav::gui {

namespace {

// The map is built on the first call, so registering works at any time, even while other statics
// are still being set up. std::less<> lets find take a string_view without building a string.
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
  // A class can be stored with an empty std::function; calling it would throw, so it counts as no
  // dialog.
  if (it == factories().end() || !it->second) return nullptr;
  const std::string n = lower_ascii(action_name);
  std::unique_ptr<TActForm> form = it->second(n);
  if (form) {
    // Set here as well as passed to the factory, so the name is right even if a registered factory
    // ignores its argument.
    form->name = n;
    form->loading = true;
  }
  return form;
}

std::vector<std::string> registered_action_form_classes() {
  std::vector<std::string> out;
  // The map iterates in key order, which is what makes the list sorted.
  for (const auto& [form_class, factory] : factories())
    if (factory) out.push_back(form_class);
  return out;
}

std::unique_ptr<TActForm> create_action_form_of_class(std::string_view form_class) {
  const auto it = factories().find(form_class);
  if (it == factories().end() || !it->second) return nullptr;
  // The name of the first command the dialog writes, as the add-action menu would give it.
  std::string n;
  // The first codec of this class that has a keyword decides. If none matches, n stays empty and
  // the dialog is made with an empty name.
  for (const ActionCodecInfo& c : registered_action_codecs())
    if (c.form_class == form_class && !c.keywords.empty()) {
      n = lower_ascii(c.keywords.front());
      break;
    }
  std::unique_ptr<TActForm> form = it->second(n);
  if (form) {
    form->name = n;
    form->loading = true;
  }
  return form;
}

namespace {

template <class Form>
void add_form(const std::string& form_class) {
  // The lambda captures nothing; Form is fixed by the template, and its unique_ptr converts to one
  // of TActForm.
  register_action_form(form_class, [](const std::string& n) { return std::make_unique<Form>(n); });
}

}  // namespace

// Each string must be spelled exactly as action_form_class returns it, or the lookup by action
// name finds nothing.
void register_builtin_action_forms() {
  add_form<TfCrop>("TfCrop");
  add_form<TfResize>("TfResize");
  add_form<TfAutoCrop>("TfAutoCrop");
  add_form<TfAutoRotate>("TfAutoRotate");
  add_form<TfMirror>("TfMirror");
  add_form<TfSplit>("TfSplit");
  add_form<TfBC>("TfBC");
  add_form<TfColorBalance>("TfColorBalance");
  add_form<TfHueSaturation>("TfHueSaturation");
  add_form<TfGammaCorrection>("TfGammaCorrection");
  add_form<TfColorDepth>("TfColorDepth");
  add_form<TfBlackWhite>("TfBlackWhite");
  add_form<TfInvert>("TfInvert");
  add_form<TfAntiAliasing>("TfAntiAliasing");
  add_form<TfBlur>("TfBlur");
  add_form<TfBorder>("TfBorder");
  add_form<TfNoise>("TfNoise");
  add_form<TfJpeg>("TfJpeg");
  add_form<TfLens>("TfLens");
  add_form<TfAutoContrast>("TfAutoContrast");
  add_form<TfBlackWhiteNoiseRemove>("TfBlackWhiteNoiseRemove");
  add_form<TfUpscale>("TfUpscale");
  add_form<TfSharp>("TfSharp");
  add_form<TfJpegResize>("TfJpegResize");
  add_form<TfExposure>("TfExposure");
  add_form<TfSeparate>("TfSeparate");
  add_form<TfAutoEnhance>("TfAutoEnhance");
  add_form<TfStylize>("TfStylize");
  add_form<TfImageWatermark>("TfImageWatermark");
  add_form<TfBackgroundChange>("TfBackgroundChange");
  add_form<TfTextWatermark>("TfTextWatermark");
  add_form<TfCanvasSize>("TfCanvasSize");
  add_form<TfPrimitives>("TfPrimitives");
  add_form<TfStaticBackground>("TfStaticBackground");
  add_form<TfImageReplace>("TfImageReplace");
  add_form<TfClone>("TfClone");
  add_form<TfRotate>("TfRotate");
  add_form<TfSquare>("TfSquare");
  add_form<TfPhotoFilter>("TfPhotoFilter");
  add_form<TfSelectiveColorChange>("TfSelectiveColorChange");
  add_form<TfShadow>("TfShadow");
  add_form<TfWhiteBalance>("TfWhiteBalance");
  // What the tab strip and the actions files know of each dialog without making one.
  for (const DialogCodec& c : dialog_codecs()) {
    ActionCodecInfo info;
    info.form_class = std::string(c.form_class);
    // The keywords are views, so each is copied into a string that the registered info owns.
    for (std::string_view k : c.written) info.keywords.emplace_back(k);
    info.default_command = c.default_command;
    register_action_codec(std::move(info));
  }
}

}  // namespace pav::gui
