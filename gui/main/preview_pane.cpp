/*
 * Shows the current source with the action commands applied, first as a shrunken edit and, where
 * needed, as a full-size one. Messages pass through MessageCallBack to the scheduler, which asks
 * small_job or full_job for work: each copies its inputs on the GUI thread and returns a closure
 * for a worker. show_small and show_full then put the results into the viewer. A view scale of -1
 * stands for "fit", and the small job turns it into a real scale. full_edit_stop_flag ends a
 * full-size edit, and cache_mutex_ guards the folder of edited pages that the worker and the GUI
 * share.
 */
#include "gui/main/preview_pane.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QEvent>
#include <QImageReader>
#include <QPainter>
#include <QToolTip>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "gui/common/flow_layout.h"
#include "gui/common/image_bindings.h"
#include "gui/common/message_handler.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/preview/zoom_math.h"
#include "gui/logic/utilities.h"
#include "gui/logic/whole_numbers.h"
#include "gui/main/cursors.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

namespace fs = std::filesystem;

// The date makes a file rewritten under the same path count as another source.
std::string source_key(const std::string& file) { return file + "\n" + std::to_string(get_file_date(file)); }

// The edited page files only; the job file beside them stays.
void remove_edited_pages(const std::string& folder) {
  // With the error code a missing folder just ends the loop instead of throwing. Callers hold
  // cache_mutex_, so no page is being moved in or read during the removal.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".tif") fs::remove(it->path(), ec);
}

}  // namespace

