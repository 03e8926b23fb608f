#include "gui/actions/page_parts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "gui/actions/model_form.h"
#include "gui/logic/actions/codec_support.h"

namespace pav::gui {

namespace {

FileChooser& chooser() {
  static FileChooser c = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner); };
  return c;
}

RefusalNotice& refusal() {
  static RefusalNotice r = [](QWidget* owner, const QString& text) { QMessageBox::warning(owner, QString(), text); };
  return r;
}

}  // namespace

void set_file_chooser(FileChooser c) { chooser() = std::move(c); }
void set_refusal_notice(RefusalNotice r) { refusal() = std::move(r); }

QString choose_picture_file(QWidget* owner) {
  const QString path = chooser()(owner);
  if (path.isEmpty()) return {};
  if (has_line_break(path.toStdString())) {
    refusal()(owner, owner->tr(kLineBreakPathRefused.data()));
    return {};
  }
  return path;
}

PictureRow picture_row(QWidget* page, QGridLayout* g, int row, const QString& caption_name, const QString& caption,
                       const QString& edit_name, const QString& button_name) {
  PictureRow r;
  r.caption = kit::label(page, caption_name, caption);
  r.edit = kit::edit(page, edit_name, {});
  r.edit->setMinimumWidth(r.edit->fontMetrics().horizontalAdvance(QString(28, 'x')));
  r.browse = new QPushButton("...", page);
  r.browse->setObjectName(button_name);
  r.browse->setAccessibleName(page->tr("Choose file"));
  r.browse->setToolTip(page->tr("Choose file"));
  r.browse->setMinimumWidth(r.browse->fontMetrics().horizontalAdvance("...") + 24);
  r.caption->setBuddy(r.edit);
  g->addWidget(r.caption, row, 0);
  auto* line = new QHBoxLayout;
  line->addWidget(r.edit, 1);
  line->addWidget(r.browse);
  g->addLayout(line, row, 1, 1, 3);
  return r;
}

QComboBox* angle_box(QWidget* page, const QString& name, const QString& text) {
  auto* c = new QComboBox(page);
  c->setObjectName(name);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems({"45", "90", "180", "270"});
  c->setEditText(text);
  c->setMinimumWidth(c->fontMetrics().horizontalAdvance("3600") + 48);
  return c;
}

void set_box_text(QComboBox* c, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (c->currentText() != t) c->setEditText(t);
}

PositionRow position_row(QWidget* page, QGridLayout* g, int row, const QString& x_name, const QString& y_name) {
  PositionRow p;
  p.x_caption = kit::label(page, "lb" + x_name.mid(2), "X =");
  p.y_caption = kit::label(page, "lb" + y_name.mid(2), "Y =");
  p.x = kit::spin(page, x_name, {0, 100000}, 50);
  p.y = kit::spin(page, y_name, {0, 100000}, 50);
  p.unit = kit::combo(page, "cmbPosition", {"percents", "pixels"}, 0);
  auto* line = new QHBoxLayout;
  line->addWidget(p.x_caption);
  line->addWidget(p.x);
  line->addWidget(p.y_caption);
  line->addWidget(p.y);
  line->addWidget(p.unit);
  line->addStretch(1);
  g->addLayout(line, row, 1, 1, 3);
  return p;
}

SheetRows sheet_rows(QWidget* page, QGridLayout* g, int row) {
  const QStringList units = {"pixels", "inches", "cm"};
  SheetRows s;
  s.width = kit::edit(page, "edCanvasWidth", "100");
  s.height = kit::edit(page, "edCanvasHeight", "100");
  s.res = kit::edit(page, "edRes", "300");
  s.width_unit = kit::combo(page, "cmbResizeWidth", units, 0);
  s.height_unit = kit::combo(page, "cmbResizeHeight", units, 0);
  s.res_unit = kit::combo(page, "cmbRes", {"pixels/inch", "pixels/cm"}, 0);
  const auto line = [&](int r, const QString& name, const QString& caption, QLineEdit* e, QComboBox* c) {
    g->addWidget(kit::label(page, name, caption), r, 0);
    g->addWidget(e, r, 1);
    g->addWidget(c, r, 2);
  };
  line(row, "lbWidth", "Width", s.width, s.width_unit);
  line(row + 1, "lbHeight", "Height", s.height, s.height_unit);
  line(row + 2, "lbResolution", "Resolution", s.res, s.res_unit);
  return s;
}

void show_sheet(const SheetRows& s, const std::string& width, const std::string& height, const std::string& res,
                int size_unit, int res_unit) {
  kit::set_text(s.width, width);
  kit::set_text(s.height, height);
  kit::set_text(s.res, res);
  s.width_unit->setCurrentIndex(size_unit);
  s.height_unit->setCurrentIndex(size_unit);
  s.res_unit->setCurrentIndex(res_unit);
}

}  // namespace pav::gui
