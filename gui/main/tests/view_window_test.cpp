// The View window over the real page renderer: a three-page PDF made by Ghostscript, pages
// counted, navigated, played and typed; pages that come one a second; a stopped engine run
// closes the window; the layout of wide and narrow windows, the zoom badge, the fading bar of a
// maximised window and the language's texts.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "gui/common/tests/dialog_test_support.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/common/wait_spinner.h"
#include "gui/main/image_viewer.h"
#include "gui/main/view_window.h"
#include "gui/main/zoom_slider.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// While loading, the spinner turns in the middle of the view and the veil over the bar is what
// a click on a bar button meets; after it, the button is.
void expect_loading(TfPreview& view, bool on) {
  QCOMPARE(view.loading(), on);
  WaitSpinner* spin = view.wait_spinner();
  QCOMPARE(spin->isVisible(), on);
  QCOMPARE(spin->turning(), on);
  QCOMPARE(view.load_cover()->isVisible(), on);
  QWidget* zoom_in = view.findChild<QWidget*>("Button9");
  const QPoint at = zoom_in->mapTo(&view, zoom_in->rect().center());
  QCOMPARE(view.childAt(at), on ? view.load_cover() : zoom_in);
  QCOMPARE(view.findChild<QWidget*>("Label1")->isVisibleTo(view.bottom_line()), !on);
  if (on) {
    QVERIFY(std::abs(spin->geometry().center().x() - view.viewer()->geometry().center().x()) <= 1);
    QVERIFY(std::abs(spin->geometry().center().y() - view.viewer()->geometry().center().y()) <= 1);
    QCOMPARE(view.load_cover()->geometry(), view.control_bar()->geometry());
  }
}

// The thumb's height as the slider draws itself: the run of its colour down the column through
// its centre (the groove, thinner than the circle, crosses inside it).
int thumb_height(ZoomSlider* slider) {
  const QImage img = slider->grab().toImage();
  const double dpr = img.devicePixelRatio();
  const QPoint c = (slider->thumb_rect().center() * dpr);
  const QColor ink = slider->palette().color(QPalette::Active, QPalette::Highlight);
  const auto inked = [&](int y) {
    const QColor p = img.pixelColor(c.x(), y);
    return std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green()) + std::abs(p.blue() - ink.blue()) < 60;
  };
  int top = c.y(), bottom = c.y();
  while (top > 0 && inked(top - 1)) --top;
  while (bottom + 1 < img.height() && inked(bottom + 1)) ++bottom;
  return int(std::lround((bottom - top + 1) / dpr));
}

}  // namespace

class ViewWindowTest : public QObject {
  Q_OBJECT

  fs::path dir;
  std::string old_path;
  TMainSettings settings{SettingsBuild::Gui};
  QString pdf;