PreviewPane::PreviewPane(TMainSettings& settings, tAllOSMessageHandler& messages, TFilePages& pages, QWidget* parent)
    : QWidget(parent), settings_(settings), messages_(messages), pages_(pages) {
  setObjectName("PreviewRect");
  // Qt's default cap refuses a large source even when it is read scaled down.
  if (QImageReader::allocationLimit() < 2048) QImageReader::setAllocationLimit(2048);
  full_edit_temp = gui_paths().gui_temp_folder;
  auto* g = new QGridLayout(this);
  CheckBox1 = new QCheckBox("Preview:", this);
  CheckBox1->setObjectName("CheckBox1");
  // Set before the signals are connected, so CheckBox1Change does not run on a half-built pane;
  // the constructor calls it once at the end.
  CheckBox1->setChecked(settings_.preview_on_step2);
  TrackBar2 = new QSlider(Qt::Horizontal, this);
  TrackBar2->setObjectName("TrackBar2");
  TrackBar2->setRange(1, 100);
  TrackBar2->setValue(100);
  Label2 = new QLabel("100%", this);
  Label2->setObjectName("Label2");
  Button1 = new QPushButton("Scale to fit", this);
  Button1->setObjectName("Button1");
  Button22 = new QPushButton("Zoom 100%", this);
  Button22->setObjectName("Button22");
  auto arrow = [this](const char* name, Qt::ArrowType type, const char* hint, int step) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(type);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    // The arrows stay disabled until set_navigation says there is an image to go to.
    b->setEnabled(false);
    connect(b, &QToolButton::clicked, this, [this, step] { emit step_requested(step); });
    return b;
  };
  Prev11 = arrow("Prev11", Qt::LeftArrow, "Previous image", -1);
  Next11 = arrow("Next11", Qt::RightArrow, "Next image", 1);
  WaitImage1 = new QLabel("Working…", this);
  WaitImage1->setObjectName("WaitImage1");
  WaitImage1->hide();
  Label23 = new QLabel("preview area", this);
  Label23->setObjectName("Label23");
  Label23->setAlignment(Qt::AlignCenter);
  ImageViewer1 = new ImageViewer(this);
  ImageViewer1->setToolTip("Double click to enlarge");
  ImageViewer1->installEventFilter(this);
  ImageViewer1->setMinimumSize(200, 150);
  // The controls wrap when the action tabs leave the preview little room.
  auto* controls = new QWidget(this);
  controls->setObjectName("PreviewControls");
  auto* flow = new FlowLayout(controls, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, Prev11, Next11, TrackBar2, Label2, Button1, Button22, WaitImage1}) {
    w->setParent(controls);
    flow->addWidget(w);
  }
  g->addWidget(controls, 0, 0, 1, 6);
  // The viewer and the label share one cell; CheckBox1Change sees to it that they are not shown
  // together.
  g->addWidget(ImageViewer1, 1, 0, 1, 6);
  g->addWidget(Label23, 1, 0, 1, 6);
  g->setRowStretch(1, 1);
  g->setColumnStretch(1, 1);

  TimerShowEdited.setSingleShot(true);
  TimerShowEdited.setInterval(100);
  TimerWait.setSingleShot(true);
  TimerWait.setInterval(1000);
  TimerSetScale.setSingleShot(true);
  TimerSetScale.setInterval(250);
  // The hint shows once, for the first second over the picture.
  TimerImageHint.setSingleShot(true);
  TimerImageHint.setInterval(1000);
  connect(&TimerImageHint, &QTimer::timeout, this, [this] {
    ImageViewer1->setToolTip({});
    QToolTip::hideText();
  });
  // Started with each small job. "Working…" appears only if the edit is still running after a
  // second, so quick edits do not flicker.
  connect(&TimerWait, &QTimer::timeout, this, [this] {
    if (scheduler_->small_busy()) WaitImage1->show();
  });
  // A zoom button pressed during the wait is remembered in set_scale_tag_ and tried every 250 ms
  // until the wait label is gone, because the scale and picture it would work from are about to
  // change.
  connect(&TimerSetScale, &QTimer::timeout, this, [this] {
    if (WaitImage1->isVisible()) return TimerSetScale.start();
    if (set_scale_tag_ == 1) TrackBar2->setValue(100);
    if (set_scale_tag_ == 2) Button1Click();
  });
  connect(&TimerShowEdited, &QTimer::timeout, this, [this] {
    // Held down: the unedited picture.
    const bool jpg = settings_.jpg_improve && !original_jpg_.isNull();
    // The unedited picture is taken in the same size class as the edit on show, which keeps the
    // viewer's scale and position valid for both.
    const QImage& shown = edit_is_large_ ? (jpg ? original_jpg_ : original_) : (jpg ? original_small_jpg_ : original_small_);
    ImageViewer1->set_bitmap(shown);
    edit_is_original_ = true;
  });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Change(); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this](int v) { TrackBar2Change(v); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button22, &QPushButton::clicked, this, [this] { Button22Click(); });
  connect(ImageViewer1, &ImageViewer::pressed, this, &PreviewPane::press);
  connect(ImageViewer1, &ImageViewer::moved, this, &PreviewPane::move_mouse);
  connect(ImageViewer1, &ImageViewer::released, this, &PreviewPane::release);
  // Before the first result the scale is -1; the lower bound turns that into 1 percent, the
  // smallest slider value.
  connect(ImageViewer1, &ImageViewer::wheeled, this, [this](int delta, Qt::KeyboardModifiers m, QPointF) {
    const bool fine = m & (Qt::ShiftModifier | Qt::ControlModifier);
    TrackBar2->setValue(zoom::main_wheel(round_even(std::max(view_scale_, 0.01) * 100), delta, fine));
  });

  EditScheduler::Hooks h;
  // isVisibleTo asks whether the viewer would show if the pane did, so a pane that is itself
  // hidden for the moment does not count as switched off.
  h.viewer_visible = [this] { return ImageViewer1->isVisibleTo(this) && CheckBox1->isChecked(); };
  h.has_current = [this] { return hooks.current_source && !hooks.current_source().isEmpty(); };
  h.discard_page = [this] {
    original_ = original_jpg_ = QImage();
    actions_stale_ = true;
  };
  h.full_stop = [](bool up) { full_edit_stop_flag = up; };
  h.clear_edited_cache = [this] { clear_edited_cache(); };
  h.small_job = [this](int d1, int d2) { return small_job(d1, d2); };
  h.full_job = [this] { return full_job(); };
  h.show_small = [this] { show_small(); };
  h.drop_small = [] {};
  h.show_full = [this] { show_full(); };
  h.post = [this](int id, int d1, int d2) {
    // Always queued: a follow-up runs after the current message has been handled.
    QMetaObject::invokeMethod(this, [this, id, d1, d2] { MessageCallBack(id, d1, d2); }, Qt::QueuedConnection);
  };
  scheduler_ = std::make_unique<EditScheduler>(std::move(h));
  // The hooks are still empty here, so this call only sets which controls are enabled and visible
  // and posts no work.
  CheckBox1Change();
}

