/*
 * Runs the window as timer states around one shown picture. A file goes from open_file through
 * wait_first_page to PostLoadImage1 and show_page, while an edited page goes from open_edited to
 * wait_edited, which fetches the result through the hooks. Both end in show_bitmap, whose shown_
 * is what copy, save, rotate and fit work on, and then lift the loading veil. Slider, wheel and
 * buttons meet in set_scale. relayout places the overlays after a resize, new information or a
 * change of loading state. Closing runs finish, which stops the waits and releases the picture.
 */
#include "gui/main/view_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QTransform>

#include "formats/format_sets.h"
#include "gui/common/gui_host.h"
#include "gui/common/image_bindings.h"
#include "gui/common/wait_spinner.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/logic/preview/zoom_math.h"
#include "gui/logic/utilities.h"
#include "gui/logic/whole_numbers.h"
#include "gui/main/image_viewer.h"
#include "gui/main/zoom_slider.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

// The hint doubles as the accessible name, since several of the button texts are bare symbols.
QToolButton* button(QWidget* parent, const char* name, const QString& hint, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setFocusPolicy(Qt::NoFocus);  // the edit fields lose the focus, never the keys
  return b;
}

}  // namespace

TfPreview::TfPreview(TMainSettings& settings, TFilePages& pages, GuiHost* host, QWidget* parent)
    : QDialog(parent), settings_(settings), pages_(pages), host_(host) {
  setObjectName("fPreview");
  setWindowTitle(caption1_);
  resize(900, 700);
  // No layout of its own: the bar floats over the picture or sits above a bottom line (relayout).
  viewer_ = new ImageViewer(this);
  bar_ = new QWidget(this);
  bar_->setObjectName("Layout1");
  bar_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(4, 2, 4, 2);
  Button2 = button(bar_, "Button2", "Previous image", "◀◀");
  Button3 = button(bar_, "Button3", "Next image", "▶▶");
  Button4 = button(bar_, "Button4", "Previous page (PgUp)", "◀");
  Edit2 = new QLineEdit("1", bar_);
  Edit2->setObjectName("Edit2");
  Edit2->setFixedWidth(Edit2->fontMetrics().horizontalAdvance("00000") + 12);
  Label4 = new QLabel("/", bar_);
  Label4->setObjectName("Label4");
  Label5 = new QLabel("?", bar_);
  Label5->setObjectName("Label5");
  // The total keeps its room while it blinks.
  Label5->setMinimumWidth(Label5->fontMetrics().horizontalAdvance("00000"));
  Button5 = button(bar_, "Button5", "Next page (PgDn)", "▶");
  Button7 = button(bar_, "Button7", "Play", "Play");
  Button6 = button(bar_, "Button6", "Pause", "Pause");
  Button8 = button(bar_, "Button8", "Zoom out", "−");
  TrackBar1 = new ZoomSlider(bar_);
  TrackBar1->setObjectName("TrackBar1");
  // The slider counts in whole percent, so its value is the scale times 100, rounded.
  TrackBar1->setRange(1, zoom::kViewMaxPercent);
  TrackBar1->setValue(100);
  Button9 = button(bar_, "Button9", "Zoom in", "+");
  Button10 = button(bar_, "Button10", "Zoom 100%", "1:1");
  Button11 = button(bar_, "Button11", "Fit to window", "Fit");
  Button12 = button(bar_, "Button12", "Rotate left", "⟲");
  Button13 = button(bar_, "Button13", "Rotate right", "⟳");
  Button14 = button(bar_, "Button14", "Copy to clipboard (Ctrl+C)", "Copy");
  Button16 = button(bar_, "Button16", "Save as (Ctrl+S)", "Save");
  row->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{Button2, Button3, Button4, Edit2, Label4, Label5, Button5, Button7,
                                                    Button6, Button8, TrackBar1, Button9, Button10, Button11, Button12,
                                                    Button13, Button14, Button16})
    row->addWidget(w);
  row->addStretch(1);
  // Play and Pause share one place in the row: play() shows one and hides the other.
  Button6->hide();
  // The bottom line of a narrow window.
  Layout5 = new QWidget(this);
  Layout5->setObjectName("Layout5");
  Layout5->setAutoFillBackground(true);
  auto* line = new QHBoxLayout(Layout5);
  line->setContentsMargins(8, 2, 8, 2);
  Label1 = new QLabel(Layout5);
  Label1->setObjectName("Label1");
  line->addWidget(Label1);
  // The overlay panel of a wide window: size and file size beside the bar.
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Panel2->setAutoFillBackground(true);
  auto* panel_row = new QHBoxLayout(Panel2);
  panel_row->setContentsMargins(0, 0, 0, 0);
  Label6 = new QLabel(Panel2);
  Label6->setObjectName("Label6");
  Label7 = new QLabel(Panel2);
  Label7->setObjectName("Label7");
  for (QLabel* l : {Label6, Label7}) {
    l->setAlignment(Qt::AlignCenter);
    panel_row->addWidget(l, 1);
  }
  // This is the width without text; set_file_info adds the widths of both texts to it.
  Panel2->setFixedWidth(86);
  PanelZoom = new QLabel(this);
  PanelZoom->setObjectName("PanelZoom");
  PanelZoom->setAlignment(Qt::AlignCenter);
  PanelZoom->setAutoFillBackground(true);
  PanelZoom->setFrameShape(QFrame::Box);
  PanelZoom->hide();
  LabelFileInfo = new QLabel("File info:", this);
  LabelFileInfo->setObjectName("LabelFileInfo");
  LabelPixels = new QLabel("pixels", this);
  LabelPixels->setObjectName("LabelPixels");
  LabelCouldNotRead = new QLabel("Could not read file:", this);
  LabelCouldNotRead->setObjectName("LabelCouldNotRead");
  for (QLabel* l : {LabelFileInfo, LabelPixels, LabelCouldNotRead}) l->hide();
  // The information hides while loading but keeps its room: a fit made then stays right.
  for (QLabel* l : {Label1, Label6, Label7}) {
    QSizePolicy keep = l->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    l->setSizePolicy(keep);
  }
  WaitAnim = new WaitSpinner(this);
  WaitAnim->hide();
  // A veil over the bar while loading: the clicks meant for the bar land on it.
  cover_ = new QWidget(this);
  cover_->setObjectName("LoadCover");
  cover_->setAutoFillBackground(true);
  QPalette veil = cover_->palette();
  QColor c = veil.color(QPalette::Window);
  c.setAlpha(150);
  veil.setColor(QPalette::Window, c);
  cover_->setPalette(veil);
  cover_->hide();
  // Faded over a maximised picture; the slider's fade lies inside the bar's.
  bar_fade_ = new QGraphicsOpacityEffect(bar_);
  panel_fade_ = new QGraphicsOpacityEffect(Panel2);
  slider_fade_ = new QGraphicsOpacityEffect(TrackBar1);
  bar_->setGraphicsEffect(bar_fade_);
  Panel2->setGraphicsEffect(panel_fade_);
  TrackBar1->setGraphicsEffect(slider_fade_);
  // A disabled effect leaves its widget drawn at full strength, which is why bar_opacity() reports
  // 1.0 for it without asking for its value.
  for (QGraphicsOpacityEffect* e : {bar_fade_, panel_fade_, slider_fade_}) e->setEnabled(false);
  // Pointer entry and exit on these two drive the fading in eventFilter.
  for (QWidget* w : {bar_, Panel2}) w->installEventFilter(this);
  setMinimumWidth(bar_->sizeHint().width());

  for (auto [b, step] : {std::pair{Button2, -1}, std::pair{Button3, 1}})
    connect(b, &QToolButton::clicked, this, [this, step] {
      // move_file moves the list's selection and returns the new path. An empty path, as at an end
      // of the list, leaves the present file open.
      const QString f = hooks.move_file && !editing ? hooks.move_file(step) : QString();
      if (!f.isEmpty()) open_file(f);
    });
  connect(Button4, &QToolButton::clicked, this, [this] { PrevNextPage(-1); });
  connect(Button5, &QToolButton::clicked, this, [this] { PrevNextPage(1); });
  connect(Button7, &QToolButton::clicked, this, [this] { play(true); });
  connect(Button6, &QToolButton::clicked, this, [this] { play(false); });
  connect(Button8, &QToolButton::clicked, this, [this] { zoom_out(); });
  connect(Button9, &QToolButton::clicked, this, [this] { zoom_in(); });
  connect(Button10, &QToolButton::clicked, this, [this] { zoom_100(); });
  connect(Button11, &QToolButton::clicked, this, [this] {
    // The fit sets the slider with its signals blocked, so the badge has to be shown from here.
    fit_to_window();
    show_badge(TrackBar1->value(), false);
  });
  connect(Button12, &QToolButton::clicked, this, [this] { rotate(-1); });
  connect(Button13, &QToolButton::clicked, this, [this] { rotate(1); });
  // The copy is the picture as displayed, with transparency flattened and any rotation applied,
  // not the file's own data.
  connect(Button14, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setImage(shown_); });
  connect(Button16, &QToolButton::clicked, this, [this] {
    const QString f = QFileDialog::getSaveFileName(
        this, "Save as", {},
        QString::fromUtf8(formats::viewer_save_filter().data(), qsizetype(formats::viewer_save_filter().size())));
    // QImage picks the format from the suffix, so a name without one gets .jpg: "scan" is saved as
    // "scan.jpg". A cancelled dialog returns an empty name and nothing is written.
    if (!f.isEmpty()) shown_.save(QFileInfo(f).suffix().isEmpty() ? f + ".jpg" : f);
  });
  // Changes made by code go through a signal blocker: only the user's show the badge.
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int v) {
    show_badge(v, false);
    set_scale(v / 100.0);
  });
  // textEdited reports the user's typing but not setText, so page changes made by code do not come
  // back through type_page.
  connect(Edit2, &QLineEdit::textEdited, this, [this](const QString& t) { type_page(t); });
  // type_page lets an empty field stand while the user is typing; this puts the current page
  // number back once the field is left.
  connect(Edit2, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const int p = Edit2->text().toInt(&ok);
    if (!ok || p < 1 || p > n_pages) Edit2->setText(QString::number(cur_page));
  });
  // Over the thumb the badge stays.
  connect(TrackBar1, &ZoomSlider::thumbHovered, this, [this](bool over) {
    // The flag is set before the badge is shown or its timer started, because both show_badge and
    // the timer's handler look at it to decide whether the badge may vanish.
    show_zoom_ = over;
    if (over)
      show_badge(TrackBar1->value(), true);
    else
      badge_timer_.start();
  });
  connect(viewer_, &ImageViewer::wheeled, this, [this](int delta, Qt::KeyboardModifiers m, QPointF at) {
    const bool fine = m & (Qt::ShiftModifier | Qt::ControlModifier);
    // The step starts from the real scale, not the slider's rounded value, and Shift or Ctrl asks
    // for the fine step. set_scale blocks the slider's signal, hence the separate call for the
    // badge.
    const int p = zoom::view_wheel(round_even(scale() * 100), delta, fine);
    show_badge(p, false);
    set_scale(p / 100.0, at * viewer_->kkk());
  });
  // A press has to last 100 ms without movement before the unedited page appears. A short click or
  // a drag stops the timer first, so is_original_ stays false and the release changes nothing.
  connect(viewer_, &ImageViewer::pressed, this, [this] { if (editing) hold_timer_.start(); });
  connect(viewer_, &ImageViewer::moved, this, [this] { hold_timer_.stop(); });
  connect(viewer_, &ImageViewer::released, this, [this] {
    hold_timer_.stop();
    if (is_original_ && hooks.edited) {
      show_bitmap(hooks.edited());
      setWindowTitle(caption1_ + " - " + hooks.edited_file() + " (edited)");
      is_original_ = false;
    }
  });

  hold_timer_.setSingleShot(true);
  hold_timer_.setInterval(100);
  connect(&hold_timer_, &QTimer::timeout, this, [this] {
    if (!hooks.original) return;
    const QImage o = hooks.original();
    show_bitmap(o);
    setWindowTitle(caption1_ + " - " + hooks.edited_file() + " (original)");
    is_original_ = true;
  });
  wait_timer_.setInterval(10);
  count_timer_.setInterval(1000);
  connect(&count_timer_, &QTimer::timeout, this, [this] { count_pages(); });
  // Each resize restarts this timer, so a run of resizes leads to one change of opacity, 250 ms
  // after the last.
  opacity_timer_.setSingleShot(true);
  opacity_timer_.setInterval(250);
  connect(&opacity_timer_, &QTimer::timeout, this, [this] { dim(isMaximized()); });
  badge_timer_.setSingleShot(true);
  badge_timer_.setInterval(1000);
  connect(&badge_timer_, &QTimer::timeout, this, [this] {
    if (!show_zoom_) PanelZoom->hide();
  });
  play_timer_.setInterval(200);
  connect(&play_timer_, &QTimer::timeout, this, [this] {
    if (n_pages < 2) return;
    // Wraps round at the end: with 3 pages the order is 1, 2, 3, 1. While pages are still coming,
    // the wrap follows the count known so far.
    cur_page = cur_page >= n_pages ? 1 : cur_page + 1;
    show_page(QString::fromStdString(pages_.get_page_name(cur_page)));
  });
}

