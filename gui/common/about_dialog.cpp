/*
 * Builds the About box in its constructor and draws the picture in code. The update button and the
 * label with its text start hidden. On each showing the host, if there is one, centres the box and
 * is asked to check the version; show_update() then puts an accepted number on the button and
 * reveals it. Without a host the box still opens, but no check is started.
 */
#include "gui/common/about_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "pav_build.h"
#include "platform/product.h"

namespace pav::gui {

namespace {

// The product picture: a small stack of pictures, drawn here so it needs no image file.
QPixmap product_picture(int side, qreal ratio) {
  // The pixmap is sized in device pixels and drawn in logical ones: side 112 at ratio 1.5 gives
  // 168 by 168 pixels, which stay sharp on a scaled screen.
  QPixmap pixmap(qRound(side * ratio), qRound(side * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are laid out on a grid of 100 by 100; for side 112 the scale is 1.12.
  const qreal s = side / 100.0;
  p.scale(s, s);
  auto card = [&](QRectF r, QColor from, QColor to) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 10, 10);
  };
  // The rear card is drawn first, because the front one covers part of it.
  card(QRectF(26, 8, 66, 66), QColor(0x9F, 0xB8, 0xD0), QColor(0x7D, 0x99, 0xB6));
  card(QRectF(8, 26, 66, 66), QColor(0x3A, 0x7B, 0xD5), QColor(0x00, 0x9E, 0x8F));
  // The sun and the hills have no outline, since card() left the painter without a pen.
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawEllipse(QPointF(54, 44), 7, 7);
  QPainterPath hills;
  hills.moveTo(14, 84);
  hills.lineTo(32, 56);
  hills.lineTo(44, 72);
  hills.lineTo(52, 62);
  hills.lineTo(68, 84);
  hills.closeSubpath();
  p.drawPath(hills);
  return pixmap;
}

}  // namespace

TfAbout::TfAbout(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fAbout");
  setModal(true);
  setWindowTitle(" " + QString("About Pictavo").trimmed());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 28, 24, 16);
  column->setSpacing(8);

  auto* picture = named<QLabel>("Image1", QString(), this);
  picture->setPixmap(product_picture(112, devicePixelRatioF()));
  picture->setAlignment(Qt::AlignCenter);
  column->addWidget(picture);
  column->addSpacing(8);

  auto* name = named<QLabel>("Label1", "Pictavo", this);
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  name->setFont(big);
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);

  auto* purpose = named<QLabel>("Label3", "Batch converter for images and documents", this);
  purpose->setAlignment(Qt::AlignCenter);
  purpose->setWordWrap(true);
  column->addWidget(purpose);

  auto* version_row = new QHBoxLayout;
  version_row->addStretch(1);
  version_row->addWidget(named<QLabel>("Label5", "Version", this));
  version_row->addWidget(named<QLabel>("Label2", product::kVersion, this));
  version_row->addStretch(1);
  column->addLayout(version_row);

  column->addSpacing(8);
  update_ = named<QPushButton>("ButtonUpdate", "Update available", this);
  // Otherwise Enter would press this button instead of OK whenever it has the focus.
  update_->setAutoDefault(false);
  update_->hide();
  column->addWidget(update_, 0, Qt::AlignHCenter);
  // Holds the translatable start of the button's text; never shown itself.
  update_text_ = named<QLabel>("Label13", "Update available: version", this);
  update_text_->hide();

  column->addStretch(1);
  auto* buttons = new QHBoxLayout;
  auto* ok = named<QPushButton>("Button1", "OK", this);
  ok->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  column->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(update_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kDownloadUrl)); });

  resize(352, 424);
  add_screenshot_shortcut(this, host_);
}

void TfAbout::show_update(const QString& version) {
  // The whole text must match: "8.1.2" passes, while "8.1-beta" and the five parts of "1.2.3.4.5"
  // do not. At most nine digits per part keep the button's text short.
  static const QRegularExpression kVersion(QRegularExpression::anchoredPattern("[0-9]{1,9}(\\.[0-9]{1,9}){0,3}"));
  if (!kVersion.match(version).hasMatch()) return;
  // Built from the label every time, so a second call replaces the number instead of adding
  // another.
  update_->setText(update_text_->text() + " " + version);
  update_->show();
}

void TfAbout::showEvent(QShowEvent* event) {
  // No control shows a focus mark on opening; Enter still reaches OK, the default button.
  if (QWidget* f = focusWidget()) f->clearFocus();
  if (host_) {
    centre_on_panel(this, *host_);
    host_->check_version();
  }
  QDialog::showEvent(event);
}

}  // namespace pav::gui