PreviewPane::~PreviewPane() {
  // The stop is raised first so that a running full-size edit can end early and the join is short.
  // The flag does not belong to this object, so it is lowered again for whoever edits next.
  full_edit_stop_flag = true;
  scheduler_.reset();  // joins the workers before the bitmaps go
  full_edit_stop_flag = false;
}

// Packs an opaque ARGB value: red 255, green 0, blue 128 give 0xFFFF0080. White gives 0xFFFFFFFF,
// which as a signed number is also -1, so "off" and white are the same value.
std::int32_t PreviewPane::transparency_colour() const {
  return settings_.show_transp
             ? std::int32_t(0xFF000000u | (settings_.transp_red << 16) | (settings_.transp_green << 8) | settings_.transp_blue)
             : -1;
}

void PreviewPane::clear_edited_cache() {
  std::lock_guard lock(cache_mutex_);
  remove_edited_pages(pages_.folder_ed);
}

void PreviewPane::MessageCallBack(int id, int d1, int d2) {
  if (id == 1 && d1 == 1 && hooks.current_source) {
    // Another source (or the same one changed on disk): the cached full-size pages are not its.
    const std::string key = source_key(hooks.current_source().toStdString());
    // The lock ends with this block, before the scheduler is called, since the clear_edited_cache
    // hook takes the same mutex.
    std::lock_guard lock(cache_mutex_);
    if (key != cache_source_) {
      remove_edited_pages(pages_.folder_ed);
      cache_source_ = key;
    }
  }
  // The full-size worker is idle once its end is posted: its result becomes the pane's here, on
  // the GUI thread, so the worker never writes what the viewer may be drawing.
  if (id == 4) edited_ = std::exchange(full_result_, QImage());
  scheduler_->message(id, d1, d2);
  update();
}

