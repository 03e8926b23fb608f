// The stylize gallery as a user drives it: tiles, the slider, the lines it reads and writes.
#include <QApplication>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "gui/actions/action_registry.h"
#include "gui/actions/stylize_dialog.h"
#include "gui/common/message_handler.h"

using namespace pav::gui;

// Runs the real stylize page and compares the command text it produces with the tile and slider
// state, while a handler records each notice the page sends. Each test builds a new page through
// make(), which empties the record last, so only notices caused by the test itself are counted.
// Tile tags start at 1 while the command numbers of the first looks start at 0.
class StylizeDialogTest : public QObject {
  Q_OBJECT

  std::vector<std::array<int, 3>> got;
  // Declared after the vector its lambda fills, so it is destroyed before it. Pages keep a raw
  // pointer to it and must not outlive the test object.
  tAllOSMessageHandler handler{[this](int id, int a, int b) { got.push_back({id, a, b}); }};
  QWidget host;

  std::unique_ptr<TfStylize> make() {
    register_builtin_action_forms();
    std::unique_ptr<TActForm> f = create_action_form("stylize2");
    auto* s = dynamic_cast<TfStylize*>(f.get());
    if (!s) qFatal("no stylize dialog");
    // Ownership is given up only after the cast has succeeded, and the typed pointer takes it over
    // on the next line.
    f.release();
    std::unique_ptr<TfStylize> page(s);
    page->pMessageHandler = &handler;
    page->attach_action_controls(&host);
    page->resize(600, 500);
    page->show();
    page->loading = false;
    page->ready = true;
    got.clear();
    return page;
  }
  static bool highlighted(TfStylize* f, int tag) { return f->tile(tag)->styleSheet().contains("#dddddd"); }

 private slots:
  void tiles_and_slider_write_the_commands() {
    auto f = make();
    QCOMPARE(f->GetCommand(), std::string("Stylize2(0;20)"));
    QVERIFY(highlighted(f.get(), 1));
    auto* bar = f->findChild<QSlider*>("TrackBar1");
    QVERIFY(!bar->isVisible());
    f->tile(20)->click();  // "Sepia"
    QCOMPARE(f->tile(20)->text(), QString("Sepia"));
    // Tile 20 gives look 19, and the second number is the slider's value, still 20.
    QCOMPARE(f->GetCommand(), std::string("Stylize2(19;20)"));
    QVERIFY(bar->isVisible());
    QVERIFY(highlighted(f.get(), 20) && !highlighted(f.get(), 1));
    bar->setValue(35);
    QCOMPARE(f->GetCommand(), std::string("Stylize2(19;35)"));
    f->tile(35)->click();  // "Sunrise"
    QVERIFY(!bar->isVisible());
    // Here the number is the tag minus 30: tile 35 gives 5, and tile 43 matches Stylize(13) below.
    QCOMPARE(f->GetCommand(), std::string("Stylize(5)"));
    bar->setValue(60);  // hidden: the command does not carry it, no notice
    f->tile(46)->click();  // "Mosaic"
    QCOMPARE(f->GetCommand(), std::string("Mosaic(60)"));
    // Two notices so far from tile 20 and the slider move to 35, then one each from tiles 35 and
    // 46; the hidden move to 60 adds none.
    QCOMPARE(int(got.size()), 4);
    for (auto& m : got) QCOMPARE(m, (std::array<int, 3>{1, 0, 0}));
    QCOMPARE(f->tile(50)->text(), QString("Solarize"));
  }

  void loading_is_silent_and_highlights_the_look() {
    auto f = make();
    QVERIFY(f->LoadCommand("Stylize(13)"));
    QVERIFY(highlighted(f.get(), 43));
    QCOMPARE(f->GetCommand(), std::string("Stylize(13)"));
    QVERIFY(f->LoadCommand("Stylize2(29;80)"));
    QVERIFY(!f->findChild<QSlider*>("TrackBar1")->isVisible());
    // The 80 survives a round trip even though this look hides the slider.
    QCOMPARE(f->GetCommand(), std::string("Stylize2(29;80)"));
    QVERIFY(f->LoadCommand("Fisheye(15)"));
    QCOMPARE(f->findChild<QSlider*>("TrackBar1")->value(), 15);
    QVERIFY(got.empty());
  }

  void wheel_scrolls_half_its_way_and_thumbnails_show() {
    auto f = make();
    QScrollBar* v = f->gallery()->verticalScrollBar();
    // With a shorter range the bar would stop early, and the value of 60 would not prove the step
    // size.
    QVERIFY(v->maximum() > 60);
    v->setValue(0);
    QWidget* vp = f->gallery()->viewport();
    QWheelEvent down(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &down);
    QCOMPARE(v->value(), 60);
    std::vector<QImage> thumbs(kStylizeLooks);
    // Thumbnails are indexed from 0, so entry 3 belongs to tile 4; the other entries stay null
    // images.
    thumbs[3] = QImage(162, 162, QImage::Format_RGB32);
    thumbs[3].fill(Qt::red);
    f->Update_bitmaps(thumbs);
    const QImage icon = f->tile(4)->icon().pixmap(QSize(96, 96)).toImage();
    QCOMPARE(QColor(icon.pixel(48, 48)), QColor(Qt::red));
  }
};

QTEST_MAIN(StylizeDialogTest)
#include "stylize_dialog_test.moc"
