// The file list's information and thumbnail tasks alone, with Qt's image readers in the
// process: pictures whose headers claim sizes no thumbnail should be decoded from. Each keeps
// its dimensions (or none), gets no thumbnail, and nothing crashes; a plain picture beside them
// still gets its thumbnail. Built from the two sources it needs, so a sanitizer build of it
// does not wait for the whole window.
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui/main/file_info_tasks.h"
#include "gui/main/file_list_model.h"
#include "gui/main/tests/png_header.h"

using namespace pav::gui;
namespace fs = std::filesystem;

class HeaderClaimsTest : public QObject {
  Q_OBJECT

 private slots:
  void headers_claiming_huge_sizes_get_no_thumbnail() {
    QTemporaryDir dir;
    const fs::path d = dir.path().toStdString();
    QImage plain(64, 48, QImage::Format_RGB32);
    plain.fill(QColor(10, 120, 200));
    QVERIFY(plain.save(QString::fromStdString((d / "plain.png").string())));
    struct Claim {
      const char* name;
      std::uint32_t w, h;
      const char* dims;  // as the row shows them ("" for none)
    };
    const Claim claims[] = {
        {"huge.png", 100000, 100000, "100000 x 100000"},  // 10^10 pixels
        {"wide.png", 0x7fffffff, 1, ""},                   // past what the reader takes
        {"tall.png", 1, 900000, "1 x 900000"},     // few pixels, no data behind them
        {"zero.png", 0, 0, ""},
    };
    QStringList paths = {QString::fromStdString((d / "plain.png").string())};
    for (const Claim& c : claims) {
      test::write_png_header(d / c.name, c.w, c.h);
      paths << QString::fromStdString((d / c.name).string());
    }
    std::ofstream(d / "cut.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18);
    paths << QString::fromStdString((d / "cut.png").string());

    FileListModel model;
    FileInfoTasks::Options o;
    o.dimensions = [](const QString& path) { return QImageReader(path).size(); };
    FileInfoTasks tasks(model, std::move(o));
    model.add(paths);
    tasks.start_auto_load();
    QTRY_VERIFY_WITH_TIMEOUT(!tasks.busy(), 60000);
    QCoreApplication::processEvents();

    QCOMPARE(model.item(0).dimensions, QString("64 x 48"));
    QVERIFY(!model.item(0).icon.isNull());
    for (int i = 1; i < model.count(); ++i) {
      const FileItem& it = model.item(i);
      if (i <= int(std::size(claims))) QCOMPARE(it.dimensions, QString(claims[i - 1].dims));
      QVERIFY2(it.icon.isNull(), qPrintable(it.name));
      QCOMPARE(it.size.isEmpty(), false);
    }
    // A later start tries the pictures without a thumbnail again, as safely.
    tasks.start_auto_load();
    QTRY_VERIFY_WITH_TIMEOUT(!tasks.busy(), 60000);
    QVERIFY(model.item(1).icon.isNull());
  }
};

QTEST_MAIN(HeaderClaimsTest)
#include "header_claims_test.moc"