EditScheduler::Job PreviewPane::small_job(int d1, int /*d2*/) {
  // A snapshot of everything the edit needs, taken here on the GUI thread.
  const std::string file = hooks.current_source ? hooks.current_source().toStdString() : std::string();
  std::string act;
  bool large = false;
  // The commands are joined with a newline after each, so "a" and "b" become "a\nb\n". One that
  // contains image_replace, in whatever case, sets need_to_large_, which lets show_full swap the
  // full-size result in.
  for (const std::string& c : hooks.action_commands ? hooks.action_commands() : std::vector<std::string>{}) {
    act += c + "\n";
    std::string lower = c;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find("image_replace") != std::string::npos) large = true;
  }
  need_to_large_ = large;
  // Noted for same_file, which later tells whether the pane still shows this file in this state.
  ed_filename_ = file;
  ed_filename_date_ = file.empty() ? 0 : get_file_date(file);
  const TMainSettings settings = settings_;
  const std::int32_t colour = transparency_colour();
  const double scale = view_scale_;
  const int pw = preview_width_, ph = preview_height_;
  const std::chrono::milliseconds bound = first_page_bound;
  TimerWait.start();
  // From here on the code runs on the worker, so it uses the copies made above for settings, scale
  // and size instead of the members the GUI may change.
  return [this, d1, file, act, settings, colour, scale, pw, ph, bound] {
    rebuilt_ = false;
    // exchange takes the request exactly once. actions_string_ itself is touched only in this
    // closure, so the GUI thread asks for a reset through the flag.
    if (actions_stale_.exchange(false)) actions_string_.clear();
    double vs = scale;
    if (d1 == 1) {
      original_ = original_jpg_ = QImage();
      original_small_jpg_ = QImage();
      source_size_ = QSize();
      actions_string_.clear();
    }
    // The page is loaded only when none is held: after d1 == 1, after a discarded page or after a
    // load that gave nothing. Later edits of the same page skip the wait.
    if (original_.isNull()) {
      pages_.ensure(file, settings);
      wait_for_first_page(pages_, bound);
      const std::string page = pages_.get_cur_page();
      // If no page was ready within the bound, the source file itself is loaded.
      original_ = load_fitted(QString::fromStdString(page.empty() ? file : page), &source_size_);
      const std::string e = fs::path(file).extension().string();
      // Kept beside the page only when jpg_improve is on: holding the mouse button then shows the
      // JPEG itself and not the page made from it.
      if (!page.empty() && settings.jpg_improve && (e == ".jpg" || e == ".jpeg" || e == ".JPG" || e == ".JPEG"))
        original_jpg_ = load_fitted(QString::fromStdString(file));
      if (!original_.isNull()) flatten_alpha(original_, colour);
      rebuilt_ = true;
    }
    const int w = original_.width(), h = original_.height();
    if (vs == -1) vs = zoom::fit_percent(pw, ph, w, h) / 100.0;
    // A 4000x3000 page at 0.25 shrinks to 1000x750. The lower bound keeps a thin picture alive: 30
    // pixels at 0.01 round to 0 and become 1.
    const int fw = std::max(1, int(std::lround(w * vs))), fh = std::max(1, int(std::lround(h * vs)));
    // The shrunken copy is reused while page and target size stay the same. small_scale_ changes
    // only here, so it is the scale original_small_ was made at, by which the viewer code divides.
    if (rebuilt_ || original_small_.size() != QSize(fw, fh)) {
      small_scale_ = vs;
      original_small_ = original_;
      if (!original_small_.isNull()) {
        image_resize_and_set(original_small_, fw, fh);
        // The stylize gallery's thumbnails are made from the library's copy of this page.
        image_library().set_bmp_stylize();
      }
      // Forced to exactly the size of original_small_, so the picture does not jump when one
      // replaces the other.
      original_small_jpg_ = original_jpg_.isNull() ? QImage() : original_jpg_.scaled(fw, fh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      rebuilt_ = true;
      // Left for show_small, which runs the hooks for a new shrunken page on the GUI thread.
      shrunk_unshown_ = true;
    }
    // Hands the scale really used back to the GUI, which may have asked for -1.
    job_view_scale_ = vs;
    if (act.empty()) {
      edited_small_ = original_small_;
    } else if (act != actions_string_ || rebuilt_) {
      edited_small_ = original_small_;
      image_edit_file(original_small_, edited_small_, QString::fromStdString(act), w, fw, QString::fromStdString(file));
      actions_string_ = act;
    }
  };
}