 private slots:
  void initTestCase() {
    dir = fs::temp_directory_path() / ("pav_view_window_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    init_global_paths();
    old_path = getenv("PATH");
    settings.SetDefault();
    const fs::path ps = dir / "three.ps";
    std::ofstream(ps) << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                         "1 0 0 setrgbcolor clippath fill showpage\n0 1 0 setrgbcolor clippath fill showpage\n"
                         "0 0 1 setrgbcolor clippath fill showpage\n";
    pdf = QString::fromStdString((dir / "three.pdf").string());
    QCOMPARE(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.toStdString() +
                          "' '" + ps.string() + "'")
                             .c_str()),
             0);
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void pages_of_a_pdf_are_counted_navigated_and_played() {
    TFilePages pages;
    TfPreview view(settings, pages);
    view.resize(800, 600);
    view.open_file(pdf);
    QVERIFY(QTest::qWaitFor([&] { return view.total_text() == "3" && !view.blinking(); }, 60000));
    QCOMPARE(view.info_text().left(27), QString("File info: 2479x3508 pixels"));
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(255, 0, 0));
    for (int i = 0; i < 4; ++i) QTest::keyClick(&view, Qt::Key_PageDown);
    QCOMPARE(view.cur_page, 3);
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(0, 0, 255));
    // Typed pages: nothing valid keeps the page shown.
    for (const char* t : {"0", "abc", "4"}) {
      view.type_page(t);
      QCOMPARE(view.cur_page, 3);
      QCOMPARE(view.page_field()->text(), QString("3"));
    }
    view.type_page("2");
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(0, 255, 0));
    view.PrevNextPage(1);
    view.play(true);
    QVERIFY(QTest::qWaitFor([&] { return view.cur_page == 1; }, 2000));  // the show wraps
    view.play(false);
    // Zoom steps in whole per cent.
    view.set_scale(1.89);
    view.zoom_out();
    QCOMPARE(view.scale(), 1.80);
    view.set_scale(8);
    view.zoom_in();
    QCOMPARE(view.scale(), 8.0);
    view.close();
    QVERIFY(preview_stop_flag);
    preview_stop_flag = false;
  }

  // A renderer that makes a page a second: the total follows each second and blinks until the
  // last page is in.
  void the_total_follows_pages_that_come_one_a_second() {
    const fs::path bin = dir / "slowbin";
    fs::create_directories(bin);
    const fs::path page = dir / "page.tif";
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(QString::fromStdString(page.string()), "TIFF"));
    std::ofstream(bin / "gs") << "#!/bin/sh\n"
                                 "for a; do case \"$a\" in -dFirstPage=*) p=${a#-dFirstPage=};; "
                                 "-sOutputFile=*) o=${a#-sOutputFile=};; esac; done\n"
                                 "[ \"$p\" -le 3 ] || exit 0\nsleep 1\ncp '"
                              << page.string() << "' \"$o\"\n";
    fs::permissions(bin / "gs", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    const fs::path doc = dir / "slow.pdf";
    std::ofstream(doc) << "%PDF-1.4\n";
    TFilePages pages;
    TfPreview view(settings, pages);
    view.open_file(QString::fromStdString(doc.string()));
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.total_text(), QString("?"));
    expect_loading(view, true);
    const int frame = view.wait_spinner()->frame();
    QTRY_VERIFY_WITH_TIMEOUT(view.wait_spinner()->frame() != frame, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(view.total_text(), QString("1"), 5000);
    expect_loading(view, false);
    QVERIFY(view.blinking());
    bool hidden = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
          hidden = hidden || !view.total_shown();
          return view.total_text() == "3" && !view.blinking();
        },
        10000));
    QVERIFY(hidden);
    QVERIFY(view.total_shown());
    for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_PageDown);
    QCOMPARE(view.cur_page, 3);
    view.close();
    setenv("PATH", old_path.c_str(), 1);
    preview_stop_flag = false;
  }

  // A wide window floats the bar over the picture beside the size panel; a narrow one puts the
  // information on a bottom line. Maximised, the bar and the panel fade until hovered. The badge
  // over the slider shows a zoom for a second, and stays while the pointer is on the thumb.
  void layout_badge_and_fading_bar() {
    const fs::path png = dir / "pic.png";
    QImage pic(300, 200, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    QVERIFY(pic.save(QString::fromStdString(png.string())));
    TFilePages pages;
    TfPreview view(settings, pages);
    const int bar_w = view.control_bar()->sizeHint().width();
    view.resize(bar_w + 600, 600);
    view.open_file(QString::fromStdString(png.string()));
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(!view.viewer()->bitmap().isNull(), 10000);
    QVERIFY(view.wide_layout());
    QVERIFY(view.overlay_panel()->isVisible() && !view.bottom_line()->isVisible());
    QCOMPARE(view.control_bar()->geometry().bottom() + 1, view.height() - 8);
    QCOMPARE(view.viewer()->geometry(), view.rect());  // the bar floats over it
    QCOMPARE(view.overlay_panel()->findChild<QLabel*>("Label6")->text(), QString("300x200"));
    view.resize(view.minimumWidth(), 600);
    QTRY_VERIFY(!view.wide_layout());
    QVERIFY(view.bottom_line()->isVisible() && !view.overlay_panel()->isVisible());
    QCOMPARE(view.bottom_line()->geometry().bottom() + 1, view.height());
    QCOMPARE(view.control_bar()->geometry().bottom() + 1, view.bottom_line()->y());
    QVERIFY(view.info_text().startsWith("File info: 300x200 pixels"));

    // The badge: above the slider, where the value sits on it.
    ZoomSlider* slider = view.zoom_slider();
    view.zoom_in();
    QLabel* badge = view.zoom_badge();
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), QString::number(slider->value()) + "%");
    const int at = slider->mapTo(&view, QPoint(0, 0)).x();
    QVERIFY(std::abs(badge->x() - int(std::lround((slider->width() - 20) * slider->value() / 800.0 + at -
                                                  badge->width() / 2.0 + 10))) <= 1);
    QVERIFY(badge->geometry().bottom() < slider->mapTo(&view, QPoint(0, 0)).y());
    QTRY_VERIFY_WITH_TIMEOUT(!badge->isVisible(), 3000);
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    const QPoint thumb =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
    const int small = thumb_height(slider);
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb), slider->mapToGlobal(QPointF(thumb)), Qt::NoButton, {}, {});
    QApplication::sendEvent(slider, &move);
    QVERIFY(badge->isVisible());
    // The thumb's circle grows from 10 to 13 pixels across while the pointer is on it.
    QVERIFY(slider->thumb_hovered());
    QCOMPARE(slider->thumb_circle().width(), 13.0);
    const int big = thumb_height(slider);
    QVERIFY2(small >= 9 && small <= 11 && big >= 12 && big <= 14, qPrintable(QString("%1 %2").arg(small).arg(big)));
    QTest::qWait(1300);
    QVERIFY(badge->isVisible());  // pinned
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(slider, &leave);
    QVERIFY(!slider->thumb_hovered());
    QCOMPARE(thumb_height(slider), small);
    QTRY_VERIFY_WITH_TIMEOUT(!badge->isVisible(), 3000);

    // Maximised: faded until the pointer is over the bar.
    QCOMPARE(view.bar_opacity(), 1.0);
    view.showMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(view.bar_opacity(), 0.5, 3000);
    QCOMPARE(view.slider_opacity(), 0.25);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(view.control_bar(), &enter);
    QCOMPARE(view.bar_opacity(), 1.0);
    QCOMPARE(view.slider_opacity(), 1.0);
    QApplication::sendEvent(view.control_bar(), &leave);
    QCOMPARE(view.bar_opacity(), 0.5);
    view.showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(view.bar_opacity(), 1.0, 3000);
    view.close();
    preview_stop_flag = false;
  }

  // The window's texts come from the interface language, the caption and the information too.
  void captions_and_information_take_the_language() {
    QTemporaryDir langs;
    QVERIFY(test::write_language(langs.filePath("Deutsch.lng"),
                                 "[fPreview]\r\nCaption=Ansicht\r\nLabelFileInfo.Text=Dateiinfo:\r\n"
                                 "LabelPixels.Text=Pixel\r\nLabelCouldNotRead.Text=Datei nicht lesbar:\r\n"
                                 "Button7.Hint=Abspielen\r\n"));
    struct Host : test::FakeHost {
      void translate(QWidget* w) override { langs.set_lang(w, "Deutsch"); }
    } host;
    host.langs.set_folder(langs.path());
    const fs::path png = dir / "small.png";
    QImage pic(30, 20, QImage::Format_RGB32);
    pic.fill(Qt::green);
    QVERIFY(pic.save(QString::fromStdString(png.string())));
    TFilePages pages;
    TfPreview view(settings, pages, &host);
    view.open_file(QString::fromStdString(png.string()));
    QTRY_VERIFY_WITH_TIMEOUT(!view.viewer()->bitmap().isNull(), 10000);
    QCOMPARE(view.windowTitle(), "Ansicht - " + QString::fromStdString(png.string()));
    QVERIFY2(view.info_text().startsWith("Dateiinfo: 30x20 Pixel"), qPrintable(view.info_text()));
    QCOMPARE(view.findChild<QWidget*>("Button7")->toolTip(), QString("Abspielen"));
    std::ofstream(dir / "bad.png") << "not a picture";
    view.open_file(QString::fromStdString((dir / "bad.png").string()));
    QTRY_VERIFY_WITH_TIMEOUT(view.info_text().startsWith("Datei nicht lesbar: "), 10000);
    view.close();
    preview_stop_flag = false;
  }

  // Edited mode waits for the full-size edit behind the spinner and the veil; its result ends
  // the wait, and closing the window ends a wait that never would.
  void edited_mode_waits_for_the_full_size_edit() {
    TFilePages pages;
    TfPreview view(settings, pages);
    bool running = true;
    QImage edited(120, 80, QImage::Format_RGB32);
    edited.fill(Qt::yellow);
    view.hooks.large_editing = [&] { return running; };
    view.hooks.edited = [&] { return running ? QImage() : edited; };
    view.hooks.edited_file = [] { return QString("/pics/a.png"); };
    view.open_edited();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(100);
    expect_loading(view, true);
    running = false;
    QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 2000);
    expect_loading(view, false);
    QCOMPARE(view.viewer()->bitmap().size(), QSize(120, 80));
    QCOMPARE(view.windowTitle(), QString("View - /pics/a.png (edited)"));
    running = true;
    view.PrevNextPage(0);  // asks anew: waiting again
    expect_loading(view, true);
    view.close();
    QVERIFY(!view.loading());
    QVERIFY(!view.wait_spinner()->turning());
    preview_stop_flag = false;
  }

  void a_stopped_engine_run_closes_the_window() {
    const fs::path bin = dir / "fakebin";
    fs::create_directories(bin);
    std::ofstream(bin / "pavengine8") << "#!/bin/sh\nsleep 30\n";
    fs::permissions(bin / "pavengine8", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    std::ofstream(dir / "a.xyz") << "data";
    TFilePages pages;
    TfPreview view(settings, pages);
    view.open_file(QString::fromStdString((dir / "a.xyz").string()));
    QVERIFY(view.isVisible());
    QTest::qWait(300);
    pages.Stop();
    QVERIFY(QTest::qWaitFor([&] { return !view.isVisible(); }, 3000));
    QCOMPARE(pages.n_ready.load(), -1);
    setenv("PATH", old_path.c_str(), 1);
    preview_stop_flag = false;
  }
};

QTEST_MAIN(ViewWindowTest)
#include "view_window_test.moc"
