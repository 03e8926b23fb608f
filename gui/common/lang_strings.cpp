/*
 * Holds translatable texts as named labels and assembles tip panels from such labels. The parts of
 * a tip stay hidden and serve as storage, so a language file can set each one by its object name;
 * compose() then reads them back and fills the one label the user sees. Texts may change after
 * construction, so a panel composes again when it is shown. The two setters at the end write
 * run-time values into parts of two tips, and those values appear at the next compose().
 */
#include "gui/common/lang_strings.h"

#include <QLabel>
#include <QMouseEvent>

#include <QVBoxLayout>

namespace pav::gui {

namespace {

struct Text {
  const char* name;
  const char* text;
  bool link = false;
};

// The labels stand in reading order: they become children of the panel in this order, and
// compose() joins them in it.
struct Tip {
  const char* name;
  TipPanel::Opens opens;
  int page;
  std::vector<Text> labels;
};

QLabel* make_label(QWidget* parent, const Text& t) {
  auto* l = new QLabel(QString::fromUtf8(t.text), parent);
  l->setObjectName(t.name);
  // The style sheet and cursor affect this label alone. The property is what compose() checks to
  // colour the same words inside the joined paragraph.
  if (t.link) {
    l->setStyleSheet("color: #0076B7;");
    l->setCursor(Qt::PointingHandCursor);
    l->setProperty("tip_link", true);
  }
  return l;
}

}  // namespace

// The name becomes the object name by which TfLangStrings::tip() finds the panel. The host may be
// null; the mouse handlers then do no more than the base class.
TipPanel::TipPanel(QWidget* parent, const QString& name, Opens opens, int page, GuiHost* host)
    : QWidget(parent), opens_(opens), page_(page), host_(host) {
  setObjectName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  text_ = new QLabel(this);  // unnamed: no language file addresses it
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::RichText);
  text_->setTextInteractionFlags(Qt::NoTextInteraction);  // a press anywhere on the tip opens its page
  column->addWidget(text_);
}

void TipPanel::compose() {
  // Both strings grow in step: plain feeds plain_text() and decides where blanks go, html carries
  // the colour. In FlowLayout1 the last part "." follows "Multipage files" without a blank, giving
  // "Multipage files.", while the parts before it are separated by one.
  QString html, plain;
  for (QLabel* part : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    // The output label is a child too; without this test the previous paragraph would be joined
    // into the new one.
    if (part == text_) continue;
    const QString t = part->text().simplified();
    if (t.isEmpty()) continue;
    // A sentence's mark follows its last word directly.
    const bool joined = plain.isEmpty() || QString(".,;:!?").contains(t.front());
    if (!joined) {
      plain += ' ';
      html += ' ';
    }
    plain += t;
    // Escaping is needed because the output label reads its text as rich text: a "<" or "&" from a
    // language file must show as a character, not act as markup.
    html += part->property("tip_link").toBool() ? "<span style=\"color:#0076B7\">" + t.toHtmlEscaped() + "</span>"
                                                : t.toHtmlEscaped();
  }
  text_->setText(html);
  setProperty("tip_text", plain);
}

// Gives the paragraph as of the last compose(), not the present texts of the parts.
QString TipPanel::plain_text() const { return property("tip_text").toString(); }

void TipPanel::showEvent(QShowEvent* event) {
  // Picks up what a language file or a setter changed in the parts since the last time. A change
  // made while the tip is visible waits for the next compose().
  compose();
  QWidget::showEvent(event);
}

void TipPanel::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Panels with Opens::Nothing pass this test but match neither line below, so a click on them has
  // no effect.
  if (!host_ || event->button() != Qt::LeftButton) return;
  if (opens_ == Opens::SavingSettings) host_->show_saving_settings(page_);
  if (opens_ == Opens::LoadingSettings) host_->show_loading_settings(page_);
}

void TipPanel::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (host_) host_->stop_tip_timer();
}