EditScheduler::Job PreviewPane::full_job() {
  const std::string file = hooks.current_source ? hooks.current_source().toStdString() : std::string();
  QStringList args;
  // The transparency command comes before the user's own; with the setting off it is white,
  // matching the -1 of transparency_colour.
  args << (settings_.show_transp ? QString("Transparency(%1;%2;%3)")
                                       .arg(settings_.transp_red)
                                       .arg(settings_.transp_green)
                                       .arg(settings_.transp_blue)
                                 : QString("Transparency(255;255;255)"));
  const std::vector<std::string> commands = hooks.action_commands ? hooks.action_commands() : std::vector<std::string>{};
  for (const std::string& c : commands) args << QString::fromStdString(c);
  const std::string page = pages_.get_cur_page();
  const std::string cache = pages_.get_cur_page_ed();
  const int ready = pages_.n_ready;
  const QImage original = original_;
  const QString temp = QString::fromStdString(full_edit_temp);
  // The last result is not the one coming: none while the edit runs.
  edited_ = QImage();
  full_source_ = file;
  // Writes only full_result_; MessageCallBack moves it to edited_ once the end message has
  // arrived.
  return [this, file, args, page, cache, ready, original, temp, none = commands.empty()] {
    QImage& edited = full_result_;
    edited = QImage();
    // Without commands there is nothing to run, and the picture already loaded is the result.
    if (none) {
      edited = original;
      return;
    }
    // Edited pages are cached only for sources with more than one ready page. A cached file that
    // cannot be mapped falls through to a new edit.
    if (ready > 1) {
      std::lock_guard lock(cache_mutex_);
      if (fs::exists(cache)) {
        edited = map_image_file(QString::fromStdString(cache));
        if (!edited.isNull()) return;
      }
    }
    // Looked at once more before the costly part, as the stop may have been raised while waiting
    // for the lock.
    if (full_edit_stop_flag) return;
    // A page of a document is kept as the editor wrote it: the cached page is the very result
    // shown. Checked under the lock that clearing the cache takes after raising the stop.
    const auto keep = [this, ready, cache](const std::string& output) -> std::string {
      // An empty answer means the output was not kept: a single page, a raised stop or a failed
      // rename. Otherwise the file now lies at the cache path, which is returned.
      if (ready <= 1) return {};
      std::lock_guard lock(cache_mutex_);
      std::error_code ec;
      if (full_edit_stop_flag) return {};
      fs::rename(output, cache, ec);
      return ec ? std::string() : cache;
    };
    const QString input = QString::fromStdString(page.empty() ? file : page);
    run_image_cli(edited, args, 1, 1, temp, input, QString::fromStdString(file), keep);
  };
}

// With keep the centre of the view stays put, which suits zooming within one picture. Without it
// the top left corner keeps its fraction: x 200 in a 1000 wide picture at scale 1 is 0.2, and in a
// 4000 wide one at 0.25 it is 200 again, so changing from small to full does not jump.
void PreviewPane::show_in_viewer(const QImage& image, double scale, bool keep) {
  const QImage& old = ImageViewer1->bitmap();
  const QPointF pos = ImageViewer1->viewport_pos();
  const double os = ImageViewer1->bitmap_scale();
  QPointF next;
  if (keep) {
    const QSizeF v = ImageViewer1->view_size();
    const zoom::PointF p = zoom::keep_centre({pos.x(), pos.y()}, v.width(), v.height(), os, scale);
    next = {p.x, p.y};
  } else {
    // The same place as fractions of the picture.
    const double fx = old.width() > 0 ? pos.x() / old.width() / os : 0;
    const double fy = old.height() > 0 ? pos.y() / old.height() / os : 0;
    next = {image.width() * fx * scale, image.height() * fy * scale};
  }
  // Painting is held off so that the new bitmap is never drawn with the old scale or position.
  ImageViewer1->setUpdatesEnabled(false);
  ImageViewer1->set_bitmap(image);
  ImageViewer1->set_bitmap_scale(scale);
  ImageViewer1->set_viewport_pos(next);
  ImageViewer1->setUpdatesEnabled(true);
}

void PreviewPane::show_small() {
  TimerWait.stop();
  WaitImage1->hide();
  view_scale_ = job_view_scale_;
  {
    // Without the blocker the slider would call TrackBar2Change, which can post another job for a
    // result that has just arrived. The label is therefore set by hand below.
    const QSignalBlocker block(TrackBar2);
    TrackBar2->setValue(round_even(view_scale_ * 100));
  }
  Label2->setText(QString::number(TrackBar2->value()) + "%");
  edit_is_large_ = false;
  // The small picture is already shrunk, so only the remaining factor is applied: made at 0.5 and
  // viewed at 0.25 it is drawn at 0.5.
  show_in_viewer(edited_small_, view_scale_ / (small_scale_ > 0 ? small_scale_ : 1), false);
  if (shrunk_unshown_.exchange(false)) {
    if (hooks.page_shrunk) hooks.page_shrunk(original_small_);
    if (hooks.source_sized) hooks.source_sized(source_size_);
  }
  if (hooks.shown) hooks.shown(false);
}