TfPreview::~TfPreview() = default;

double TfPreview::scale() const { return viewer_->bitmap_scale(); }

QString TfPreview::total_text() const { return Label5->text(); }
bool TfPreview::total_shown() const { return Label5->isVisibleTo(this); }
double TfPreview::bar_opacity() const { return bar_fade_->isEnabled() ? bar_fade_->opacity() : 1.0; }
// The slider is drawn inside the bar, so the two fades multiply: 0.5 times 0.5 gives 0.25.
double TfPreview::slider_opacity() const {
  return bar_opacity() * (slider_fade_->isEnabled() ? slider_fade_->opacity() : 1.0);
}

// The window's texts as the interface language has them; the caption as created is the base of
// every caption shown.
void TfPreview::take_language() {
  // The title may still carry a file name from the last picture. Without this reset, caption1_
  // would take that in and each new caption would grow longer.
  setWindowTitle("View");
  if (host_) host_->translate(this);
  caption1_ = windowTitle();
}
QString TfPreview::info_text() const { return Label1->text(); }

void TfPreview::open_file(const QString& file) {
  filename = file;
  editing = false;
  preview_stop_flag = false;
  // Must be saved before load_image_main sets the shared page to 1; finish puts it back in file
  // mode.
  restore_page = pages_.cur_page;
  Edit2->setText("1");
  Label5->setText("?");
  Button7->show();
  Button6->hide();
  take_language();
  if (!isVisible()) show();
  load_image_main();
}

