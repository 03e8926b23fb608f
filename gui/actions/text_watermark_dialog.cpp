/*
 * Builds the text watermark page and keeps its widgets and model_ in step. A widget signal runs a
 * small lambda through edit() that changes the model, and show_model() writes the model back into
 * the widgets. show_view() only switches visibility by advanced_, so a value hidden in one view
 * still lives in the model. The constructor creates the widgets before it connects or shows them,
 * and Init() then fills the font family box and connects it.
 */
#include "gui/actions/text_watermark_dialog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>

#include "gui/common/fonts.h"
#include "gui/logic/actions/picture_codecs.h"

namespace pav::gui {

using namespace kit;

namespace {

// The row number is the stored value: cmbEXIF passes it straight to info_index and show_model()
// selects by it. Row 8 is "Page number", so moving or inserting a caption changes what existing
// indexes mean.
const QStringList kInfoFieldCaptions = {"File name",
                                         "Copyright information",
                                         "Image description",
                                         "Full date time",
                                         "Month/Day",
                                         "Day.Month.Year",
                                         "Time",
                                         "User comment",
                                         "Page number",
                                         "File name w/o extension",
                                         "Patient name (dicom)",
                                         "Patient birthdate (dicom)",
                                         "Acquisition date (dicom)",
                                         "Acquisition time (dicom)"};

// The first three rows are the named sizes, with the codes -1, -2 and -3 in that order.
// size_box_code() and show_model() both count on them being rows 0 to 2; the rest are plain
// numbers.
const QStringList kSizes = {"Small", "Medium", "Large", "8",  "9",  "10", "11", "12", "14", "16",
                            "18",    "20",     "22",    "24", "26", "28", "36", "48", "72"};

}  // namespace

// The connections and show_silently() come last because showing the model touches nearly every
// widget made here. The family box is still without rows at this point; Init() fills it.
TfTextWatermark::TfTextWatermark(std::string n) : TwoViewForm("fTextWatermark", std::move(n)) {
  setWindowTitle("Text Watermark");
  auto* g = new QGridLayout(this);
  add_views(g, 0);
  lbTWatermarkText = label(this, "lbTWatermarkText", "Text");
  edTWatermark = kit::edit(this, "edTWatermark", {});
  edTWatermark->setMinimumWidth(edTWatermark->fontMetrics().horizontalAdvance(QString(24, 'x')));
  Button1 = new QPushButton("©", this);
  Button1->setObjectName("Button1");
  Button1->setToolTip("Add copyright symbol");
  Button1->setAccessibleName("Add copyright symbol");
  Button1->setMinimumWidth(Button1->sizeHint().width());
  btnTWatermarkFont1 = new QPushButton("Font...", this);
  btnTWatermarkFont1->setObjectName("btnTWatermarkFont1");
  btnTWatermarkFont1->setToolTip("Choose font");
  g->addWidget(lbTWatermarkText, 1, 0);
  auto* text_line = new QHBoxLayout;
  text_line->addWidget(edTWatermark, 1);
  text_line->addWidget(Button1);
  text_line->addWidget(btnTWatermarkFont1);
  g->addLayout(text_line, 1, 1, 1, 3);
  cbTWatermarkImgInfo = check(this, "cbTWatermarkImgInfo", "Place image info", false);
  cmbEXIF = combo(this, "cmbEXIF", kInfoFieldCaptions, 0);
  g->addWidget(cbTWatermarkImgInfo, 2, 0);
  g->addWidget(cmbEXIF, 2, 1, 1, 2);
  g->addWidget(label(this, "lbTWatermarkPosition", "Position"), 3, 0);
  position_ = position_row(this, g, 3, "edTWatermarkX", "edTWatermarkY");
  Label2 = label(this, "Label2", "Font");
  FontComboBox1 = new QComboBox(this);
  FontComboBox1->setObjectName("FontComboBox1");
  FontComboBox1->setEditable(true);
  // Text typed here or in the size box must not become a new row, so both lists keep the rows they
  // were filled with.
  FontComboBox1->setInsertPolicy(QComboBox::NoInsert);
  FontComboBox1->setMinimumWidth(FontComboBox1->fontMetrics().horizontalAdvance("Liberation Sans Narrow") + 48);
  ComboBox2 = combo(this, "ComboBox2", kSizes, 1);
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->setMinimumWidth(ComboBox2->fontMetrics().horizontalAdvance("Medium") + 48);
  color_ = new ColorField(this);
  g->addWidget(Label2, 4, 0);
  auto* font_line = new QHBoxLayout;
  font_line->addWidget(FontComboBox1, 1);
  font_line->addWidget(ComboBox2);
  g->addLayout(font_line, 4, 1, 1, 3);
  // The colour under the font: beside it the row is wider than the editing step's tabs.
  g->addWidget(color_, 5, 1, 1, 3);
  lbAngle = label(this, "lbAngle", "Rotate");
  cmbAngle = angle_box(this, "cmbAngle", "0");
  lbdegrees = label(this, "lbdegrees", "degrees");
  g->addWidget(lbAngle, 6, 0);
  auto* angle_line = new QHBoxLayout;
  angle_line->addWidget(cmbAngle);
  angle_line->addWidget(lbdegrees);
  angle_line->addStretch(1);
  g->addLayout(angle_line, 6, 1, 1, 2);
  opacity_ = slider_row(this, g, 7, "lbTWatermarkOpacity11", "Opacity", "trbOpacity", kOpacityRange, 100, "Label178", "%");
  cbPageNumber = check(this, "cbPageNumber", "Apply to the page number", false);
  edPage = spin(this, "edPage", kPageRange, 1);
  g->addWidget(cbPageNumber, 8, 0, 1, 2);
  g->addWidget(edPage, 8, 2);
  g->setRowStretch(9, 1);
  g->setColumnStretch(1, 1);

  on_text(edTWatermark, &TextWatermarkModel::text);
  // The symbol goes into the model's text, not directly into the box. The cursor is read before
  // the edit and put back behind the symbol: with the cursor at 2, "abc" becomes "ab©c" and the
  // cursor goes to 3.
  connect(Button1, &QPushButton::clicked, this, [this] {
    const int at = edTWatermark->cursorPosition();
    QString t = edTWatermark->text();
    t.insert(at, QString("©"));
    edit([&](TextWatermarkModel& m) { m.text = t.toStdString(); });
    edTWatermark->setCursorPosition(at + 1);
  });
  on_toggled(cbTWatermarkImgInfo, [](TextWatermarkModel& m, bool on) { m.info_on = on; });
  on_activated(cmbEXIF, [](TextWatermarkModel& m, int i) { m.info_index = i, m.info_on = true; });
  on_value(position_.x, [](TextWatermarkModel& m, int v) { m.x = v; });
  on_value(position_.y, [](TextWatermarkModel& m, int v) { m.y = v; });
  on_activated(position_.unit, [](TextWatermarkModel& m, int i) { m.position = i; });
  on_angle(cmbAngle, &TextWatermarkModel::angle);
  on_value(opacity_.bar, [](TextWatermarkModel& m, int v) { m.opacity = v; });
  on_toggled(cbPageNumber, [](TextWatermarkModel& m, bool on) { m.page_on = on; });
  on_value(edPage, [](TextWatermarkModel& m, int v) { m.page = v; });
  on_colour(color_, &TextWatermarkModel::color);
  // This one signal covers both typing and picking a row. The code is worked out from the box's
  // text, not from the row number, as a typed size need not be in the list.
  connect(ComboBox2, &QComboBox::editTextChanged, this, [this] {
    const int code = size_box_code();
    edit([&](TextWatermarkModel& m) { m.size = code; });
  });
  connect(btnTWatermarkFont1, &QPushButton::clicked, this, &TfTextWatermark::btnTWatermarkFont1Click);
  show_silently();
  advSimpleOnClick();
}

// The size the box's text stands for. Captions are compared case-folded at run time, since a
// language file may translate them.
int TfTextWatermark::size_box_code() const {
  // The captions are read from the box, not from kSizes, so translated rows are matched too. Both
  // sides are folded first: a typed "LARGE" and the row "Large" are each passed on as "large".
  std::array<std::string, 3> captions;
  for (int i = 0; i < 3; ++i) captions[size_t(i)] = ComboBox2->itemText(i).toCaseFolded().toStdString();
  return typed_size_code(ComboBox2->currentText().toCaseFolded().toStdString(), captions);
}

// Refills the family box from font_families(), or from list_font_families() if that gives nothing.
// Names starting with '@' are dropped: on Windows they are the vertical-writing twins of ordinary
// fonts. Signals are blocked so that clearing and filling the box does not pass for a choice by
// the user.
void TfTextWatermark::fill_families() {
  QStringList families = font_families();
  if (families.isEmpty()) list_font_families(families);
  families.erase(std::remove_if(families.begin(), families.end(), [](const QString& f) { return f.startsWith('@'); }),
                 families.end());
  families.sort(Qt::CaseInsensitive);
  QSignalBlocker block(FontComboBox1);
  FontComboBox1->clear();
  FontComboBox1->addItems(families);
}

// Filling the list replaces the box's text, so the model is shown again afterwards to bring its
// own family back. The unique connections keep a repeated Init() from making family_committed()
// run twice for one signal.
void TfTextWatermark::Init() {
  fill_families();
  // Picking a row arrives through activated; typed text arrives through editingFinished, on Enter
  // or when the box loses focus.
  connect(FontComboBox1, &QComboBox::activated, this, &TfTextWatermark::family_committed, Qt::UniqueConnection);
  connect(FontComboBox1->lineEdit(), &QLineEdit::editingFinished, this, &TfTextWatermark::family_committed,
          Qt::UniqueConnection);
  show_silently();
  advSimpleOnClick();
}

// Takes the family only once it is committed, so a half-typed name does not reach the model. Outer
// spaces are cut, and a blank box leaves the model's family as it was.
void TfTextWatermark::family_committed() {
  const std::string family = FontComboBox1->currentText().trimmed().toStdString();
  if (!family.empty()) edit([&](TextWatermarkModel& m) { m.family = family; });
}

// Opens the font dialog on a QFont built from the model and turns the result into a FontChoice.
// The dialog changes the font object in place; if it is cancelled, the model is not touched.
void TfTextWatermark::btnTWatermarkFont1Click() {
  const FontChoice start = font_start(model_);
  QFont font(QString::fromStdString(start.family));
  font.setPointSize(start.points);
  font.setBold(start.bold);
  font.setItalic(start.italic);
  font.setUnderline(start.underline);
  font.setStrikeOut(start.strike);
  if (!choose_font_dialog(font, this)) return;
  // The values are matched to FontChoice by position, so their order must follow its fields.
  // pointSize() is -1 for a font sized in pixels; in that case the starting size is kept.
  FontChoice chosen{font.family().toStdString(), font.bold(),      font.italic(),
                    font.underline(),            font.strikeOut(), font.pointSize() > 0 ? font.pointSize() : start.points};
  edit([&](TextWatermarkModel& m) { apply_font_choice(m, chosen); });
}

// The two lists share no widget: the first shows in the simple view, the second in the advanced
// one. Widgets in neither list, such as the text, the image info and the position, stay visible in
// both. A new widget for one view has to be added to its list.
void TfTextWatermark::show_view() {
  for (QWidget* w : std::initializer_list<QWidget*>{FontComboBox1, ComboBox2, Label2, color_}) w->setVisible(!advanced_);
  for (QWidget* w : std::initializer_list<QWidget*>{btnTWatermarkFont1, lbAngle, cmbAngle, lbdegrees, opacity_.caption,
                                                    opacity_.bar, opacity_.value, cbPageNumber, edPage})
    w->setVisible(advanced_);
}

// Copies the model into the widgets and derives which of them are enabled. The text and the image
// info exclude each other: with info_on set, the text widgets are greyed and cmbEXIF is usable,
// otherwise the reverse.
void TfTextWatermark::show_model() {
  set_text(edTWatermark, model_.text);
  const bool info = model_.info_on;
  for (QWidget* w : std::initializer_list<QWidget*>{lbTWatermarkText, edTWatermark, Button1}) w->setEnabled(!info);
  cbTWatermarkImgInfo->setChecked(info);
  cmbEXIF->setCurrentIndex(model_.info_index);
  cmbEXIF->setEnabled(info);
  set_value(position_.x, model_.x);
  set_value(position_.y, model_.y);
  position_.unit->setCurrentIndex(model_.position);
  set_box_text(cmbAngle, model_.angle);
  opacity_.show(model_.opacity);
  cbPageNumber->setChecked(model_.page_on);
  set_value(edPage, model_.page);
  edPage->setEnabled(model_.page_on);
  const QString family = QString::fromStdString(model_.family);
  set_box_text(FontComboBox1, model_.family);
  // The family is written as chosen; the tip names what fontconfig draws it with.
  const QString drawn = QFontInfo(QFont(family)).family();
  // The tip is the family alone if the drawn font has the same name apart from case; otherwise the
  // drawn name follows in brackets.
  FontComboBox1->setToolTip(drawn.compare(family, Qt::CaseInsensitive) == 0 ? family
                                                                            : family + " (" + tr("drawn as") + " " + drawn + ")");
  if (model_.size >= -3 && model_.size <= -1) {
    // Turns a named size into its row: -1 gives 0 (Small), -2 gives 1 (Medium), -3 gives 2
    // (Large).
    const int item = -1 - model_.size;
    if (ComboBox2->currentText() != ComboBox2->itemText(item)) ComboBox2->setCurrentIndex(item);
  } else if (size_box_code() != model_.size) {
    // Reached only if the box's text stands for another size than the model's. Text that already
    // means the right number is left as typed, so it is not rewritten under the user's cursor.
    set_box_text(ComboBox2, int_text(model_.size));
  }
  color_->set_color(model_.color);
}

}  // namespace pav::gui
