/*
 * Builds the gallery page and keeps it in step with its model. The constructor makes one tile per
 * look with a placeholder picture; a click goes through Panel1Click() into the model, and
 * show_model() marks the chosen tile and shows or hides the intensity row. Update_bitmaps() later
 * swaps the placeholders for thumbnails, matched by position, and eventFilter() takes over the
 * wheel above the gallery.
 */
#include "gui/actions/stylize_dialog.h"

#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "gui/common/flow_layout.h"

namespace pav::gui {

namespace {

constexpr int kTile = 96;  // the picture's side; the caption goes under it

// Until the main window has made the thumbnails: a neutral picture with the look's initial.
QPixmap placeholder(const QString& caption, qreal dpr) {
  // The bitmap is sized in device pixels and then given its ratio, so the painting below works in
  // logical units: at a ratio of 2 it is 192 pixels wide and still drawn as 96.
  QPixmap p(QSize(kTile, kTile) * dpr);
  p.setDevicePixelRatio(dpr);
  p.fill(QColor(0xE8, 0xE8, 0xE8));
  QPainter g(&p);
  QFont f = g.font();
  f.setPixelSize(kTile / 3);
  g.setFont(f);
  g.setPen(QColor(0x90, 0x90, 0x90));
  g.drawText(QRect(0, 0, kTile, kTile), Qt::AlignCenter, caption.left(1));
  return p;
}

}  // namespace

TfStylize::TfStylize(std::string n) : ModelForm("fStylize", std::move(n)) {
  setWindowTitle("Stylize");
  auto* g = new QGridLayout(this);
  intensity_ = slider_row(this, g, 0, "lbIntensity", "Intensity", "TrackBar1", IntRange{0, 100},
                          kStylizeDefaultIntensity, "Label41");
  VertScrollBox1 = new QScrollArea(this);
  VertScrollBox1->setObjectName("VertScrollBox1");
  VertScrollBox1->setWidgetResizable(true);
  VertScrollBox1->setFrameShape(QFrame::NoFrame);
  // No parent yet: setWidget() below hands it to the scroll area, which then owns it and its
  // tiles.
  auto* flow = new QWidget;
  flow->setObjectName("FlowLayoutStylize");
  auto* layout = new FlowLayout(flow, 4);
  for (int tag = 1; tag <= kStylizeLooks; ++tag) {
    auto* t = new QToolButton(flow);
    t->setObjectName(QString("Panel%1").arg(tag));
    t->setProperty("Tag", tag);
    // Tags run from 1 and looks from 0, hence tag - 1 here and in Panel1Click().
    t->setText(QString::fromUtf8(stylize_caption(tag - 1)));
    t->setToolTip(t->text());
    t->setAccessibleName(t->text());
    t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    t->setIconSize(QSize(kTile, kTile));
    t->setIcon(placeholder(t->text(), devicePixelRatioF()));
    t->setAutoRaise(true);
    t->setMinimumWidth(kTile + 12);
    connect(t, &QToolButton::clicked, this, [this, tag] { Panel1Click(tag); });
    layout->addWidget(t);
    tiles_.push_back(t);
  }
  VertScrollBox1->setWidget(flow);
  VertScrollBox1->viewport()->installEventFilter(this);
  g->addWidget(VertScrollBox1, 1, 0, 1, 3);
  g->setRowStretch(1, 1);
  on_value(intensity_.bar, [](StylizeModel& m, int v) { m.intensity = v; });
  show_silently();
}

void TfStylize::Panel1Click(int tag) {
  edit([tag](StylizeModel& m) {
    m.sel_ind = tag - 1;
    m.highlighted = tag - 1;
  });
}

void TfStylize::DeselectAll() {
  for (QToolButton* t : tiles_) t->setStyleSheet("QToolButton { background: transparent; }");
}

void TfStylize::show_model() {
  DeselectAll();
  // A highlighted of -1 gives tag 0, for which tile() returns null, so no tile is marked.
  if (QToolButton* t = tile(model_.highlighted + 1))
    t->setStyleSheet(QString("QToolButton { background: %1; border-radius: 4px; }").arg(QColor(kHighlight).name()));
  // The row follows sel_ind while the mark above follows highlighted; a click sets both alike.
  const bool on = stylize_has_intensity(model_.sel_ind);
  intensity_.caption->setVisible(on);
  intensity_.bar->setVisible(on);
  intensity_.value->setVisible(on);
  intensity_.show(model_.intensity);
}

void TfStylize::Update_bitmaps(const std::vector<QImage>& thumbnails) {
  // Stops at the shorter list, and a null image leaves its tile's present picture.
  for (size_t k = 0; k < tiles_.size() && k < thumbnails.size(); ++k)
    if (!thumbnails[k].isNull())
      tiles_[k]->setIcon(QPixmap::fromImage(
          thumbnails[k].scaled(QSize(kTile, kTile) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool TfStylize::eventFilter(QObject* watched, QEvent* event) {
  if (watched == VertScrollBox1->viewport() && event->type() == QEvent::Wheel) {
    // Half the wheel's way, rounded toward zero, and only up and down.
    auto* w = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = VertScrollBox1->verticalScrollBar();
    // A notch of 120 moves the bar by 60, upwards for a positive delta. Returning true keeps the
    // scroll area from adding its own step.
    bar->setValue(bar->value() - w->angleDelta().y() / 2);
    return true;
  }
  return ModelForm::eventFilter(watched, event);
}

}  // namespace pav::gui