void TfPreview::load_image_main() {
  info_file_ = filename;
  play(false);
  pages_.cur_page = 1;
  cur_page = 1;
  // With a total of 0, PrevNextPage and type_page refuse each page and the slide show stands still
  // until PostLoadImage1 sets the real count.
  n_pages = 0;
  Label5->setText("?");
  setWindowTitle(caption1_ + " - " + filename);
  Label1->setText({});
  set_loading(true);
  pages_.ensure(filename.toStdString(), settings_);
  wait_first_page();
}

// Polls the renderer until it has a first page, gave up, was stopped, or the bound passed.
void TfPreview::wait_first_page() {
  // wait_edited uses the same timer. Dropping the old handler makes the new wait replace the
  // earlier one instead of running beside it.
  wait_timer_.disconnect();
  wait_started_ = QDateTime::currentMSecsSinceEpoch();
  connect(&wait_timer_, &QTimer::timeout, this, [this] {
    // A stop is waited out until the renderer has ended, so that an ended engine run is seen.
    const int status = pages_.status;
    const bool waiting = pages_.n_ready == 0 && status != -1 && (status != 2 || pages_.busy()) &&
                         QDateTime::currentMSecsSinceEpoch() - wait_started_ < first_page_bound_ms;
    if (waiting) return;
    wait_timer_.stop();
    // An n_ready of -1 closes the window instead of showing an error. The close is put off by 100
    // ms, so it runs outside this handler.
    if (pages_.n_ready == -1) return void(QTimer::singleShot(100, this, [this] { close(); }));
    // finish sets the stop flag, so a window closed meanwhile gets no picture. Passing the time
    // bound is no special case: PostLoadImage1 runs and works with what there is.
    if (!preview_stop_flag) PostLoadImage1();
  });
  wait_timer_.start();
}

