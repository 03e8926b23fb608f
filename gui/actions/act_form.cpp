/*
 * Gives action forms their common behaviour: edits in watched controls are turned into a posted
 * msg_edit_small, and the form can be attached to a host and later put back under it. watch ties a
 * control to changed, which marks the form and passes on to params_changed. While loading is set,
 * or without a message handler, nothing is posted. attach_action_controls does its set-up once and
 * ends with Init.
 */
#include "gui/actions/act_form.h"

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "gui/common/message_handler.h"
#include "settings/main_settings.h"

namespace pav::gui {

TActForm::TActForm(const QString& form_name, std::string action_name, QWidget* parent)
    : QWidget(parent), name(std::move(action_name)) {
  setObjectName(form_name);
  cb_apply_ = new QCheckBox(QStringLiteral("Apply action"), this);
  cb_apply_->setObjectName("cbApply");
  cb_apply_->setChecked(true);
  // Connected after setChecked, so the initial tick does not run cbApplyClick and SetEnable while
  // the object is still being built.
  connect(cb_apply_, &QCheckBox::toggled, this, &TActForm::cbApplyClick);
}

TActForm::~TActForm() = default;

void TActForm::params_changed() {
  if (loading || !pMessageHandler) return;
  pMessageHandler->PostMessage(msg_edit_small, 0, 0);
}

// Posts the same message as params_changed but with 1 as its first argument, and switches
// jpg_improve on before the receiver can see it.
void TActForm::jpeg_changed() {
  if (loading || !pMessageHandler) return;
  if (pSettings) pSettings->jpg_improve = true;
  pMessageHandler->PostMessage(msg_edit_small, 1, 0);
}

void TActForm::changed() {
  // Set before params_changed tests loading, so the flag also rises for values filled in during a
  // load; only the message is held back.
  was_changed = true;
  params_changed();
}

void TActForm::cbApplyClick(bool checked) {
  Apply = checked;
  SetEnable();
}

// A control of another kind, or null, fails every cast and is left unwatched.
void TActForm::watch(QWidget* control) {
  if (auto* s = qobject_cast<QAbstractSlider*>(control)) {
    connect(s, &QAbstractSlider::valueChanged, this, &TActForm::changed);
  } else if (auto* sb = qobject_cast<QSpinBox*>(control)) {
    connect(sb, &QSpinBox::valueChanged, this, &TActForm::changed);
  } else if (auto* db = qobject_cast<QDoubleSpinBox*>(control)) {
    connect(db, &QDoubleSpinBox::valueChanged, this, &TActForm::changed);
  } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
    connect(e, &QLineEdit::textChanged, this, &TActForm::changed);
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    connect(c, &QComboBox::currentIndexChanged, this, &TActForm::changed);
  } else if (auto* r = qobject_cast<QRadioButton*>(control)) {
    // A switch within a group toggles two buttons, one off and one on; counting only the one that
    // goes on reports a single change. This test must come before QAbstractButton, which would
    // match radio buttons too.
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) changed();
    });
  } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
    connect(b, &QAbstractButton::toggled, this, &TActForm::changed);
  }
}

void TActForm::attach_action_controls(QWidget* host) {
  // A second call does nothing at all: it neither changes form_parent nor runs Init again.
  if (attached_) return;
  attached_ = true;
  form_parent = host;
  // Radio buttons keep their design groups, but only within this dialog: two tabs of one kind
  // hold buttons of the same names and must never uncheck each other's.
  QMap<QString, QButtonGroup*> by_key;
  for (QRadioButton* r : findChildren<QRadioButton*>()) {
    const QVariant g = r->property("group");
    // Buttons without a group property are grouped by their parent widget. The prefixes keep a
    // group named with digits from meeting a parent's address written as a number.
    const QString key = g.isValid() ? "g:" + g.toString()
                                    : "p:" + QString::number(reinterpret_cast<quintptr>(r->parentWidget()));
    // A reference into the map, so the group created below is stored for the next button with this
    // key.
    QButtonGroup*& group = by_key[key];
    if (!group) {
      group = new QButtonGroup(this);
      group->setObjectName(g.isValid() ? g.toString() : QString("group%1").arg(groups_.size() + 1));
      group->setExclusive(true);
      groups_.push_back(group);
    }
    r->setAutoExclusive(false);
    group->addButton(r);
  }
  cb_apply_->hide();
  if (!findChildren<QSlider*>().isEmpty())
    setStyleSheet(styleSheet() +
                  "QSlider::groove:horizontal { height: 4px; background: #C8CDD2; border-radius: 2px; }"
                  "QSlider::handle:horizontal { width: 14px; margin: -6px 0; border-radius: 7px;"
                  " background: #04689C; }"
                  "QSlider::handle:horizontal:hover { background: #09A3F6; }");
  // Runs last, when the button groups already exist.
  Init();
}

// Hidden first, so the form is not seen moving. With no host, or already under it, hiding is all
// that happens.
void TActForm::reparent_action_controls() {
  hide();
  if (form_parent && parentWidget() != form_parent) setParent(form_parent);
  hide();
}

// Only a comma is taken over; any other mark of the locale becomes a point.
char TActForm::decimal_separator() {
  const QString p = QLocale().decimalPoint();
  return p == QStringLiteral(",") ? ',' : '.';
}

std::string TActForm::number_text(double value, int decimals) {
  // Latin digits and no group separator in any locale: only the decimal mark follows the user.
  QString t = QString::number(value, 'f', decimals);
  // With a comma locale, 1234.5 at two decimals becomes 1234,50.
  if (decimal_separator() == ',') t.replace('.', ',');
  return t.toStdString();
}

}  // namespace pav::gui
