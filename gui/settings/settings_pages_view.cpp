/*
 * Turns page tables into widgets and carries their values to and from a FormState keyed by control
 * name. build() creates each page, registers its controls in controls_ and connects their signals.
 * A change by the user goes through user_changed, which collects the state, lets the page set's
 * rule alter it, shows the result and then calls the changed hook. show_state blocks the controls'
 * signals, so showing a state never counts as a user change. The hooks for lists and page tops
 * must be set before build().
 */
#include "gui/settings/settings_pages_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

#include "gui/common/color_field.h"
#include "gui/common/named_widget.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

namespace sp = settings_pages;

namespace {
QString qs(const char* s) { return QString::fromUtf8(s); }
}  // namespace

SettingsPagesView::SettingsPagesView(const sp::PageSet& set, QStackedWidget* pages, QObject* parent)
    : QObject(parent), set_(set), pages_(pages) {}

void SettingsPagesView::build(bool titles) {
  for (const sp::Page& p : set_.pages()) pages_->addWidget(build_page(p, titles));
}

// Null for a name that no built control has, so callers must check unless the tables guarantee the
// name.
QWidget* SettingsPagesView::control(std::string_view name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

// Null for every page if the view was built without titles.
QWidget* SettingsPagesView::title_block(int page) const {
  const auto it = titles_.find(page);
  return it == titles_.end() ? nullptr : it->second;
}

QWidget* SettingsPagesView::build_page(const sp::Page& page, bool titles) {
  auto* w = named<QWidget>(qs(page.name), pages_);
  auto* top = new QVBoxLayout(w);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(6);
  if (titles) {
    auto* block = named<QWidget>(QString("TitleBlock%1").arg(page.index), w);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(2);
    auto* title = named<QLabel>(QString("Title%1").arg(page.index), qs(page.title), block);
    QFont f = title->font();
    f.setPointSizeF(18);
    title->setFont(f);
    auto* subtitle = named<QLabel>(QString("Subtitle%1").arg(page.index), qs(page.subtitle), block);
    subtitle->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(subtitle);
    top->addWidget(block);
    titles_[page.index] = block;
  }
  // Lets the owner add widgets between the title block and the first control.
  if (page_top) page_top(page, w, top);
  QVBoxLayout* column = top;
  QHBoxLayout* row = nullptr;
  // Local to the page, so the same group number on two pages makes two independent groups.
  std::map<int, QButtonGroup*> groups;
  for (const sp::Control& c : page.controls) {
    if (c.kind == sp::Kind::Group) {
      // Boxes do not nest: each one goes into the page's own column, even if the one before had no
      // EndGroup.
      auto* box = named<QGroupBox>(qs(c.name), qs(c.caption).trimmed(), w);
      top->addWidget(box);
      column = new QVBoxLayout(box);
      column->setSpacing(6);
      row = nullptr;
      continue;
    }
    if (c.kind == sp::Kind::EndGroup) {
      column = top;
      row = nullptr;
      continue;
    }
    QWidget* control = nullptr;
    // Controls inside a box get the box as parent, others the page widget.
    QWidget* parent = column == top ? w : column->parentWidget();
    switch (c.kind) {
      case sp::Kind::Check:
        control = named<QCheckBox>(qs(c.name), qs(c.caption), parent);
        break;
      case sp::Kind::Radio: {
        auto* r = named<QRadioButton>(qs(c.name), qs(c.caption), parent);
        // Exclusion follows the group number, not the box: radio buttons with the same number
        // exclude each other even from different boxes.
        QButtonGroup*& g = groups[c.group];
        if (!g) g = new QButtonGroup(w);
        g->addButton(r);
        if (!*c.caption) r->setAccessibleName(qs(c.name));
        control = r;
        break;
      }
      case sp::Kind::Combo: {
        auto* box = named<QComboBox>(qs(c.name), parent);
        for (const char* item : c.items) {
          // A language item carries its code after a run of blanks: the list shows the name.
          const QString text = qs(item);
          // For an item made of English, three blanks and a code, the blanks start at 7 and the
          // list shows the first 7 characters. Without such a run the index is -1 and the whole
          // text is shown. The item's position stays that of the table.
          const int blanks = text.indexOf("   ");
          box->addItem(blanks > 0 ? text.left(blanks) : text);
        }
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        control = box;
        break;
      }
      case sp::Kind::Spin: {
        auto* s = named<QSpinBox>(qs(c.name), parent);
        // Later values are clamped to this range, so a stored value outside it is shown as the
        // nearest limit.
        s->setRange(c.lo, c.hi);
        s->setMinimumWidth(70);
        control = s;
        break;
      }
      case sp::Kind::Slider: {
        auto* s = named<QSlider>(qs(c.name), parent);
        s->setOrientation(Qt::Horizontal);
        s->setRange(c.lo, c.hi);
        s->setMinimumWidth(160);
        control = s;
        break;
      }
      case sp::Kind::Edit:
      case sp::Kind::Password: {
        auto* e = named<QLineEdit>(qs(c.name), qs(c.caption), parent);
        if (c.kind == sp::Kind::Password) {
          e->setEchoMode(QLineEdit::Password);
          e->setAccessibleName(qs(c.name));
        }
        // Plain edits whose name starts with Edit are 120 wide at least, the other edits and all
        // passwords 140.
        e->setMinimumWidth(c.kind == sp::Kind::Edit && std::string_view(c.name).starts_with("Edit") ? 120 : 140);
        control = e;
        break;
      }
      case sp::Kind::Swatch: {
        auto* s = named<ColorSwatch>(qs(c.name), parent);
        s->setAccessibleName(qs(c.name));
        control = s;
        break;
      }
      case sp::Kind::Button: {
        auto* b = named<QPushButton>(qs(c.name), qs(c.caption), parent);
        // The browse and token buttons stay small beside their edits.
        const std::string_view caption = c.caption;
        if (caption == "..." || caption == "+") b->setMaximumWidth(b->fontMetrics().horizontalAdvance("...") + 24);
        control = b;
        break;
      }
      case sp::Kind::Label:
        control = named<QLabel>(qs(c.name), qs(c.caption), parent);
        break;
      case sp::Kind::List:
        // Without the hook the list is left out, and control() then returns null for it.
        control = make_list ? make_list(c, parent) : nullptr;
        break;
      default:
        break;
    }
    if (!control) continue;
    // Names must be unique across all pages: a second control of the same name would replace the
    // first here, and the first would no longer be collected or shown.
    controls_[c.name] = control;
    // row is null at the start of a page and after each box boundary, so a control there starts a
    // new row even if it asks for the same one.
    if (!c.same_row || !row) {
      row = new QHBoxLayout;
      row->setSpacing(8);
      column->addLayout(row);
    }
    // Only lists take the spare width of their row.
    row->addWidget(control, c.kind == sp::Kind::List ? 1 : 0);
    // Comes after the control is set up, because filling a combo box or setting a range can emit a
    // change signal.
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

// Buttons, swatches, labels and lists match no branch, so their owner must connect them.
void SettingsPagesView::wire(QWidget* control, const std::string& name) {
  if (auto* b = qobject_cast<QCheckBox*>(control)) {
    connect(b, &QCheckBox::toggled, this, [this, name] { user_changed(name); });
  } else if (auto* r = qobject_cast<QRadioButton*>(control)) {
    // A new choice in a group reports twice, once for the button that goes off and once for the
    // one that goes on.
    connect(r, &QRadioButton::toggled, this, [this, name] { user_changed(name); });
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    connect(c, &QComboBox::currentIndexChanged, this, [this, name] { user_changed(name); });
  } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
    connect(s, &QSpinBox::valueChanged, this, [this, name] { user_changed(name); });
  } else if (auto* sl = qobject_cast<QSlider*>(control)) {
    connect(sl, &QSlider::valueChanged, this, [this, name](int v) {
      if (slider_label) {
        const auto [label, text] = slider_label(name, v);
        if (auto* l = get<QLabel>(label)) l->setText(text);
      }
      user_changed(name);
    });
  } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
    // textEdited leaves out text set by the program, unlike textChanged.
    connect(e, &QLineEdit::textEdited, this, [this, name] { user_changed(name); });
  }
}

// The rule runs before the hook, so the hook finds the controls in their final state.
void SettingsPagesView::user_changed(const std::string& name) {
  if (set_.has_rule(name)) {
    sp::FormState state = collect();
    set_.control_changed(state, name);
    show_state(state);
  }
  if (changed) changed(name);
}

// Each control fills only the fields that fit its type, and the others keep their defaults.
// Controls of every page are included, not just the visible one.
sp::FormState SettingsPagesView::collect() const {
  sp::FormState state;
  for (const auto& [name, w] : controls_) {
    sp::ControlState s;
    s.enabled = w->isEnabled();
    // Push buttons that are not checkable keep the default for checked.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) s.checked = b->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(w)) s.index = c->currentIndex();
    if (auto* sp = qobject_cast<QSpinBox*>(w)) s.value = sp->value();
    if (auto* sl = qobject_cast<QSlider*>(w)) s.value = sl->value();
    if (auto* e = qobject_cast<QLineEdit*>(w)) s.text = e->text().toStdString();
    if (auto* sw = qobject_cast<ColorSwatch*>(w)) s.color = rgb_to_argb(sw->color());
    state.emplace(name, std::move(s));
  }
  return state;
}

void SettingsPagesView::show_state(const sp::FormState& state) {
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  // The blockers live until the function returns. Without them each setter would reach
  // user_changed, which would call show_state again halfway through.
  for (const auto& [name, w] : controls_) blockers.push_back(std::make_unique<QSignalBlocker>(w));
  // Radio groups exclude each other: the unchecked ones first, so a checked one is never undone.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [name, w] : controls_) {
      const auto it = state.find(name);
      if (it == state.end()) continue;
      const sp::ControlState& s = it->second;
      if (auto* r = qobject_cast<QRadioButton*>(w)) {
        // True for an unchecked button in pass 0 and for a checked one in pass 1, so each button
        // is set exactly once.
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
      // Everything but radio buttons is set in the first pass alone.
      if (pass == 1) continue;
      if (auto* b = qobject_cast<QCheckBox*>(w)) b->setChecked(s.checked);
      if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(s.index);
      if (auto* sb = qobject_cast<QSpinBox*>(w)) sb->setValue(int(s.value));
      if (auto* sl = qobject_cast<QSlider*>(w)) {
        sl->setValue(int(s.value));
        if (slider_label) {
          // The slider's own signal is blocked, so its label is updated here, from the value after
          // clamping.
          const auto [label, text] = slider_label(name, sl->value());
          if (auto* l = get<QLabel>(label)) l->setText(text);
        }
      }
      // Text that is already right is not set again: a rule may run while the user types, and
      // setText would move the caret to the end.
      if (auto* e = qobject_cast<QLineEdit*>(w); e && e->text().toStdString() != s.text)
        e->setText(QString::fromStdString(s.text));
      if (auto* sw = qobject_cast<ColorSwatch*>(w)) sw->set_color(argb_to_rgb(s.color));
    }
  show_enabled(state);
}

// Controls that the state does not name keep their enabled flag, and names without a control are
// passed over.
void SettingsPagesView::show_enabled(const sp::FormState& state) {
  for (const auto& [name, s] : state) {
    const auto it = controls_.find(name);
    if (it != controls_.end()) it->second->setEnabled(s.enabled);
  }
}

}  // namespace pav::gui