void TfPreview::PostLoadImage1() {
  cur_page = 1;
  const std::string first = pages_.get_page_name(1);
  if (first.empty()) {
    // Without a first page name the source file itself is shown as a single page. If the renderer
    // has status -1 and no page either, the total is 0 and the empty name makes show_page report
    // an unreadable file.
    n_pages = pages_.status == -1 && pages_.n_ready <= 0 ? 0 : 1;
    show_page(n_pages ? filename : QString());
  } else {
    n_pages = count_tif_files(pages_.folder);
    show_page(QString::fromStdString(first));
  }
  // Has to follow show_page, which sets the picture's size and lays out the view that the fit
  // measures.
  fit_to_window();
  Label5->setText(n_pages > 0 ? QString::number(n_pages) : QString("?"));
  if (pages_.status == 1) count_timer_.start();  // the total follows and blinks while pages come
  enable_buttons();
  set_loading(false);
}

void TfPreview::show_page(const QString& file) {
  QImage image = file.isEmpty() ? QImage() : load_fitted(file);
  empty_bitmap_ = image.isNull();
  if (!image.isNull()) {
    // Packs the colour as opaque ARGB: red 255, green 128, blue 0 gives 0xFFFF8000. The -1 has all
    // bits set, which is opaque white in the same layout.
    const std::int32_t c = settings_.show_transp ? std::int32_t(0xFF000000u | (settings_.transp_red << 16) |
                                                                (settings_.transp_green << 8) | settings_.transp_blue)
                                                 : -1;
    flatten_alpha(image, c);
  }
  {
    const QSignalBlocker quiet(Edit2);
    Edit2->setText(QString::number(cur_page));
  }
  show_bitmap(image);
  set_file_info();
  enable_buttons();
}

