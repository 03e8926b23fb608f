// The preview wrappers over a stand-in image library, and without any library.
#include <dlfcn.h>

#include <QColorSpace>
#include <QFile>
#include <cstdlib>
#include <QTemporaryDir>
#include <QTest>

#include "gui/common/image_bindings.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "tests/support/run_argv.h"

using namespace pav::gui;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so a failed read shows
// up only in the comparisons made with the bytes.
QByteArray read_all(const std::string& file) {
  QFile f(QString::fromStdString(file));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so the file ends up holding just these bytes. A failure to open goes
// unreported.
void write_all(const std::string& file, const QByteArray& bytes) {
  QFile f(QString::fromStdString(file));
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// ARGB32 without the colour space a PNG names: the pixels alone, for comparing.
QImage pixels_of(const QImage& img) {
  QImage p = img.convertToFormat(QImage::Format_ARGB32);
  p.setColorSpace(QColorSpace());
  return p;
}

QImage test_image() {
  // Red, with a green top-left pixel: the library must see the rows top-down.
  QImage img(400, 300, QImage::Format_ARGB32);
  img.fill(QColor(255, 0, 0));
  img.setPixelColor(0, 0, QColor(0, 255, 0));
  return img;
}

// QTest runs the private slots in the order they are declared, with initTestCase() first, and they
// share dir and lib. A test that changes lib has to put it back for the ones after it.
class ImageBindingsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  ImageLibrary lib;

 private slots:
  void initTestCase() {
    // Set before the paths are worked out, so that code asking the environment for a temporary
    // folder is given the test's own.
    qputenv("TMPDIR", dir.path().toUtf8());
    init_global_paths();
    // A failed check in initTestCase() makes QTest skip the tests that follow, so they can count
    // on a loaded library.
    QVERIFY2(lib.load(PAV_FAKE_IMAGELIB), lib.error().c_str());
    lib.create_bmp();
  }

  void bmp_stream_decodes_elsewhere() {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // The two marked pixels differ in row, column and all three channels, so flipped rows or
    // swapped red and blue would fail below.
    img.setPixelColor(2, 0, QColor(10, 20, 30));
    img.setPixelColor(0, 1, QColor(200, 100, 50));
    const QByteArray bmp = bitmap_to_bmp_stream(img);
    // A BMP has a 14-byte file header and a 40-byte info header, 54 together. Six pixels of 4
    // bytes add 24, giving 78, and 4-byte pixels need no row padding.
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
    // QImage's == also compares the format, so Qt's 24-bit reading is first brought to ARGB32.
    want = want.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image_from_buffer(bottom_up), want);
    QCOMPARE(image_from_buffer(bottom_up).pixelColor(4, 0), QColor(0, 255, 0));
    // The same rows stored top-down (a negative height).
    QByteArray top_down = bottom_up;
    // The header keeps the start of the pixels as a little-endian number at byte 10; its low two
    // bytes are enough for an offset below 65536. A row of 5 pixels takes 15 bytes and is padded
    // to a multiple of 4, hence 16.
    const int offset = int(quint8(bottom_up[10])) | int(quint8(bottom_up[11])) << 8, stride = 16;
    // The rows are read from bottom_up and not from the copy being changed, otherwise row 2 would
    // be taken from a place already overwritten by row 0.
    for (int y = 0; y < 3; ++y) top_down.replace(offset + y * stride, stride, bottom_up.mid(offset + (2 - y) * stride, stride));
    const qint32 minus3 = -3;
    // Bytes 22 to 25 hold the height as a signed 32-bit number.
    top_down.replace(22, 4, QByteArray(reinterpret_cast<const char*>(&minus3), 4));
    QCOMPARE(image_from_buffer(top_down), want);
  }

  // The console editor's portable maps are shown where they lie, each pixel as ImageMagick
  // wrote it (odd row lengths, a comment, grey); the picture outlives its file and a write to it
  // copies first. Other depths go to Qt's reader; damaged headers give nothing.
  void portable_maps_are_mapped_where_they_lie() {
    using pav::test::run_argv;
    const std::string d = dir.path().toStdString() + "/";
    // A row is 7 * 3 = 21 bytes in colour and 7 in grey. Neither is a multiple of 4, the alignment
    // QImage gives its own rows, so a wrongly assumed row length would skew the picture.
    QVERIFY(run_argv({"convert", "-size", "7x5", "gradient:red-blue", "-fill", "lime", "-draw", "point 6,0",
                      "-depth", "8", d + "ref.png"}) == 0);
    QVERIFY(run_argv({"convert", d + "ref.png", "-colorspace", "gray", "-depth", "8", d + "grey.png"}) == 0);
    QVERIFY(run_argv({"convert", d + "ref.png", "-depth", "8", d + "rgb.ppm"}) == 0);
    QVERIFY(run_argv({"convert", d + "grey.png", "-depth", "8", d + "grey.pgm"}) == 0);
    QVERIFY(run_argv({"convert", d + "ref.png", "-depth", "16", d + "deep.ppm"}) == 0);
    const QByteArray rgb = read_all(d + "rgb.ppm");
    // The pixels are the last 105 bytes of the file, so the header need not be parsed to find
    // them.
    const QByteArray rows = rgb.right(7 * 5 * 3);
    // Position 2 is right after the "P6" mark, which puts the comment between the mark and the
    // width.
    write_all(d + "comment.ppm", QByteArray(rgb).insert(2, "\n# written here\n"));
    const QImage colour = pixels_of(QImage(QString::fromStdString(d + "ref.png")));
    const QImage grey = pixels_of(QImage(QString::fromStdString(d + "grey.png")));
    struct Case {
      const char* file;
      const QImage& want;
      QImage::Format format;  // RGB888 and Grayscale8: over the mapping; ARGB32: decoded
    } cases[] = {
        {"rgb.ppm", colour, QImage::Format_RGB888},
        {"comment.ppm", colour, QImage::Format_RGB888},
        {"grey.pgm", grey, QImage::Format_Grayscale8},
        {"deep.ppm", colour, QImage::Format_ARGB32},
    };
    for (const Case& c : cases) {
      const QImage img = map_image_file(QString::fromStdString(d + c.file));
      QVERIFY2(!img.isNull(), c.file);
      QCOMPARE(img.format(), c.format);
      QVERIFY2(pixels_of(img) == c.want, c.file);
    }

    QImage kept = map_image_file(QString::fromStdString(d + "rgb.ppm"));
    // On Linux a removed file's data stays readable through a mapping made earlier.
    QVERIFY(QFile::remove(QString::fromStdString(d + "rgb.ppm")));
    QCOMPARE(kept.pixelColor(6, 0), QColor(0, 255, 0));
    QImage written = kept;
    written.setPixelColor(6, 0, QColor(1, 2, 3));
    QCOMPARE(kept.pixelColor(6, 0), QColor(0, 255, 0));
    QCOMPARE(pixels_of(kept), colour);

    // In order: half a file; a size needing almost 13 GB with 105 bytes present; 1234567 * 3 bytes
    // promised and 64 given; a largest sample value of 0; and a header that ends before that
    // value.
    const QByteArray damaged[] = {
        rgb.left(rgb.size() / 2),  // rows cut short
        QByteArray("P6\n65535 65535\n255\n") + rows,  // a size the data cannot fill
        QByteArray("P6\n1234567 1\n255\n") + QByteArray(64, 'x'),
        QByteArray("P6\n7 5\n0\n") + rows,
        QByteArray("P6\n7 5"),
    };
    int n = 0;
    for (const QByteArray& bytes : damaged) {
      const std::string file = d + "damaged" + std::to_string(n++) + ".ppm";
      write_all(file, bytes);
      QVERIFY2(map_image_file(QString::fromStdString(file)).isNull(), file.c_str());
    }
    QVERIFY(map_image_file(dir.filePath("missing.ppm")).isNull());
  }

  void with_library() {
    QImage img = test_image();
    image_resize_and_set(img, 100, 75, &lib);
    QCOMPARE(img.size(), QSize(100, 75));
    // Only the source's top-left pixel is green, so green in the middle shows that the library
    // took that pixel as its first. Rows handed over bottom-up would give red.
    QCOMPARE(img.pixelColor(50, 50), QColor(0, 255, 0));

    QImage thumb;
    image_stylize_preview(thumb, "stylize(1)", &lib);
    QCOMPARE(thumb.size(), QSize(162, 122));
    // thumb still holds the last preview, so a null image shows that a failed call clears it.
    image_stylize_preview(thumb, "bad", &lib);
    QVERIFY(thumb.isNull());

    const QImage unedited = test_image();
    QImage result;
    // The 400 x 300 image comes back at a quarter of its size. Both the script and the path hold
    // non-ASCII letters, to show that they arrive intact.
    image_edit_file(unedited, result, QString::fromUtf8("text_watermark(Grüße)\n"), 4, 1, "/src/ä.png", &lib);
    QCOMPARE(result.size(), QSize(100, 75));
    using LastEdit = const char16_t* (*)();
    // dlopen() hands back the instance already loaded, with one more reference, so the function
    // sees what the edit above left there. The dlclose() below drops just that reference.
    void* h = dlopen(PAV_FAKE_IMAGELIB, RTLD_NOW);
    auto last = reinterpret_cast<LastEdit>(dlsym(h, "fake_last_edit"));
    QVERIFY(last);
    QCOMPARE(QString::fromUtf16(last()),
             QString::fromUtf8("text_watermark(Grüße)\n|") + QString::fromStdString(gui_paths().gui_temp_folder) +
                 QString::fromUtf8("|/src/ä.png"));
    dlclose(h);
    // result holds the picture of the edit before, so this also shows that a failed script
    // replaces it with the unedited image.
    image_edit_file(unedited, result, "fail(1)\n", 4, 1, "", &lib);
    QCOMPARE(result, unedited);

    int w = -1, hgt = -1;
    image_get_info("/x/a.png", w, hgt, &lib);
    QCOMPARE(QSize(w, hgt), QSize(400, 300));
    image_get_info("/x/a.xyz", w, hgt, &lib);
    QCOMPARE(QSize(w, hgt), QSize(0, 0));

    const QString target = dir.filePath("pages/sub/p2.png");
    // The folders pages/sub do not exist yet, so the save has to create them.
    QVERIFY(image_save_page("/x/a.tif", target, 2, &lib));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Page 2 of the wrapper reaches the library as page 1: the wrapper counts from one, the
    // library from zero.
    QCOMPARE(f.readAll(), QByteArray("page 1"));

    // After the preview bitmaps are freed the library writes nothing: the unedited image stands.
    lib.free_bmp();
    image_edit_file(unedited, result, "resize(1)\n", 4, 1, "", &lib);
    QCOMPARE(result, unedited);
    // The other tests use the same lib and expect its bitmaps to exist.
    lib.create_bmp();
  }

  // Without a library each wrapper still leaves a defined result: the image as it was, a size of 0
  // x 0, the input as the edit's result, a null preview, or false.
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
    // At zero alpha nothing of the pixel's black may remain; the background passed as -1 comes out
    // as opaque white.
    flatten_alpha(img, -1);
    QCOMPARE(img.pixelColor(0, 0), QColor(255, 255, 255, 255));
  }
};

}  // namespace

QTEST_MAIN(ImageBindingsTest)
#include "image_bindings_test.moc"
