#pragma once
// TfPreview, the "View" window: a large modal viewer. In file mode it shows the pages of one
// source as the page renderer makes them, with page navigation, a slide show, zoom, rotation,
// copy and save; in edited mode it shows the preview's full-size edit of the current page, and
// the unedited page while the mouse button is held. Every wait is a timer state, never a nested
// event loop of its own; closing the window ends it.
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QToolButton;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class ImageViewer;
class WaitSpinner;
class ZoomSlider;
class TFilePages;
class GuiHost;

class TfPreview : public QDialog {
  Q_OBJECT
 public:
  struct Hooks {
    // Edited mode: the full-size result, the unedited page, whether a full-size edit runs.
    std::function<QImage()> edited;
    std::function<QImage()> original;
    std::function<bool()> large_editing;  // an edit is still pending or running
    std::function<QString()> edited_file;
    std::function<void(int d1, int d2)> post_edit;  // message 1 to the main window
    std::function<int()> action_tabs;
    // File mode: the path `step` items away in the list ("" for none), and moving the list's
    // selection there (the new path).
    std::function<QString(int step)> other_file;
    std::function<QString(int step)> move_file;
  };

  TfPreview(TMainSettings& settings, TFilePages& pages, GuiHost* host = nullptr, QWidget* parent = nullptr);
  ~TfPreview() override;

  Hooks hooks;
  QString filename;
  bool editing = false;
  int n_pages = 0, cur_page = 1, restore_page = 1;
  // Bounds of the waits: the first page, the full-size edit.
  int first_page_bound_ms = 60000, edit_bound_ms = 120000;

  void init_view() {}
  // Shows the window (modeless; exec() for the modal form) and starts loading.
  void open_file(const QString& file);
  void open_edited();

  // Navigation, as the buttons and keys do it.
  void PrevNextPage(int step);
  void type_page(const QString& text);
  void play(bool on);
  void zoom_in();
  void zoom_out();
  void zoom_100();
  void fit_to_window();
  void set_scale(double s, QPointF centre_in_view = QPointF(-1, -1));
  void rotate(int quarter_turns);

  ImageViewer* viewer() const { return viewer_; }
  QString total_text() const;
  QString info_text() const;
  QLineEdit* page_field() const { return Edit2; }
  bool playing() const { return play_timer_.isActive(); }
  bool blinking() const { return count_timer_.isActive(); }
  bool total_shown() const;
  double scale() const;
  // The layout: wide, the bar floats over the picture beside the overlay panel; narrow, the
  // information takes a bottom line.
  bool wide_layout() const { return wide_; }
  QWidget* control_bar() const { return bar_; }
  QWidget* overlay_panel() const { return Panel2; }
  QWidget* bottom_line() const { return Layout5; }
  QLabel* zoom_badge() const { return PanelZoom; }
  ZoomSlider* zoom_slider() const { return TrackBar1; }
  // While a page or an edit loads: the spinner over the view, and a veil over the bar that
  // takes its clicks.
  WaitSpinner* wait_spinner() const { return WaitAnim; }
  QWidget* load_cover() const { return cover_; }
  bool loading() const { return loading_; }
  // Opacity of the bar and of the slider as drawn (the slider's inside the bar's).
  double bar_opacity() const;
  double slider_opacity() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int r) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load_image_main();
  void wait_first_page();
  void PostLoadImage1();
  void show_page(const QString& file);
  void show_bitmap(const QImage& image);
  void set_file_info();
  void enable_buttons();
  void count_pages();
  void wait_edited();
  void finish();
  void take_language();
  void relayout();
  void dim(bool on);
  void show_badge(int percent, bool pinned);
  void set_loading(bool on);

  bool wide_ = false, show_zoom_ = false;
  QString caption1_ = "View";

  TMainSettings& settings_;
  TFilePages& pages_;
  GuiHost* host_;
  ImageViewer* viewer_;
  QLineEdit* Edit2;
  QLabel *Label4, *Label5, *Label1;
  QWidget *bar_ = nullptr, *Panel2 = nullptr, *Layout5 = nullptr;
  QLabel *Label6 = nullptr, *Label7 = nullptr, *PanelZoom = nullptr;
  // Hidden carriers of the translated texts.
  QLabel *LabelFileInfo = nullptr, *LabelPixels = nullptr, *LabelCouldNotRead = nullptr;
  QGraphicsOpacityEffect *bar_fade_ = nullptr, *panel_fade_ = nullptr, *slider_fade_ = nullptr;
  ZoomSlider* TrackBar1 = nullptr;
  WaitSpinner* WaitAnim = nullptr;
  QWidget* cover_ = nullptr;
  bool loading_ = false;
  QToolButton *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8, *Button9, *Button10, *Button11,
      *Button12, *Button13, *Button14, *Button16;
  QImage shown_;
  QString info_file_;
  bool empty_bitmap_ = false;
  bool is_original_ = false;
  QTimer wait_timer_, count_timer_, play_timer_, hold_timer_, opacity_timer_, badge_timer_;
  qint64 wait_started_ = 0;
  int blink_ = 0;
};

}  // namespace pav::gui