void TfPreview::show_bitmap(const QImage& image) {
  // Kept in step with the viewer here, so that what is copied, saved or rotated is what the user
  // sees.
  shown_ = image;
  viewer_->set_bitmap(image);
}

void TfPreview::set_file_info() {
  // A null picture means the load failed or the edit came back empty. The line then names the
  // file, with the reason in brackets if there is one.
  if (shown_.isNull()) {
    QString why = QString::fromStdString(pages_.error());
    Label1->setText(LabelCouldNotRead->text() + " " + info_file_ + (why.isEmpty() ? QString() : " (" + why + ")"));
    Label6->clear();
    Label7->clear();
  } else {
    const QString wh = QString("%1x%2").arg(shown_.width()).arg(shown_.height());
    QString text = LabelFileInfo->text() + " " + wh + " " + LabelPixels->text();
    const QString size = QString::fromStdString(file_size_text(info_file_.toStdString()));
    if (!size.isEmpty()) text += " " + size;
    Label1->setText(text);
    Label6->setText(wh);
    Label7->setText(size);
  }
  // relayout compares the panel's width with the window's, so the new width must be set before it
  // runs.
  Panel2->setFixedWidth(Label6->fontMetrics().horizontalAdvance(Label6->text()) +
                        Label7->fontMetrics().horizontalAdvance(Label7->text()) + 86);
  relayout();
}

void TfPreview::enable_buttons() {
  Button4->setEnabled(cur_page > 1);
  Button5->setEnabled(cur_page < n_pages);
  Button7->setEnabled(n_pages > 1);
  // other_file just looks at the neighbour, while move_file changes the selection, so this test
  // can run as often as needed.
  Button2->setEnabled(!editing && hooks.other_file && !hooks.other_file(-1).isEmpty());
  Button3->setEnabled(!editing && hooks.other_file && !hooks.other_file(1).isEmpty());
}

