#include "gui/settings/format_set.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/color/color_math.h"
#include "gui/logic/pdf_passwords.h"
#include "gui/settings/tab_strip_widget.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace fp = format_pages;

namespace {

constexpr QRgb kBackground = 0xFFEDEFF1;

QString qs(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TfFormatSet::TfFormatSet(GuiHost* host, QWidget* parent) : QDialog(parent), host_(host) {
  setObjectName("fFormatSet");
  setWindowTitle(" " + tr("Formats saving settings").trimmed());
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kBackground));
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(0);
  layout1_ = named<QWidget>("Layout1", this);
  auto* l1 = new QVBoxLayout(layout1_);
  l1->setContentsMargins(0, 0, 0, 0);
  l1->setSpacing(0);
  strip_ = new TabStripWidget(layout1_);
  for (const fp::TabEntry& t : fp::strip_tabs()) strip_->add_tab(qs(t.label), qs(t.caption), t.page);
  l1->addWidget(strip_);
  column->addWidget(layout1_);

  layout2_ = named<QWidget>("Layout2", this);
  layout2_->setAutoFillBackground(true);
  QPalette white = layout2_->palette();
  white.setColor(QPalette::Window, Qt::white);
  layout2_->setPalette(white);
  layout2_column_ = new QVBoxLayout(layout2_);
  layout2_column_->setContentsMargins(12, 12, 12, 12);
  pages_ = named<QStackedWidget>("TabControl1", layout2_);
  layout2_column_->addWidget(pages_);
  column->addWidget(layout2_, 1);
  build_pages();

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 10, 0, 0);
  buttons->addStretch(1);
  ok_ = named<QPushButton>("AdvOk", tr("OK"), this);
  cancel_ = named<QPushButton>("AdvCancel", tr("Cancel"), this);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setMinimumSize(80, 27);
    buttons->addWidget(b);
  }
  ok_->setDefault(true);
  column->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &TfFormatSet::AdvOkClick);
  connect(cancel_, &QPushButton::clicked, this, &TfFormatSet::AdvCancelClick);
  connect(strip_, &TabStripWidget::page_selected, pages_, &QStackedWidget::setCurrentIndex);

  auto* esc = new QAction(this);
  esc->setObjectName("Action1");
  esc->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(esc, &QAction::triggered, this, &TfFormatSet::reject);
  addAction(esc);
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);
  }
  choose_icc = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, tr("ICC profile"), QString(), tr("ICC files (*.icc)"));
  };
  // The controls as built; the design page (SVG) shows until a tab is chosen.
  show_state(fp::initial_state());
  pages_->setCurrentIndex(4);
}

TfFormatSet::~TfFormatSet() = default;

void TfFormatSet::build_pages() {
  for (const fp::Page& p : fp::pages()) pages_->addWidget(build_page(p));
}

