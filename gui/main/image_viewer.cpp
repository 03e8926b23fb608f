/*
 * Decodes a picture with a size limit and shows it in a scroll area at a chosen scale. The
 * picture, the scale and the viewport size together decide the scroll bar ranges, so a change to
 * one of them runs update_bars() again. Mouse and wheel input is not acted on here but sent out as
 * signals, leaving panning and zooming to the receiver.
 */
#include "gui/main/image_viewer.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "gui/logic/preview/zoom_math.h"

namespace pav::gui {

QImage load_fitted(const QString& file, QSize* full_size) {
  constexpr int kLoadLimit = 8000;
  QImageReader reader(file);
  reader.setDecideFormatFromContent(true);
  // The size is asked for before decoding so that the reader can scale while it reads. If the
  // format does not tell its size, the limit is not applied.
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > kLoadLimit || full.height() > kLoadLimit)) {
    const zoom::Size s = zoom::fit_within(full.width(), full.height(), kLoadLimit);
    reader.setScaledSize(QSize(s.width, s.height));
  }
  const QImage image = reader.read();
  // Reports the size before fitting, not that of the returned image; empty when decoding failed.
  if (full_size) *full_size = image.isNull() ? QSize() : full.isValid() ? full : image.size();
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

ImageViewer::ImageViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("ImageViewer1");
  // Without tracking, moved would be emitted only while a button is held.
  viewport()->setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
}

void ImageViewer::set_bitmap(const QImage& image) {
  image_ = image;
  update_bars();
  viewport()->update();
}

void ImageViewer::set_bitmap_scale(double s) {
  // Zero, negative and NaN scales all fall back to 1.
  scale_ = s > 0 ? s : 1;
  update_bars();
  viewport()->update();
}

QSizeF ImageViewer::view_size() const { return QSizeF(viewport()->width() * kkk(), viewport()->height() * kkk()); }

QPointF ImageViewer::viewport_pos() const {
  return {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value())};
}

// The bars clamp the values to their ranges, so set the picture and scale first; otherwise a valid
// position may be cut to the old range.
void ImageViewer::set_viewport_pos(QPointF p) {
  horizontalScrollBar()->setValue(int(std::lround(p.x())));
  verticalScrollBar()->setValue(int(std::lround(p.y())));
  viewport()->update();
}

void ImageViewer::update_bars() {
  const QSizeF v = view_size();
  const double w = image_.width() * scale_, h = image_.height() * scale_;
  // The range is the part that does not fit: 1000 pixels at scale 2 in a view of 800 gives 0 to
  // 1200. A picture that fits gives 0 to 0.
  horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(w - v.width()))));
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(h - v.height()))));
  horizontalScrollBar()->setPageStep(int(v.width()));
  verticalScrollBar()->setPageStep(int(v.height()));
}

void ImageViewer::paintEvent(QPaintEvent*) {
  QPainter g(viewport());
  if (image_.isNull()) return;
  const double k = kkk();
  const QSizeF v = view_size();
  const double w = image_.width() * scale_, h = image_.height() * scale_;
  // Centred while smaller than the view, else scrolled.
  const double x0 = w < v.width() ? (v.width() - w) / 2 : -horizontalScrollBar()->value();
  const double y0 = h < v.height() ? (v.height() - h) / 2 : -verticalScrollBar()->value();
  // Smoothing is for shrinking; from scale 1 up the pixels keep hard edges.
  g.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1);
  // Positions are computed in device pixels, while the painter works in logical ones, hence the
  // division by k.
  g.drawImage(QRectF(x0 / k, y0 / k, w / k, h / k), image_);
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_bars();
}

void ImageViewer::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit pressed(e->globalPosition());
}
void ImageViewer::mouseMoveEvent(QMouseEvent* e) { emit moved(e->globalPosition(), e->buttons()); }
void ImageViewer::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit released(e->globalPosition());
}
void ImageViewer::mouseDoubleClickEvent(QMouseEvent*) { emit double_clicked(); }
void ImageViewer::wheelEvent(QWheelEvent* e) {
  emit wheeled(e->angleDelta().y(), e->modifiers(), e->position());
  e->accept();
}

}  // namespace pav::gui