void TfPreview::count_pages() {
  // The status is read before the files are counted. Once it says the run has ended, the count
  // that follows is taken after the end and no later tick is needed.
  const int s = pages_.status;
  const int n = count_tif_files(pages_.folder);
  // The total grows but never shrinks here, so the current page cannot fall outside it.
  if (n > n_pages) {
    n_pages = n;
    enable_buttons();
  }
  // Blinks while pages come.
  Label5->setText(n_pages > 0 ? QString::number(n_pages) : QString("?"));
  // While pages come the label is visible on each second tick, so it is on for one second and off
  // for the next. The last tick leaves it visible.
  Label5->setVisible(s == 0 || s == -1 || (++blink_ % 2) == 0);
  if (s == 0 || s == -1) {
    count_timer_.stop();
    Label5->setVisible(true);
  }
}

void TfPreview::PrevNextPage(int step) {
  const int want = cur_page + step;
  if (want < 1 || want > n_pages) return;
  cur_page = want;
  if (editing) {
    // open_edited reads the page back from the shared state, so the new number has to be stored
    // there first. The message then goes to the main window, and open_edited waits for the result.
    pages_.cur_page = cur_page;
    if (hooks.post_edit) hooks.post_edit(1, 0);
    return open_edited();
  }
  show_page(QString::fromStdString(pages_.get_page_name(cur_page)));
}

void TfPreview::type_page(const QString& text) {
  if (text.isEmpty()) return;
  bool ok = false;
  const int p = text.toInt(&ok);
  if (!ok || p < 1 || p > n_pages) {
    const QSignalBlocker quiet(Edit2);
    Edit2->setText(QString::number(cur_page));
    return;
  }
  // Each keystroke turns the page at once: on page 2 of 20, typing 12 goes to page 1 after the
  // first digit (step -1) and to page 12 after the second (step 11).
  PrevNextPage(p - cur_page);
}

void TfPreview::play(bool on) {
  on ? play_timer_.start() : play_timer_.stop();
  Button7->setVisible(!on);
  Button6->setVisible(on);
}

// These three just move the slider; its valueChanged handler shows the badge and sets the scale.
void TfPreview::zoom_in() { TrackBar1->setValue(zoom::view_zoom_in(round_even(scale() * 100))); }
void TfPreview::zoom_out() { TrackBar1->setValue(zoom::view_zoom_out(round_even(scale() * 100))); }
void TfPreview::zoom_100() { TrackBar1->setValue(100); }

void TfPreview::fit_to_window() {
  // The whole view: scroll bars of the scale before the fit would leave the fitted page short.
  const QSizeF v = viewer_->maximumViewportSize();
  const double s = zoom::view_fit(v.width(), v.height(), viewer_->kkk(), shown_.width(), shown_.height());
  // The slider holds whole percents. If its signal got through, a fit of 0.3333 would set it to 33
  // and come back as a scale of 0.33, so the page would no longer fit exactly.
  const QSignalBlocker quiet(TrackBar1);
  TrackBar1->setValue(round_even(s * 100));
  set_scale(s);
}

void TfPreview::set_scale(double s, QPointF m) {
  const double old = scale();
  // A negative x, as in the default argument, stands for the middle of the view.
  if (m.x() < 0) m = QPointF(viewer_->view_size().width() / 2, viewer_->view_size().height() / 2);
  // Worked out from the old scale and position, so it has to come before the viewer is changed.
  const zoom::PointF p = zoom::zoom_about({viewer_->viewport_pos().x(), viewer_->viewport_pos().y()}, {m.x(), m.y()},
                                          old, s);
  if (s == old) return;
  viewer_->set_bitmap_scale(s);
  viewer_->set_viewport_pos({p.x, p.y});
  const QSignalBlocker quiet(TrackBar1);
  TrackBar1->setValue(round_even(s * 100));
}

void TfPreview::rotate(int quarter_turns) {
  if (shown_.isNull()) return;
  // Turns the picture already shown, so two calls add up to 180 degrees. Positive turns go
  // clockwise. The file is untouched, and showing a page afresh drops the rotation.
  show_bitmap(shown_.transformed(QTransform().rotate(90.0 * quarter_turns)));
}

