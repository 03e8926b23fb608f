// The preview wrappers over a stand-in image library, and without any library.
#include <dlfcn.h>

#include <QFile>
#include <cstdlib>
#include <QTemporaryDir>
#include <QTest>

#include "gui/common/image_bindings.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"

using namespace pav::gui;

namespace {

QImage test_image() {
  // Red, with a green top-left pixel: the library must see the rows top-down.
  QImage img(400, 300, QImage::Format_ARGB32);
  img.fill(QColor(255, 0, 0));
  img.setPixelColor(0, 0, QColor(0, 255, 0));
  return img;
}

class ImageBindingsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  ImageLibrary lib;

 private slots:
  void initTestCase() {
    qputenv("TMPDIR", dir.path().toUtf8());
    init_global_paths();
    QVERIFY2(lib.load(PAV_FAKE_IMAGELIB), lib.error().c_str());
    lib.create_bmp();
  }

  void bmp_stream_decodes_elsewhere() {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(Qt::white);
    img.setPixelColor(2, 0, QColor(10, 20, 30));
    img.setPixelColor(0, 1, QColor(200, 100, 50));
    const QByteArray bmp = bitmap_to_bmp_stream(img);
    QCOMPARE(bmp.size(), 54 + 3 * 2 * 4);
    QImage back;
    QVERIFY(back.loadFromData(bmp, "BMP"));  // Qt's own reader, not ours
    QCOMPARE(back.size(), QSize(3, 2));
    QCOMPARE(back.pixelColor(2, 0), QColor(10, 20, 30));
    QCOMPARE(back.pixelColor(0, 1), QColor(200, 100, 50));
  }

  // The console editor's 24-bit results are read by rows of our own: padded rows, both row
  // orders, against ImageMagick's writing and Qt's reading.
  void plain_bmp_results_read_like_qt_reads_them() {
    const QString file = dir.filePath("odd.bmp");
    QVERIFY(std::system(("convert -size 5x3 gradient:red-blue -fill lime -draw 'point 4,0' BMP3:'" +
                         file.toStdString() + "'").c_str()) == 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bottom_up = f.readAll();
    QImage want;
    QVERIFY(want.loadFromData(bottom_up, "BMP"));
    want = want.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image_from_buffer(bottom_up), want);
    QCOMPARE(image_from_buffer(bottom_up).pixelColor(4, 0), QColor(0, 255, 0));
    // The same rows stored top-down (a negative height).
    QByteArray top_down = bottom_up;
    const int offset = int(quint8(bottom_up[10])) | int(quint8(bottom_up[11])) << 8, stride = 16;
    for (int y = 0; y < 3; ++y) top_down.replace(offset + y * stride, stride, bottom_up.mid(offset + (2 - y) * stride, stride));
    const qint32 minus3 = -3;
    top_down.replace(22, 4, QByteArray(reinterpret_cast<const char*>(&minus3), 4));
    QCOMPARE(image_from_buffer(top_down), want);
  }

  void with_library() {
    QImage img = test_image();
    image_resize_and_set(img, 100, 75, &lib);
    QCOMPARE(img.size(), QSize(100, 75));
    QCOMPARE(img.pixelColor(50, 50), QColor(0, 255, 0));

    QImage thumb;
    image_stylize_preview(thumb, "stylize(1)", &lib);
    QCOMPARE(thumb.size(), QSize(162, 122));
    image_stylize_preview(thumb, "bad", &lib);
    QVERIFY(thumb.isNull());

    const QImage unedited = test_image();
    QImage result;
    image_edit_file(unedited, result, QString::fromUtf8("text_watermark(Grüße)\n"), 4, 1, "/src/ä.png", &lib);
    QCOMPARE(result.size(), QSize(100, 75));
    using LastEdit = const char16_t* (*)();
    void* h = dlopen(PAV_FAKE_IMAGELIB, RTLD_NOW);
    auto last = reinterpret_cast<LastEdit>(dlsym(h, "fake_last_edit"));
    QVERIFY(last);
    QCOMPARE(QString::fromUtf16(last()),
             QString::fromUtf8("text_watermark(Grüße)\n|") + QString::fromStdString(gui_paths().gui_temp_folder) +
                 QString::fromUtf8("|/src/ä.png"));
    dlclose(h);
    image_edit_file(unedited, result, "fail(1)\n", 4, 1, "", &lib);
    QCOMPARE(result, unedited);

    int w = -1, hgt = -1;
    image_get_info("/x/a.png", w, hgt, &lib);
    QCOMPARE(QSize(w, hgt), QSize(400, 300));
    image_get_info("/x/a.xyz", w, hgt, &lib);
    QCOMPARE(QSize(w, hgt), QSize(0, 0));

    const QString target = dir.filePath("pages/sub/p2.png");
    QVERIFY(image_save_page("/x/a.tif", target, 2, &lib));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("page 1"));

    // After the preview bitmaps are freed the library writes nothing: the unedited image stands.
    lib.free_bmp();
    image_edit_file(unedited, result, "resize(1)\n", 4, 1, "", &lib);
    QCOMPARE(result, unedited);
    lib.create_bmp();
  }

  void without_library() {
    ImageLibrary none;
    QVERIFY(!none.load(dir.filePath("missing/libpavimagelib.so").toStdString()));
    QVERIFY(!none.error().empty());
    QImage img = test_image();
    image_resize_and_set(img, 100, 75, &none);
    QCOMPARE(img, test_image());
    int w = 5, h = 5;
    image_get_info("/x/a.png", w, h, &none);
    QCOMPARE(QSize(w, h), QSize(0, 0));
    QImage result;
    image_edit_file(img, result, "resize(1)\n", 1, 1, "", &none);
    QCOMPARE(result, img);
    image_stylize_preview(result, "", &none);
    QVERIFY(result.isNull());
    QVERIFY(!image_save_page("/x/a.tif", dir.filePath("none.png"), 1, &none));
    // A library without the functions is refused, naming what is missing.
    ImageLibrary other;
    QVERIFY(!other.load("libz.so.1"));
    QVERIFY(QString::fromStdString(other.error()).contains("FreeProcessBuff"));
  }

  void flatten_qimage() {
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    flatten_alpha(img, -1);
    QCOMPARE(img.pixelColor(0, 0), QColor(255, 255, 255, 255));
  }
};

}  // namespace

QTEST_MAIN(ImageBindingsTest)
#include "image_bindings_test.moc"