void PreviewPane::show_full() {
  // The hook hears of a finished full-size edit even when the viewer keeps the small one. The swap
  // below happens only if a command called for it; otherwise the result waits in edited_ until the
  // user zooms in.
  if (!full_edit_stop_flag && !edited_.isNull() && hooks.shown) hooks.shown(true);
  if (full_edit_stop_flag || edit_is_large_ || edited_.isNull() || !need_to_large_) return;
  show_in_viewer(edited_, view_scale_, false);
  edit_is_large_ = true;
}

// Must run before the message is posted, because small_job copies the size and the -1 that asks
// for a fit.
void PreviewPane::set_preview_size() {
  const QSizeF v = ImageViewer1->view_size();
  preview_width_ = int(std::lround(v.width() - 4));
  preview_height_ = int(std::lround(v.height() - 4));
  view_scale_ = -1;
}

void PreviewPane::update_step2_preview() {
  if (CheckBox1->isChecked())
    messages_.PostMessage(1, 1, 0);
  else {
    // With the preview off nothing is loaded; the empty picture makes CheckBox1Change post an edit
    // when the box is ticked again.
    original_ = QImage();
    actions_stale_ = true;
  }
}

bool PreviewPane::same_file() const {
  const std::string cur = hooks.current_source ? hooks.current_source().toStdString() : std::string();
  return !cur.empty() && cur == ed_filename_ && get_file_date(cur) == ed_filename_date_;
}

// Clearing the name makes same_file answer no until the next small job has recorded a source.
void PreviewPane::show_other_file() {
  ed_filename_.clear();
  set_preview_size();
  full_edit_stop_flag = true;
  ImageViewer1->set_bitmap(QImage());
  messages_.PostMessage(1, 1, 0);
}

void PreviewPane::set_navigation(bool previous, bool next) {
  // Remembered so that CheckBox1Change can apply them again when the preview is switched back on.
  previous_ = previous;
  next_ = next;
  Prev11->setEnabled(CheckBox1->isChecked() && previous_);
  Next11->setEnabled(CheckBox1->isChecked() && next_);
}

void PreviewPane::forget_previewed_file() {
  // Hiding the viewer also makes the viewer_visible hook answer no; CheckBox1Change shows it
  // again.
  ImageViewer1->hide();
  full_edit_stop_flag = true;
  ImageViewer1->set_bitmap(QImage());
}

void PreviewPane::CheckBox1Change() {
  const bool on = CheckBox1->isChecked();
  settings_.preview_on_step2 = on;
  set_navigation(previous_, next_);
  for (QWidget* w : {static_cast<QWidget*>(TrackBar2), static_cast<QWidget*>(Label2),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button22)})
    w->setEnabled(on);
  const bool files = hooks.has_files && hooks.has_files();
  const bool current = files && hooks.current_source && !hooks.current_source().isEmpty();
  // Another source than the one last edited (or the same one changed on disk) is loaded anew;
  // the same one is edited again only when its picture is gone.
  const bool same = current && same_file();
  if (!same) {
    ImageViewer1->set_bitmap(QImage());
    full_edit_stop_flag = true;
  }
  Label23->setVisible(!on);
  if (original_.isNull()) ImageViewer1->set_bitmap(QImage());
  ImageViewer1->setVisible(on && files);
  if (on && current) {
    // The first message value decides how much is redone: 1 drops the loaded pictures and checks
    // the page cache against the source, while 0 only loads the missing picture again. If the
    // picture is still there, nothing is posted and the viewer reappears with it.
    if (!same) {
      set_preview_size();
      messages_.PostMessage(1, 1, 0);
    } else if (original_.isNull()) {
      set_preview_size();
      messages_.PostMessage(1, 0, 0);
    }
  } else {
    full_edit_stop_flag = true;  // a running full-size edit ends now; the hidden viewer keeps its picture
    WaitImage1->hide();
  }
}

