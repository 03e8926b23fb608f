/*
 * Reads the primary screen by the route that suits the Qt platform, with an empty image as the
 * sign of failure on every path. The public capture functions go through grab_primary_screen,
 * which reads X11 directly or asks the Wayland portal. The portal route listens for the answer,
 * sends the request and then runs a nested event loop until an answer, an error or the time limit
 * ends it. Timers and queued calls can therefore run before a capture returns.
 */
#include "gui/common/screen_capture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <atomic>

namespace pav::gui {

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kRequestInterface[] = "org.freedesktop.portal.Request";

// Receives the portal's one answer to a screenshot request.
class PortalAnswer : public QObject {
  Q_OBJECT
 public:
  bool answered = false;
  // Starts non-zero because 0 is the portal's code for success.
  uint response = 2;
  QVariantMap results;

 signals:
  void done();

 public slots:
  void on_response(uint code, const QVariantMap& values) {
    // The first answer is kept; a repeated signal must not replace it.
    if (answered) return;
    answered = true;
    response = code;
    results = values;
    emit done();
  }
};

// Scales the screen's logical geometry to device pixels: 1536×864 at ratio 1.25 gives 1920×1080.
// Without a screen the rectangle is empty, which the caller turns into an empty image.
QRect primary_screen_pixels() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const qreal ratio = screen->devicePixelRatio();
  const QRect g = screen->geometry();
  return QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
               qRound(g.height() * ratio));
}

QImage as_32_bit(const QImage& image) {
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

QImage capture_x11() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  QImage image = screen->grabWindow(0).toImage();
  // The grabbed picture carries the screen's ratio; at 1 its nominal size equals its pixel count.
  image.setDevicePixelRatio(1);
  return as_32_bit(image);
}

QImage grab_primary_screen(int portal_timeout_ms) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  const QString platform = QGuiApplication::platformName();
  if (platform == "xcb") return capture_x11();
  if (platform.startsWith("wayland")) return capture_with_portal(portal_timeout_ms);
  return {};  // offscreen and other platforms have no screen to read
}

// The request object the portal will create for this token (sender ":1.42" → "1_42").
QString request_path(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService();
  if (sender.startsWith(':')) sender.remove(0, 1);
  sender.replace('.', '_');
  return QString("%1/request/%2/%3").arg(kPortalPath, sender, token);
}

// Qt finds the slot by this text at run time, so renaming on_response or changing its arguments
// needs the same change here and in both disconnect calls.
bool listen(QDBusConnection& bus, const QString& path, PortalAnswer* answer) {
  return bus.connect(kPortalService, path, kRequestInterface, "Response", answer,
                     SLOT(on_response(uint, QVariantMap)));
}

}  // namespace

QImage capture_with_portal(int timeout_ms) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return {};
  static std::atomic<int> serial{0};
  // The process id and a counter keep request paths apart between programs and between calls:
  // process 700 asking a third time ends its token in 700_3.
  const QString token = QString("pictavo%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);

  // Subscribe before asking, so an answer that comes at once is not lost.
  PortalAnswer answer;
  QString path = request_path(bus, token);
  if (!listen(bus, path, &answer)) return {};

  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                     "org.freedesktop.portal.Screenshot", "Screenshot");
  call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};

  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  // A coarse timer may be off by five percent, half a second in ten.
  limit.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&answer, &PortalAnswer::done, &loop, &QEventLoop::quit);
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeout_ms));
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
    QDBusPendingReply<QDBusObjectPath> reply = watcher;
    // A failed call brings no answer signal, so waiting on would just use up the time limit.
    if (reply.isError()) return loop.quit();
    // Older portals choose their own request path: follow it.
    const QString handle = reply.value().path();
    if (handle != path && !answer.answered) {
      bus.disconnect(kPortalService, path, kRequestInterface, "Response", &answer,
                     SLOT(on_response(uint, QVariantMap)));
      // `path` is captured by reference, so the final disconnect uses the path listened to last.
      path = handle;
      if (!listen(bus, path, &answer)) loop.quit();
    }
  });
  limit.start(timeout_ms);
  // A quit() before exec() has no effect, so an answer already here must skip the loop. User input
  // is held back meanwhile, so a click cannot start a second capture inside this one.
  if (!answer.answered) loop.exec(QEventLoop::ExcludeUserInputEvents);
  bus.disconnect(kPortalService, path, kRequestInterface, "Response", &answer,
                 SLOT(on_response(uint, QVariantMap)));

  if (!answer.answered || answer.response != 0) return {};
  const QUrl uri(answer.results.value("uri").toString());
  if (!uri.isLocalFile()) return {};
  const QString file = uri.toLocalFile();
  QImage image(file);
  if (image.isNull()) return {};
  // Done after the picture has loaded; a file that cannot be decoded is left in place.
  QFile::remove(file);
  // The picture may span several monitors. Clipping to its own bounds keeps copy() from padding
  // the result with blank pixels.
  const QRect screen = primary_screen_pixels().intersected(image.rect());
  if (screen.isEmpty()) return {};
  return as_32_bit(image.copy(screen));
}

void capture_to_bitmap(QImage& image, int portal_timeout_ms) { image = grab_primary_screen(portal_timeout_ms); }

void capture_screen(QImage& image, int portal_timeout_ms) { capture_to_bitmap(image, portal_timeout_ms); }

void capture_to_stream(QIODevice& stream, int portal_timeout_ms) {
  const QImage image = grab_primary_screen(portal_timeout_ms);
  if (!image.isNull()) image.save(&stream, "BMP");
}

}  // namespace pav::gui

#include "screen_capture.moc"
