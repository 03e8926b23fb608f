// A stand-in for the desktop's screenshot portal on a private session bus.
//   fake_portal answer|refuse|silent DIR
// answer: replies, then sends Response 0 with the uri of a fresh 1000 x 700 PNG in DIR (red in
// its top-left 800 x 600, blue elsewhere); refuse: Response 1 (with a uri all the same);
// silent: replies but never answers. The options of each request go to DIR/options.txt.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace {

class ScreenshotPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
 public:
  ScreenshotPortal(QString mode, QString dir) : mode_(std::move(mode)), dir_(std::move(dir)) {}

 public slots:
  QDBusObjectPath Screenshot(const QString& parent_window, const QVariantMap& options, const QDBusMessage& call) {
    QString sender = call.service().mid(1);
    sender.replace('.', '_');
    const QString token = options.value("handle_token").toString();
    const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    QFile record(dir_ + "/options.txt");
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate))
      record.write(QString("interactive=%1\ntoken=%2\n")
                       .arg(options.value("interactive").toBool() ? "true" : "false", token)
                       .toUtf8());
    if (mode_ != "silent") QTimer::singleShot(50, this, [this, path] { answer(path); });
    return QDBusObjectPath(path);
  }

 private:
  void answer(const QString& path) {
    QImage shot(1000, 700, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    QPainter(&shot).fillRect(0, 0, 800, 600, Qt::red);
    const QString file = dir_ + "/shot.png";
    shot.save(file, "PNG");
    QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    response << uint(mode_ == "answer" ? 0 : 1) << QVariantMap{{"uri", QUrl::fromLocalFile(file).toString()}};
    QDBusConnection::sessionBus().send(response);
  }

  QString mode_, dir_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  ScreenshotPortal portal(argv[1], argv[2]);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots)) return 3;
  if (!bus.registerService("org.freedesktop.portal.Desktop")) return 4;
  return app.exec();
}

#include "fake_portal.moc"
