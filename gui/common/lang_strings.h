#pragma once
// A form that is never shown: a store of translatable texts (labels read by name) and of the
// ready-made tip panels the main window shows. A language file translates it like any form.
#include <QString>
#include <QWidget>

#include "gui/common/gui_host.h"

class QLabel;

namespace pav::gui {

// One tip panel: labels in a flow layout; clicking opens its settings page, hovering keeps it.
class TipPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Opens { Nothing, SavingSettings, LoadingSettings };
  TipPanel(QWidget* parent, const QString& name, Opens opens, int page, GuiHost* host);

  // The tip as one paragraph: its parts (labels a language file names) joined by single blanks,
  // none before a full stop, the link part in the link colour, wrapped at word breaks.
  void compose();
  QString plain_text() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* text_;
  Opens opens_;
  int page_;
  GuiHost* host_;
};

class TfLangStrings : public QWidget {
  Q_OBJECT
 public:
  explicit TfLangStrings(GuiHost* host = nullptr, QWidget* parent = nullptr);

  // The text of a label by name; empty for an unknown name.
  QString text(const QString& label) const;
  TipPanel* tip(const QString& layout) const;
  // Label72 := "W x H" of the vector-to-raster size.
  void set_vector_to_raster_size(int width, int height);
  // Label73 := the method name of Label52, Label53 or Label54 for method 1, 2 or 3.
  void set_raster_to_vector_method(int method);

 private:
  QLabel* label(const QString& name) const;
};

}  // namespace pav::gui