void TfPreview::open_edited() {
  editing = true;
  info_file_ = hooks.edited_file ? hooks.edited_file() : QString();
  play(false);
  // Stepping through files and the slide show belong to file mode. enable_buttons keeps the two
  // file buttons off as long as editing is set.
  Button2->setEnabled(false);
  Button3->setEnabled(false);
  Button7->setEnabled(false);
  viewer_->viewport()->setCursor(Qt::PointingHandCursor);
  cur_page = pages_.cur_page;
  {
    const QSignalBlocker quiet(Edit2);
    Edit2->setText(QString::number(cur_page));
  }
  // A total is known just when the status is 0; otherwise a question mark stands in until the edit
  // arrives.
  Label5->setText(pages_.status != 0 ? QString("?") : QString::number(pages_.n_ready));
  take_language();
  if (!isVisible()) show();
  set_loading(true);
  wait_edited();
}

// Until the full-size edit has delivered, came back empty, the bound passed or the window closed.
void TfPreview::wait_edited() {
  wait_timer_.disconnect();
  wait_started_ = QDateTime::currentMSecsSinceEpoch();
  connect(&wait_timer_, &QTimer::timeout, this, [this] {
    // An edit still pending keeps the wait; an ended one shows its result, even an empty one.
    const bool running = hooks.large_editing && hooks.large_editing();
    // At the bound, two minutes by default, the wait ends even if the edit is still running, and
    // whatever edited() returns is shown.
    if (running && QDateTime::currentMSecsSinceEpoch() - wait_started_ < edit_bound_ms) return;
    const QImage e = hooks.edited ? hooks.edited() : QImage();
    wait_timer_.stop();
    setWindowTitle(caption1_ + " - " + info_file_ + " (edited)");
    // At least 1, so that an edited picture counts as a page even when the renderer has none
    // ready.
    n_pages = std::max(pages_.n_ready.load(), 1);
    show_bitmap(e);
    // This lays out the window again, so it comes before the fit, which measures the view.
    set_file_info();
    fit_to_window();
    enable_buttons();
    set_loading(false);
  });
  wait_timer_.start();
}

void TfPreview::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_PageDown: return PrevNextPage(1);
    case Qt::Key_PageUp: return PrevNextPage(-1);
    // click() does nothing on a disabled button, so the arrow keys stop at the ends of the list
    // just as the mouse does.
    case Qt::Key_Left: if (!editing) Button2->click(); return;
    case Qt::Key_Right: if (!editing) Button3->click(); return;
    case Qt::Key_Return:
    // Leaving the field fires its editingFinished handler, which restores the page number if the
    // entry is not valid.
    case Qt::Key_Enter: Edit2->clearFocus(); setFocus(); return;
    case Qt::Key_C: if (ctrl) return Button14->click(); break;
    case Qt::Key_S: if (ctrl) return Button16->click(); break;
    case Qt::Key_P: if (ctrl && host_) return host_->screenshot(this); break;
    default: break;
  }
  QDialog::keyPressEvent(e);
}

// Can run twice for one closing, because QDialog's own closeEvent may lead on to done. Each step
// therefore has to be harmless when repeated.
void TfPreview::finish() {
  wait_timer_.stop();
  count_timer_.stop();
  play_timer_.stop();
  badge_timer_.stop();
  opacity_timer_.stop();
  PanelZoom->hide();
  set_loading(false);
  viewer_->set_bitmap(QImage());
  shown_ = QImage();
  // Outside readers and the engine stop with the window.
  preview_stop_flag = true;
  // File mode borrowed the shared page number and returns it. In edited mode paging is meant to
  // move the main window too, so the number stays.
  if (!editing) pages_.cur_page = restore_page;
}

