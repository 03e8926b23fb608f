// Under Xvfb (1280 x 800): the X11 screen capture, and each shared dialog as a user sees it.
// A dialog's named controls must sit where its layout table beside this file says, inside the
// client area, without overlapping, with room for their texts and a tab order from top to
// bottom, at 100 % and at 200 % scale (the same table in logical pixels). Each dialog is saved as a
// PNG in build/screenshots for review (never compared by pixel).
// PAV_WRITE_LAYOUTS=1 rewrites the tables from what is shown.
#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <map>
#include <memory>

#include "../dialog_test_support.h"
#include "../form_checks.h"
#include "gui/common/about_dialog.h"
#include "gui/common/edit_popup.h"
#include "gui/common/file_select_dialog.h"
#include "gui/common/screen_capture.h"

using namespace pav;
using namespace pav::gui;
using namespace pav::gui::test;

namespace {

QString table_path(const QString& form) { return QString(PAV_LAYOUT_DIR) + "/" + form + ".layout"; }

Layout read_table(const QString& form) {
  Layout out;
  QFile f(table_path(form));
  if (!f.open(QIODevice::ReadOnly)) return out;
  QTextStream in(&f);
  QString name;
  int x, y, w, h;
  while (!in.atEnd()) {
    in >> name >> x >> y >> w >> h;
    if (in.status() == QTextStream::Ok && !name.isEmpty()) out[name] = QRect(x, y, w, h);
  }
  return out;
}

void write_table(const QString& form, const Layout& layout) {
  QFile f(table_path(form));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(f.fileName()));
  QTextStream out(&f);
  for (const auto& [name, r] : layout) out << name << ' ' << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
}

QString describe(const Layout& l) {
  QStringList s;
  for (const auto& [name, r] : l) s << QString("%1 %2 %3 %4 %5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  return s.join("; ");
}

// Checks one shown form against its table and saves its picture.
void check_form(QWidget* form) {
  const QString name = form->objectName();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTest::qWait(150);

  // The form's own grab: at 200 % a dialog is larger than the screen.
  QDir().mkpath(PAV_SCREENSHOT_DIR);
  const qreal ratio = form->devicePixelRatioF();
  const QString suffix = ratio == 1 ? QString() : QString("@%1x").arg(ratio);
  QVERIFY(form->grab().save(QString(PAV_SCREENSHOT_DIR) + "/" + name + suffix + ".png"));

  const Layout shown = shown_layout(form);
  if (qEnvironmentVariableIntValue("PAV_WRITE_LAYOUTS") == 1) write_table(name, shown);
  const Layout table = read_table(name);
  QVERIFY2(shown == table, qPrintable("shown: " + describe(shown) + "\ntable: " + describe(table)));

  QList<QWidget*> controls;
  for (const auto& [n, r] : shown) {
    QWidget* w = form->findChild<QWidget*>(n);
    controls << w;
    QVERIFY2(form->rect().contains(r), qPrintable(n + " leaves the client area"));
    QString why;
    QVERIFY2(text_fits(w, why), qPrintable(n + ": no room for " + why));
  }
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j) {
      QWidget *a = controls[i], *b = controls[j];
      if (related(a, b)) continue;
      QVERIFY2(!shown.at(a->objectName()).intersects(shown.at(b->objectName())),
               qPrintable(a->objectName() + " overlaps " + b->objectName()));
    }

  // Tab order: each stop lies below the one before, or beside it to the right.
  QList<QWidget*> stops;
  for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain())
    if (controls.contains(w) && (w->focusPolicy() & Qt::TabFocus)) stops << w;
  for (int i = 1; i < stops.size(); ++i) {
    const QRect a = shown.at(stops[i - 1]->objectName()), b = shown.at(stops[i]->objectName());
    const bool same_row = qAbs(a.center().y() - b.center().y()) < qMin(a.height(), b.height()) / 2 + 1;
    QVERIFY2(same_row ? b.x() > a.x() : b.top() >= a.bottom(),
             qPrintable(stops[i - 1]->objectName() + " then " + stops[i]->objectName()));
  }
}

class XvfbTest : public QObject {
  Q_OBJECT
  test::FakeHost host;
  TMainSettings settings{SettingsBuild::Gui};

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    test::use_test_look();
    settings.SetDefault();
    host.main = QRect(100, 50, 750, 550);
  }

  void capture_finds_a_window() {
    QWidget square(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette p = square.palette();
    p.setColor(QPalette::Window, QColor(255, 0, 0));
    square.setPalette(p);
    square.setAutoFillBackground(true);
    square.setGeometry(200, 150, 50, 50);
    square.show();
    QVERIFY(QTest::qWaitForWindowExposed(&square));
    QTest::qWait(200);

    QImage image;
    capture_screen(image);
    QCOMPARE(image.size(), QSize(1280, 800));
    auto red = [&](const QImage& im, int x, int y) { return QColor(im.pixel(x, y)) == QColor(255, 0, 0); };
    int red_inside = 0;
    for (int y = 150; y < 200; ++y)
      for (int x = 200; x < 250; ++x) red_inside += red(image, x, y);
    QCOMPARE(red_inside, 50 * 50);
    for (QPoint out : {QPoint(199, 170), QPoint(250, 170), QPoint(220, 149), QPoint(220, 200)})
      QVERIFY(!red(image, out.x(), out.y()));

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    capture_to_stream(stream);
    QVERIFY(stream.data().startsWith("BM"));
    const QImage decoded = QImage::fromData(stream.data(), "BMP");
    QCOMPARE(decoded.size(), QSize(1280, 800));
    QVERIFY(red(decoded, 224, 174) && !red(decoded, 199, 170));
  }

  void file_select_layout() {
    settings.adv_folder = "/home/user/Pictures/Holidays";
    settings.size_more = true;
    TfFileSelect dialog(settings, &host);
    dialog.show();
    check_form(&dialog);
  }

  void edit_popup_layout() {
    QWidget form;
    form.setGeometry(300, 200, 300, 80);
    auto* box = new QLineEdit("some text", &form);
    box->setGeometry(10, 20, 280, 28);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QGuiApplication::clipboard()->setText("x");
    box->setSelection(0, 4);
    show_edit_popup(host.popup, &form, &host, host.settings, host.langs, box, box->mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(host.popup));
    QTest::mouseMove(host.popup, host.popup->findChild<QWidget*>("Label2")->geometry().center());  // "Copy" marked
    check_form(host.popup);
    host.popup->close();
  }

  void about_layout() {
    TfAbout about(&host);
    about.show();
    about.show_update("8.1.5");
    check_form(&about);
  }
};

}  // namespace

QTEST_MAIN(XvfbTest)
#include "xvfb_test.moc"