QWidget* TfFormatSet::build_page(const fp::Page& page) {
  auto* w = named<QWidget>(qs(page.name), pages_);
  auto* top = new QVBoxLayout(w);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(6);
  QVBoxLayout* column = top;
  QHBoxLayout* row = nullptr;
  std::map<int, QButtonGroup*> groups;
  if (page.index == 16) {
    for (QLabel** note : {&session_note_, &refusal_note_}) {
      *note = named<QLabel>(note == &session_note_ ? "LabelPDFSession" : "LabelPDFRefusal", w);
      (*note)->setWordWrap(true);
      (*note)->hide();
      top->addWidget(*note);
    }
    refusal_note_->setStyleSheet("color: #b00020;");
  }
  for (const fp::Control& c : page.controls) {
    if (c.kind == fp::Kind::Group) {
      auto* box = named<QGroupBox>(qs(c.name), qs(c.caption).trimmed(), w);
      top->addWidget(box);
      column = new QVBoxLayout(box);
      column->setSpacing(6);
      row = nullptr;
      continue;
    }
    if (c.kind == fp::Kind::EndGroup) {
      column = top;
      row = nullptr;
      continue;
    }
    QWidget* control = nullptr;
    QWidget* parent = column == top ? w : column->parentWidget();
    switch (c.kind) {
      case fp::Kind::Check:
        control = named<QCheckBox>(qs(c.name), qs(c.caption), parent);
        break;
      case fp::Kind::Radio: {
        auto* r = named<QRadioButton>(qs(c.name), qs(c.caption), parent);
        QButtonGroup*& g = groups[c.group];
        if (!g) g = new QButtonGroup(w);
        g->addButton(r);
        if (!*c.caption) r->setAccessibleName(qs(c.name));
        control = r;
        break;
      }
      case fp::Kind::Combo: {
        auto* box = named<QComboBox>(qs(c.name), parent);
        for (const char* item : c.items) {
          // A language item carries its code after a run of blanks: the list shows the name.
          const QString text = qs(item);
          const int blanks = text.indexOf("   ");
          box->addItem(blanks > 0 ? text.left(blanks) : text);
        }
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        control = box;
        break;
      }
      case fp::Kind::Spin: {
        auto* s = named<QSpinBox>(qs(c.name), parent);
        s->setRange(c.lo, c.hi);
        s->setMinimumWidth(70);
        control = s;
        break;
      }
      case fp::Kind::Edit:
      case fp::Kind::Password: {
        auto* e = named<QLineEdit>(qs(c.name), qs(c.caption), parent);
        if (c.kind == fp::Kind::Password) {
          e->setEchoMode(QLineEdit::Password);
          e->setAccessibleName(qs(c.name));
        }
        e->setMinimumWidth(c.kind == fp::Kind::Edit && std::string_view(c.name).starts_with("Edit") ? 120 : 140);
        control = e;
        break;
      }
      case fp::Kind::Swatch: {
        auto* s = named<ColorSwatch>(qs(c.name), parent);
        s->setAccessibleName(qs(c.name));
        connect(s, &QAbstractButton::clicked, this, [this, s] { open_picker(s); });
        control = s;
        break;
      }
      case fp::Kind::Button: {
        auto* b = named<QPushButton>(qs(c.name), qs(c.caption), parent);
        control = b;
        break;
      }
      case fp::Kind::Label:
        control = named<QLabel>(qs(c.name), qs(c.caption), parent);
        break;
      default:
        break;
    }
    if (!control) continue;
    controls_[c.name] = control;
    if (!c.same_row || !row) {
      row = new QHBoxLayout;
      row->setSpacing(8);
      column->addLayout(row);
    }
    row->addWidget(control);
    wire(control, c.name);
  }
  // Rows keep their controls at the left; the page's spare height goes below them.
  for (QHBoxLayout* r : w->findChildren<QHBoxLayout*>()) r->addStretch(1);
  for (QObject* o : w->children())
    if (auto* box = qobject_cast<QGroupBox*>(o))
      for (QHBoxLayout* r : box->findChildren<QHBoxLayout*>()) r->addStretch(1);
  top->addStretch(1);
  return w;
}

void TfFormatSet::wire(QWidget* control, const char* name) {
  const std::string n = name;
  if (auto* b = qobject_cast<QCheckBox*>(control)) {
    connect(b, &QCheckBox::toggled, this, [this, n] { changed(n.c_str()); });
  } else if (auto* r = qobject_cast<QRadioButton*>(control)) {
    connect(r, &QRadioButton::toggled, this, [this, n] { changed(n.c_str()); });
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    connect(c, &QComboBox::currentIndexChanged, this, [this, n] { changed(n.c_str()); });
  } else if (auto* p = qobject_cast<QPushButton*>(control)) {
    // The colour buttons open the picker on their swatch; the ICC buttons choose a file.
    static const std::map<std::string, std::string> swatch_of = {
        {"btnPNGColor", "pnlPNGColor"}, {"btnGIFColor", "pnlGIFColor"}, {"btnSVGColor", "pnlSVGColor"}};
    static const std::map<std::string, std::string> edit_of = {{"Button1", "Edit1"}, {"Button2", "Edit2"}};
    if (auto it = swatch_of.find(n); it != swatch_of.end()) {
      const std::string s = it->second;
      connect(p, &QPushButton::clicked, this, [this, s] {
        if (auto* sw = qobject_cast<ColorSwatch*>(controls_[s])) open_picker(sw);
      });
    } else if (auto e = edit_of.find(n); e != edit_of.end()) {
      const std::string target = e->second;
      connect(p, &QPushButton::clicked, this, [this, target] {
        if (deactivation_enabled) deactivation_enabled(false);
        const QString file = choose_icc ? choose_icc(this) : QString();
        if (deactivation_enabled) deactivation_enabled(true);
        if (!file.isEmpty())
          if (auto* edit = qobject_cast<QLineEdit*>(controls_[target])) edit->setText(file);
      });
    }
  }
}

void TfFormatSet::open_picker(ColorSwatch* swatch) {
  if (before_picker) before_picker();
  show_color_dialog(swatch, nullptr, host_);
}

void TfFormatSet::changed(const char* name) {
  if (!fp::has_rule(name)) return;
  fp::FormState state = collect();
  fp::control_changed(state, name);
  show_enabled(state);
}