void TfPreview::relayout() {
  // cover_ is created after all the other widgets placed here, so once it is set they exist as
  // well.
  if (!cover_) return;  // still being built
  const int w = width(), h = height();
  const int bar_h = bar_->sizeHint().height();
  // The panel counts twice because the controls are centred in the bar. With a panel of 150 and
  // controls of 600, the window must be wider than 950; at exactly 950 the narrow form is used.
  const int panel_w = Panel2->width();
  // Room for the panel on either side of the bar's controls, or the information goes below.
  wide_ = 2 * panel_w + bar_->sizeHint().width() + 50 < w;
  Layout5->setVisible(!wide_);
  Panel2->setVisible(wide_);
  if (wide_) {
    viewer_->setGeometry(0, 0, w, h);
    bar_->setGeometry(0, h - 8 - bar_h, w, bar_h);
    Panel2->setGeometry(8, h - 8 - bar_h, panel_w, bar_h);
  } else {
    // Stacked from the bottom up: in a height of 700 with a line of 20 and a bar of 30, the line
    // starts at 680, the bar at 650, and the picture gets the 650 above.
    const int line_h = Layout5->sizeHint().height();
    Layout5->setGeometry(0, h - line_h, w, line_h);
    bar_->setGeometry(0, h - line_h - bar_h, w, bar_h);
    viewer_->setGeometry(0, 0, w, h - line_h - bar_h);
  }
  // The order of the raises matters: the veil must lie above the bar to catch its clicks, and the
  // spinner and the badge come above the picture and the veil.
  bar_->raise();
  Panel2->raise();
  cover_->setGeometry(bar_->geometry());
  cover_->raise();
  WaitAnim->centre_on(viewer_->geometry());
  WaitAnim->raise();
  PanelZoom->raise();
}

// The information waits for the page it describes; the bar is out of reach until then.
void TfPreview::set_loading(bool on) {
  loading_ = on;
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label6), static_cast<QWidget*>(Label7)})
    w->setVisible(!on);
  WaitAnim->setVisible(on);
  cover_->setVisible(on);
  // Brings the veil and the spinner, which may just have been shown, into place and on top.
  relayout();
}

void TfPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  relayout();
  opacity_timer_.start();
}

// Over a maximised picture the bar and the panel are half opaque and the slider a quarter.
void TfPreview::dim(bool on) {
  for (QGraphicsOpacityEffect* e : {bar_fade_, panel_fade_, slider_fade_}) {
    e->setOpacity(on ? 0.5 : 1.0);
    // Switched off rather than left at 1.0, so the widgets are drawn directly when nothing is
    // faded.
    e->setEnabled(on);
  }
}

void TfPreview::show_badge(int percent, bool pinned) {
  PanelZoom->setText(QString::number(percent) + "%");
  const int bw = PanelZoom->fontMetrics().horizontalAdvance(PanelZoom->text()) + 14;
  PanelZoom->resize(bw, PanelZoom->sizeHint().height());
  // The slider sits inside the bar but the badge belongs to the window, so the position has to be
  // converted.
  const QPoint at = TrackBar1->mapTo(this, QPoint(0, 0));
  // Centres the badge over the thumb, leaving 10 pixels at each end of the slider. At half of
  // kViewMaxPercent, a slider 220 wide gives 200 / 2 + 10 = 110, its middle; a badge 40 wide then
  // starts at 90.
  const int x = int(std::lround((TrackBar1->width() - 20) * percent / double(zoom::kViewMaxPercent) + at.x() -
                                bw / 2.0 + 10));
  PanelZoom->move(x, at.y() - PanelZoom->height() - 2);
  PanelZoom->show();
  PanelZoom->raise();
  if (pinned || show_zoom_)
    badge_timer_.stop();
  else
    badge_timer_.start();
}

bool TfPreview::eventFilter(QObject* watched, QEvent* e) {
  if (!slider_fade_) return QDialog::eventFilter(watched, e);  // still being built
  if (watched == bar_ || watched == Panel2) {
    // Under the pointer the bar and the panel are fully opaque; on leaving they fade again if the
    // window is maximised. The event is passed on in either case.
    if (e->type() == QEvent::Enter) dim(false);
    if (e->type() == QEvent::Leave) dim(isMaximized());
  }
  return QDialog::eventFilter(watched, e);
}

void TfPreview::closeEvent(QCloseEvent* e) {
  finish();
  QDialog::closeEvent(e);
}

// Escape ends the dialog through here without a close event, so the clean-up is needed in this
// place too.
void TfPreview::done(int r) {
  finish();
  QDialog::done(r);
}

}  // namespace pav::gui