void PreviewPane::TrackBar2Change(int v) {
  const double d = v / 100.0;
  Label2->setText(QString::number(v) + "%");
  // Zooming out needs no new edit, as the picture on show has enough pixels and is only drawn
  // smaller.
  if (view_scale_ >= d) {
    if (edit_is_large_)
      show_in_viewer(edited_, d, true);
    else
      show_in_viewer(edited_small_, d / (small_scale_ > 0 ? small_scale_ : 1), false);
    view_scale_ = d;
  } else if (edited_.isNull() || scheduler_->full_busy()) {
    edit_is_large_ = false;
    view_scale_ = d;
    messages_.PostMessage(1, 2, 1);
  } else {
    // The centre is kept only if the full-size picture was already on show; on the change from the
    // small one the position is carried over as a fraction.
    show_in_viewer(edited_, d, edit_is_large_);
    edit_is_large_ = true;
    view_scale_ = d;
  }
}

void PreviewPane::Button1Click() {
  if (WaitImage1->isVisible()) {
    set_scale_tag_ = 2;
    return TimerSetScale.start();
  }
  const QSizeF v = ImageViewer1->view_size();
  const QImage& b = ImageViewer1->bitmap();
  int w = b.width(), h = b.height();
  if (!edit_is_large_ && view_scale_ > 0) {
    w = int(std::lround(w / ImageViewer1->bitmap_scale() / view_scale_));
    h = int(std::lround(h / ImageViewer1->bitmap_scale() / view_scale_));
  }
  if (w > 0 && h > 0) TrackBar2->setValue(zoom::fit_percent(v.width() - 4, v.height() - 4, w, h));
}

void PreviewPane::Button22Click() {
  if (WaitImage1->isVisible()) {
    set_scale_tag_ = 1;
    return TimerSetScale.start();
  }
  TrackBar2->setValue(100);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  // The event is only watched, not consumed, so the viewer still gets it.
  if (watched == ImageViewer1 && event->type() == QEvent::Enter) TimerImageHint.start();
  return QWidget::eventFilter(watched, event);
}

// Position and pointer are stored as they were at the press, and each move is worked out from
// these and not from the previous move, so rounding does not add up during a drag.
void PreviewPane::press(QPointF global) {
  ed_is_down_ = true;
  ed_down_ = global;
  ed_pos_ = ImageViewer1->viewport_pos();
  TimerShowEdited.start();
}

void PreviewPane::move_mouse(QPointF global, Qt::MouseButtons buttons) {
  // A move before the 100 ms are over makes the press a drag, and the unedited picture does not
  // appear.
  TimerShowEdited.stop();
  ImageViewer1->viewport()->setCursor(Qt::PointingHandCursor);
  if (ed_is_down_ && (buttons & Qt::LeftButton)) {
    const zoom::PointF p =
        zoom::drag_viewport({ed_pos_.x(), ed_pos_.y()}, {ed_down_.x(), ed_down_.y()}, {global.x(), global.y()},
                            ImageViewer1->kkk());
    ImageViewer1->set_viewport_pos({p.x, p.y});
    ImageViewer1->viewport()->setCursor(grab_cursor());
  }
}

void PreviewPane::release(QPointF) {
  ed_is_down_ = false;
  TimerShowEdited.stop();
  ImageViewer1->viewport()->setCursor(Qt::PointingHandCursor);
  // If the timer had already brought up the unedited picture, the edit in the current size class
  // goes back in; scale and position were not touched.
  if (edit_is_original_) {
    ImageViewer1->set_bitmap(edit_is_large_ ? edited_ : edited_small_);
    edit_is_original_ = false;
  }
}

}  // namespace pav::gui