TfLangStrings::TfLangStrings(GuiHost* host, QWidget* parent) : QWidget(parent) {
  setObjectName("fLangStrings");
  static const Text kLabels[] = {
      {"Label1", "Files to convert"}, {"Label2", "Image editing"}, {"Label3", "Same as source folder"},
      {"Label4", "Subfolder:"},       {"Label5", "Select folder"}, {"Label16", "Restore"},
      {"Label17", "Converted"},       {"Label18", "Maximize"},     {"Label19", "Same as source folder"},
      {"Label20", "Subfolder:"},      {"Label21", "Dimentions:"},  {"Label22", "Bytes"},
      {"Label23", "KB"},              {"Label24", "MB"},           {"Label25", "GB"},
      {"Label26", "Size:"},           {"Label27", "Date modified:"}, {"Label52", "centerline"},
      {"Label53", "outline"},         {"Label54", "outline with fill"}, {"Label63", "Adobe files"}};
  for (const Text& t : kLabels) make_label(this, t);

  using O = TipPanel::Opens;
  static const Tip kTips[] = {
      {"FlowLayout1", O::SavingSettings, 5,
       {{"Label66", "All multi-page files will be converted to multi-page files as the output format supports"},
        {"Label49", "multi-page data. This can be configured in the"},
        {"Label48", "Saving settings - Multipage files", true},
        {"Label75", "."}}},
      {"FlowLayout2", O::LoadingSettings, 17,
       {{"Label67", "Some vector formats will be converted to raster images of"},
        {"Label72", "1000x1000"},
        {"Label50", "pixels. This can be configured in the"},
        {"Label51", "Loading settings - Vector to raster", true},
        {"Label76", "."}}},
      {"FlowLayout3", O::SavingSettings, 3,
       {{"Label57", "Raster images will be converted to black and white vector images using"},
        {"Label73", "outline with fill"},
        {"Label56", "algorithm. This can be configured in the"},
        {"Label55", "Saving settings - Raster to vector", true},
        {"Label77", "."}}},
      {"FlowLayout4", O::SavingSettings, 0,
       {{"Label58", "The original files will be deleted, because the"},
        {"Label59", "Delete files after conversion"},
        {"Label60", "option is enabled. This can be configured in the"},
        {"Label61", "Saving settings - File options", true},
        {"Label78", "."}}},
      {"FlowLayout5", O::LoadingSettings, 4,
       {{"Label62", "You have set a high resolution for reading PDF and PostScript files, conversion may take a long time."},
        {"Label64", "This can be configured in the"},
        {"Label65", "Loading settings - PDF/EPS loading settings", true},
        {"Label79", "."}}},
      {"FlowLayout6", O::Nothing, 0,
       {{"Label68", "You have added"},
        {"Label69", "Image editing"},
        {"Label74", "action(s). When converting vector"},
        {"Label70", "images to vector, the quality may degrade."}}},
      {"FlowLayout8", O::LoadingSettings, 7,
       {{"Label600", "The level of detail when converting 3D files can be configured in the"},
        {"Label100", "Loading settings - 3D formats loading settings", true},
        {"Label110", "."}}},
  };
  for (const Tip& t : kTips) {
    auto* panel = new TipPanel(this, t.name, t.opens, t.page, host);
    // The parts keep the texts a language file gives them; the tip shows them as one paragraph.
    for (const Text& l : t.labels) make_label(panel, l)->hide();
    panel->setCursor(t.opens == TipPanel::Opens::Nothing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Gives plain_text() a value before the panel is first shown.
    panel->compose();
    panel->move(30, 20);  // every tip takes the same spot of the main window's tip area
  }
}

// The search goes through all levels, so it reaches the parts inside the tip panels as well as the
// direct labels. Null for an unknown name.
QLabel* TfLangStrings::label(const QString& name) const { return findChild<QLabel*>(name); }

QString TfLangStrings::text(const QString& name) const {
  const QLabel* l = label(name);
  return l ? l->text() : QString();
}

TipPanel* TfLangStrings::tip(const QString& layout) const { return findChild<TipPanel*>(layout); }

void TfLangStrings::set_vector_to_raster_size(int width, int height) {
  // Label72 is a part of FlowLayout2; width 800 and height 600 make it "800x600".
  if (QLabel* l = label("Label72")) l->setText(QString::number(width) + "x" + QString::number(height));
}

void TfLangStrings::set_raster_to_vector_method(int method) {
  static const char* const kNames[] = {"Label52", "Label53", "Label54"};
  if (method < 1 || method > 3) return;
  // Copies the name as it reads now: method 2 takes index 1, Label53, "outline" in English. A
  // language applied later does not renew the copy by itself, so call this again after a change of
  // language.
  if (QLabel* l = label("Label73")) l->setText(text(kNames[method - 1]));
}

}  // namespace pav::gui
