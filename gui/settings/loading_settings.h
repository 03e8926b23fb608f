#pragma once
// TfLoadingSettings ("Loading settings"): how sources are read, rasterised and paged, on twenty
// pages chosen from a category list. Every control is tied to a settings field through the page
// tables of gui/logic/loading_pages; the SVG font and PLT pen pages hold lists edited in their own
// small editors. OK first stops the page renderer and waits for its end, then writes, then tells
// the host, which reruns the preview and the tips.
#include <functional>

#include "gui/logic/loading_pages.h"
#include "gui/settings/category_dialog.h"

class QTreeWidget;

namespace pav::gui {

class ColorSwatch;
class TfNewEditPLTColors;
class TfNewEditSVGFonts;

class TfLoadingSettings : public CategoryDialog {
  Q_OBJECT
 public:
  TfLoadingSettings(GuiHost* host, TfNewEditSVGFonts* fonts, TfNewEditPLTColors* pens, QWidget* parent = nullptr);

  void read_settings() override;
  bool write_settings() override;

  const loading_pages::Lists& lists() const { return lists_; }
  // Period of the frame rate typed (0 when it is no positive number).
  double fr_hz = 0;

  // Runs before the colour picker opens over the transparency swatch (a panel stays open).
  std::function<void()> before_picker;
  // The folder picker of the font path (tests replace it); an empty answer is a cancel.
  std::function<QString(QWidget* parent)> choose_folder;

  // The list buttons, as their clicks run them.
  void add_font();
  void remove_font();
  void edit_font();
  void add_pen();
  void remove_pen();
  void edit_pen();

 private:
  QWidget* make_list(const settings_pages::Control& c, QWidget* parent);
  void show_lists();
  void list_buttons();
  void rate_edited();

  TfNewEditSVGFonts* fonts_editor_;
  TfNewEditPLTColors* pens_editor_;
  loading_pages::Lists lists_;
  QTreeWidget* fonts_ = nullptr;
  QTreeWidget* pens_ = nullptr;
};

}  // namespace pav::gui