fp::FormState TfFormatSet::collect() const {
  fp::FormState state;
  for (const auto& [name, w] : controls_) {
    fp::ControlState s;
    s.enabled = w->isEnabled();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) s.checked = b->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(w)) s.index = c->currentIndex();
    if (auto* sp = qobject_cast<QSpinBox*>(w)) s.value = sp->value();
    if (auto* e = qobject_cast<QLineEdit*>(w)) s.text = e->text().toStdString();
    if (auto* sw = qobject_cast<ColorSwatch*>(w)) s.color = rgb_to_argb(sw->color());
    state.emplace(name, std::move(s));
  }
  return state;
}

void TfFormatSet::show_state(const fp::FormState& state) {
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  for (const auto& [name, w] : controls_) blockers.push_back(std::make_unique<QSignalBlocker>(w));
  // Radio groups exclude each other: the unchecked ones first, so a checked one is never undone.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [name, w] : controls_) {
      const auto it = state.find(name);
      if (it == state.end()) continue;
      const fp::ControlState& s = it->second;
      if (auto* r = qobject_cast<QRadioButton*>(w)) {
        if ((pass == 0) != s.checked) {
          if (!s.checked && r->group()) {
            // An exclusive group refuses to uncheck its checked button directly.
            r->group()->setExclusive(false);
            r->setChecked(false);
            r->group()->setExclusive(true);
          } else {
            r->setChecked(s.checked);
          }
        }
        continue;
      }
      if (pass == 1) continue;
      if (auto* b = qobject_cast<QCheckBox*>(w)) b->setChecked(s.checked);
      if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(s.index);
      if (auto* sp = qobject_cast<QSpinBox*>(w)) sp->setValue(int(s.value));
      if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QString::fromStdString(s.text));
      if (auto* sw = qobject_cast<ColorSwatch*>(w)) sw->set_color(argb_to_rgb(s.color));
    }
  show_enabled(state);
}

void TfFormatSet::show_enabled(const fp::FormState& state) {
  for (const auto& [name, s] : state) {
    const auto it = controls_.find(name);
    if (it != controls_.end()) it->second->setEnabled(s.enabled);
  }
}

void TfFormatSet::read_settings() {
  if (!settings_) return;
  refusal_note_->hide();
  fp::FormState state = collect();
  fp::read_settings(*settings_, state);
  show_state(state);
}

bool TfFormatSet::write_settings() {
  if (!settings_) return false;
  const fp::FormState state = collect();
  TMainSettings trial = *settings_;
  fp::write_settings(state, trial);
  refusal_ = QString::fromStdString(password_problem(trial));
  refusal_note_->setText(refusal_);
  refusal_note_->setVisible(!refusal_.isEmpty());
  if (!refusal_.isEmpty()) {
    strip_->select_page(16);
    pages_->setCurrentIndex(16);
    return false;
  }
  fp::write_settings(state, *settings_);
  if (written) written(*settings_);
  return true;
}

void TfFormatSet::AdvOkClick() {
  if (!write_settings()) return;
  accept();
}

void TfFormatSet::set_session_note(const QString& text) {
  session_note_->setText(text);
  session_note_->setVisible(!text.isEmpty());
}

void TfFormatSet::set_page(const QString& ext) {
  if (strip_->set_page(ext) >= 0) pages_->setCurrentIndex(strip_->selected_page());
}

QWidget* TfFormatSet::page_widget(int index) const { return pages_->widget(index); }

void TfFormatSet::take_back_pages() {
  if (pages_->parentWidget() == layout2_) return;
  for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  pages_->setParent(layout2_);
  layout2_column_->addWidget(pages_);
  pages_->show();
  layout1_->raise();
}

void TfFormatSet::showEvent(QShowEvent* e) {
  take_back_pages();
  if (first1) {
    // The strip is laid out for the design width; the dialog then takes the design size, or more
    // where a page or a translation needs it.
    resize(std::max(width(), 540), height());
    layout()->activate();
  }
  strip_->relayout();
  layout()->activate();
  if (first1) {
    first1 = false;
    resize(sizeHint().expandedTo(QSize(540, 510)));
    if (host_) centre_on_panel(this, *host_);
  }
  read_settings();
  if (settings_) set_page(QString::fromStdString(settings_->dest_ext));
  QDialog::showEvent(e);
}

int TfFormatSet::open_modal(TMainSettings& settings) {
  settings_ = &settings;
  if (host_ && !first1) centre_on_panel(this, *host_);
  return exec();
}

}  // namespace pav::gui
