/*
 * Floats the format dialog's page stack beside a button, with its own Apply and Cancel. The opener
 * sets `main`, calls open_page to borrow and fill the pages, and then places the panel; whichever
 * way it hides, hideEvent returns the stack. Losing activation counts as a cancel unless the
 * dialog's hooks have blocked it for a colour picker or a file dialog. The window is cut to the
 * body plus one pointer, so layout, pointer position and mask have to be updated in that order.
 */
#include "gui/settings/format_settings_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/common/panel_pointer.h"
#include "gui/common/shape_mask.h"
#include "gui/settings/format_set.h"
#include "gui/settings/tab_strip_widget.h"

namespace pav::gui {

namespace {

constexpr int kPointer = 10;  // the pointer's depth beside the panel

// The small white pointer towards the opening button: down (main window) or left (editors).
class Pointer : public QWidget {
 public:
  Pointer(const char* name, bool down, QWidget* parent) : QWidget(parent), down_(down) {
    setObjectName(name);
    // The long side lies against the body: 20 by 10 when pointing down, 10 by 20 when pointing
    // left.
    setFixedSize(down ? QSize(2 * kPointer, kPointer) : QSize(kPointer, 2 * kPointer));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(pointer_triangle(QRectF(rect()), down_ ? Qt::BottomEdge : Qt::LeftEdge), Qt::white);
  }

 private:
  bool down_;
};

}  // namespace

TfFormatSettingsPanel::TfFormatSettingsPanel(TfFormatSet* dialog, GuiHost* host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), dialog_(dialog), host_(host) {
  setObjectName("fFormatSettingsPanel");
  setAttribute(Qt::WA_TranslucentBackground);
  panel1_ = named<QFrame>("Panel1", this);
  panel1_->setAutoFillBackground(true);
  QPalette pal = panel1_->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel1_->setPalette(pal);
  // A thin edge: the body is white over a white file list.
  panel1_->setStyleSheet("QFrame#Panel1 { background: #FFFFFF; border: 1px solid #C8CCD2; }");
  auto* column = new QVBoxLayout(panel1_);
  column->setContentsMargins(8, 8, 8, 8);
  layout1_ = named<QWidget>("Layout1", panel1_);
  layout1_column_ = new QVBoxLayout(layout1_);
  layout1_column_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(layout1_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  apply_ = named<QPushButton>("Button1", tr("Apply"), panel1_);
  cancel_ = named<QPushButton>("Button2", tr("Cancel"), panel1_);
  for (QPushButton* b : {apply_, cancel_}) {
    b->setMinimumSize(80, 27);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  outer_ = new QVBoxLayout(this);
  outer_->addWidget(panel1_);
  layout2_ = new Pointer("Layout2", true, this);
  layout3_ = new Pointer("Layout3", false, this);
  layout2_->hide();
  layout3_->hide();
  connect(apply_, &QPushButton::clicked, this, &TfFormatSettingsPanel::Button1Click);
  connect(cancel_, &QPushButton::clicked, this, &TfFormatSettingsPanel::Button2Click);
  esc_ = new QAction(this);
  esc_->setObjectName("Action1");
  esc_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(esc_, &QAction::triggered, this, [this] {
    if (!main) Button2Click();
  });
  addAction(esc_);
  if (host_) add_screenshot_shortcut(this, host_);
  if (dialog_) {
    // The two hooks block different things: close1 false stops both closeEvent and FormDeactivate,
    // while deactivation_on_ false stops only FormDeactivate.
    dialog_->before_picker = [this] { close1 = false; };
    dialog_->deactivation_enabled = [this](bool on) { deactivation_on_ = on; };
  }
}

TfFormatSettingsPanel::~TfFormatSettingsPanel() {
  // The stack must go back before this destructor ends, or it would be deleted as a child of
  // layout1_. The hooks capture `this` and must not outlive it. dialog_ turns null by itself if
  // the dialog is destroyed first.
  if (dialog_) {
    dialog_->take_back_pages();
    dialog_->before_picker = nullptr;
    dialog_->deactivation_enabled = nullptr;
  }
}

void TfFormatSettingsPanel::open_page(TMainSettings& settings, int page, int width, int height) {
  if (!dialog_) return;
  dialog_->ind = page;
  // The settings have to be set before read_settings below, which does nothing without them.
  dialog_->set_settings(&settings);
  QStackedWidget* pages = dialog_->TabControl1();
  pages->setParent(layout1_);
  layout1_column_->addWidget(pages);
  pages->setCurrentIndex(page);
  // Only the shown page counts for the panel's size.
  for (int i = 0; i < pages->count(); ++i)
    pages->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                    i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // All pages are filled, not just the visible one, because Apply writes every page back; a page
  // left with old control states would overwrite good settings.
  dialog_->read_settings();
  pages->show();
  layout1_->setMinimumSize(width, height);
  esc_->setEnabled(!main);
  layout2_->setVisible(main);
  layout3_->setVisible(!main);
  // Room for the pointer below (main window) or at the left (editors).
  outer_->setContentsMargins(main ? 0 : kPointer, 0, 0, main ? kPointer : 0);
  adjustSize();
  outer_->activate();  // the body's place is known before the opener positions the panel
}

void TfFormatSettingsPanel::place_at(QWidget* button) {
  if (!button) return;
  // The height must be final before it is used. With a button at (300, 700) and a panel 260 high,
  // the main window case moves to (292, 440), so the panel's bottom meets the button's top. In an
  // editor, a 30 by 24 button at (300, 200) gives (330, 82), with both middles at y = 212.
  adjustSize();
  const QPoint g = button->mapToGlobal(QPoint(0, 0));
  if (main)
    move(g.x() - 8, g.y() - height());
  else
    move(g.x() + button->width(), g.y() + button->height() / 2 - height() / 2);
}

void TfFormatSettingsPanel::showEvent(QShowEvent* e) {
  apply_->show();
  cancel_->show();
  layout1_->show();
  const QRect b = panel1_->geometry();
  if (main) {
    // QRect::bottom() is the last row inside the body, so the pointer starts one row lower. Its
    // middle is 18 + 10 = 28 from the body's left, which place_at puts 20 to the right of the
    // button's left edge.
    layout2_->move(b.left() + 18, b.bottom() + 1);
  } else {
    // Centred on the body: at a height of 260 the 20 high pointer starts at 120, and its middle at
    // 130 faces the button's middle.
    layout3_->move(0, (b.height() - layout3_->height()) / 2 + b.top());
  }
  // Must follow the move, as the mask is taken from the pointer's geometry.
  update_mask();
  QWidget::showEvent(e);
}

void TfFormatSettingsPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  update_mask();
}

// The body and the pointer that shows; the rest of the window is not the panel's.
void TfFormatSettingsPanel::update_mask() {
  QRegion shape(panel1_->geometry());
  QWidget* pointer = main ? layout2_ : layout3_;
  // isVisibleTo also holds while the panel itself is still hidden, so a resize before the first
  // show already gives the right shape.
  if (pointer->isVisibleTo(this))
    shape += path_region(pointer_triangle(QRectF(pointer->geometry()), main ? Qt::BottomEdge : Qt::LeftEdge));
  setMask(shape);
}

void TfFormatSettingsPanel::hideEvent(QHideEvent* e) {
  if (dialog_) dialog_->take_back_pages();
  QWidget::hideEvent(e);
}

void TfFormatSettingsPanel::closeEvent(QCloseEvent* e) {
  // Refusing the close also keeps the panel from being handed to the host for freeing.
  if (!close1) {
    e->ignore();
    return;
  }
  QWidget::closeEvent(e);
  if (host_) host_->free_later(this, kFreeCode);
}

void TfFormatSettingsPanel::changeEvent(QEvent* e) {
  // The event comes for gaining and for losing activation, and hiding can raise it too; the two
  // checks leave just the loss while the panel is on screen.
  if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) FormDeactivate();
  QWidget::changeEvent(e);
}

void TfFormatSettingsPanel::Button1Click() {
  // After a refused write the panel stays open, so the note can be read and the field corrected.
  if (dialog_ && !dialog_->write_settings()) return;  // the page says why
  close();
}

void TfFormatSettingsPanel::Button2Click() { close(); }

void TfFormatSettingsPanel::FormDeactivate() {
  if (!close1 || !deactivation_on_) return;
  // The opener is told before the panel disappears. hide() then returns the pages, the key actions
  // come back, and close() still sends a close event to the hidden widget, which is what passes it
  // to the host.
  if (deactivated) deactivated();
  hide();
  if (key_actions_on) key_actions_on();
  close();
}

}  // namespace pav::gui
