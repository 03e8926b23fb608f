/*
 * Moves texts between the controls of a form and ini files, in both directions. Applying a
 * language looks up its file, walks the keys of the form's section and sets each value on the
 * child with the matching object name. Building a template walks the same children, gathers their
 * texts into the public lines member, and a separate call then writes those lines out. Both
 * directions share one walk over the children, which stops at nested forms, and one key scheme, so
 * a change to either must be made on both sides.
 */
#include "gui/common/langs.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace pav::gui {

namespace {

// Text crosses to the ini reader and back as UTF-8, so these two must stay a matching pair.
std::string u8(const QString& s) { return s.toStdString(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Components each form keeps out of the template (texts set at run time, numbers, paths).
const std::map<QString, std::set<QString>>& left_out() {
  // Built once, on the first call, and then shared. Only get_lines() consults it: a language file
  // that names one of these components still sets its text.
  static const std::map<QString, std::set<QString>> table = [] {
    // Both ends are included and numbers are padded with zeros to the width: ("Language", 1, 30,
    // 2) gives Language01 to Language30, and ("Label_", 1, 27, 3) gives Label_001 to Label_027.
    auto range = [](const QString& prefix, int from, int to, int width) {
      std::set<QString> s;
      for (int i = from; i <= to; ++i) s.insert(prefix + QString::number(i).rightJustified(width, '0'));
      return s;
    };
    auto join = [](std::set<QString> a, const std::set<QString>& b) {
      a.insert(b.begin(), b.end());
      return a;
    };
    std::map<QString, std::set<QString>> t = {
        {"fMain", {"btnLangs", "ButtonApplyLang", "LabelTitle", "Label2", "Label5", "Label6"}},
        {"fAbout", {"Label2", "Label4", "Label7", "Label9", "Label11", "Label13", "Label16", "Label18", "Label19",
                    "Label20"}},
        {"fAdditional", join(range("Button", 1, 9, 1),
                             {"Label18", "btnThFolder", "Label191", "Label181", "Label7", "lbDpi1", "Label9",
                              "lbDpi", "cbThreeSamples", "cbOneSample"})},
        {"fPopupMain", range("Language", 1, 30, 2)},
        {"fFileSelect", {"Button1", "Edit3", "Edit4"}},
        {"fFormatSet", join(range("Label_", 1, 27, 3),
                            {"Edit3", "Label18", "Button2", "Label25", "Label28", "Label9", "Label3", "Label5",
                             "Label7", "Label12", "Button1", "Label181", "Label14", "Label39", "Label46", "Label47",
                             "ComboBox5"})},
        {"fColorDialog", {"Label1", "Label2", "Label3", "Edit1", "Edit2", "Edit3"}},
        {"fLoadingSettings", {"Label35", "Label73", "Label74", "Label20", "Label21", "Label1", "Button1", "Button3"}},
        {"fNewEditPLTColors", {"Edit2"}},
        {"fSaveToPanel", {"Edit3", "Button2"}},
        {"fPreview", {"Label1", "Label4", "Label5", "Label3", "Edit1", "Edit2", "ComboBox1"}},
        {"fNewFolder", {"Button4"}},
        {"fWarning", {"Label1"}},
        {"fAntiAliasing", {"Label2", "Label5", "Label6"}},
        {"fWhiteBalance", {"Edit1"}},
        {"fTextWatermark", {"Label178", "Edit1", "lbTWatermarkX", "lbTWatermarkY"}},
        {"fStylize", {"Label41"}},
        {"fStaticBackground", {"Label1", "Label41", "btnWatermarkBrowse", "Edit1", "lbWatermarkX", "lbWatermarkY"}},
        {"fSquare", {"Edit1"}},
        {"fSharp", {"Label5", "Label6", "Label131"}},
        {"fShadow", {"Edit1", "Edit2"}},
        {"fSelectiveColorChange", {"Label3", "Label6", "Label7", "Edit1", "Edit2"}},
        {"fRotate", {"Edit1"}},
        {"fResize", {"edResizeWidth", "edResizeHeight", "edRes"}},
        {"fPrimitives", {"Edit1", "Edit2", "lbX", "lbY", "lbW", "lbH"}},
        {"fPhotoFilter", {"Label1", "Label6", "Label7", "Edit1"}},
        {"fNoise", {"Label5", "Label6", "Label131"}},
        {"fLens", {"Label1", "Label81", "Label82", "Label83"}},
        {"fJpegResize", {"Label4"}},
        {"fJpeg", {"Label1", "Label2", "Label81", "Label83", "Label87", "Label89"}},
        {"fImageWatermark",
         {"Label1", "Label2", "Label41", "btnWatermarkBrowse", "Edit1", "lbWatermarkX", "lbWatermarkY"}},
        {"fImageReplace", {"Button1", "Button27"}},
        {"fHueSaturation", {"Label1", "Label2", "Label52", "Label53", "Label54", "Label62", "Label63", "Label64"}},
        {"fGammaCorrection", {"Label1", "Label81", "Label82", "Label83"}},
        {"fExposure", {"Label1", "Label81", "Label82", "Label83"}},
        {"fColorBalance", {"Label1", "Label2", "Label3", "Label5", "Label6", "Label7", "Label11", "Label12",
                           "Label13", "Label16", "Label17", "Label18"}},
        {"fClone", {"edCanvasWidth", "edCanvasHeight", "edRes", "EditColor"}},
        {"fCanvasSize", {"edCanvasWidth", "edCanvasHeight", "edRes", "Edit1"}},
        {"fBorder", {"Edit1"}},
        {"fBlur", {"Label5", "Label6", "Label131"}},
        {"fBC", {"Label1", "Label2", "Label81", "Label82", "Label83", "Label87", "Label88", "Label89"}},
        {"fBackgroundChange", {"Label3", "Label6", "Label7", "Button27", "Edit1"}},
        {"fAutoRotate", {"Edit1"}},
        {"fAutoEnhance", {"Label1", "Label81", "Label83"}},
        {"fAutoCrop", {"Label185", "Edit1"}},
    };
    return t;
  }();
  return table;
}

// One template value is one line: every line break becomes a blank.
QString one_line(QString s) {
  // The pair goes first; replaced one by one, its two characters would leave two blanks.
  s.replace("\r\n", " ");
  s.replace('\r', ' ');
  s.replace('\n', ' ');
  return s;
}

// A name that would change the file's structure (a second key, a section) gives no key.
bool usable_name(const QString& name) {
  // Qt names the parts of its own widgets "qt_..." (a spin box's edit): they hold no text of ours.
  return !name.isEmpty() && !name.startsWith("qt_") && !name.contains('=') && !name.contains('[') && !name.contains('\r') &&
         !name.contains('\n');
}

// Another form among the children (a secondary window, a hidden text store): its controls are
// its own section's, not this form's.
bool is_other_form(QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return false;
  const QString n = w->objectName();
  // Besides real windows, a name such as "fLangStrings" counts as a form: a small f followed by a
  // capital. An ordinary control named that way would drop out of translation together with its
  // children.
  return w->isWindow() || (n.size() > 1 && n[0] == 'f' && n[1].isUpper());
}

// Depth first, each parent before its children. Skipping a nested form skips its whole subtree.
// Objects that are not widgets, such as actions and LangHeaderItem, are collected too, which is
// how a key can reach them.
void collect(QObject* parent, std::vector<QObject*>& out) {
  for (QObject* c : parent->children()) {
    if (is_other_form(c)) continue;
    out.push_back(c);
    collect(c, out);
  }
}

// The components the form owns, in creation order, without those of forms inside it.
std::vector<QObject*> components(QWidget* form) {
  std::vector<QObject*> out;
  collect(form, out);
  return out;
}

// The first match in the order of the walk wins, so of two components with the same name only the
// earlier one is reached. The form itself is not among the candidates.
QObject* find_component(QWidget* form, const QString& name) {
  for (QObject* o : components(form))
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

// The comma in each return runs the setter and then yields true. False means the class has no text
// to set here, and nothing was changed.
bool set_text(QObject* c, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(c)) return e->setText(text), true;
  if (auto* r = qobject_cast<QRadioButton*>(c)) return r->setText(text), true;
  if (auto* b = qobject_cast<QCheckBox*>(c)) return b->setText(text), true;
  if (auto* l = qobject_cast<QLabel*>(c)) return l->setText(text), true;
  if (auto* h = qobject_cast<LangHeaderItem*>(c)) return h->setText(text), true;
  if (auto* p = qobject_cast<QPushButton*>(c)) return p->setText(text), true;
  if (auto* t = qobject_cast<QToolButton*>(c)) return t->setText(text), true;  // tool-style buttons
  if (auto* a = qobject_cast<QAction*>(c)) return a->setText(text), true;  // menu items
  return false;
}

// The text the template takes from a component, for the classes that have one.
bool text_of(QObject* c, QString& text) {
  if (auto* h = qobject_cast<LangHeaderItem*>(c)) return text = h->text(), true;
  if (auto* e = qobject_cast<QLineEdit*>(c)) return text = e->text(), true;
  if (auto* r = qobject_cast<QRadioButton*>(c)) return text = r->text(), true;
  // The box named cbApply gives false although text has been filled in, so callers must go by the
  // result and not by the string.
  if (auto* b = qobject_cast<QCheckBox*>(c)) return text = b->text(), b->objectName() != "cbApply";
  if (auto* l = qobject_cast<QLabel*>(c)) return text = l->text(), true;
  if (auto* p = qobject_cast<QPushButton*>(c)) return text = p->text(), true;
  // A tool button showing a glyph (menu, close, gear) has nothing to translate.
  if (auto* t = qobject_cast<QToolButton*>(c))
    return text = t->text(), std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetter(); });
  return false;
}

}  // namespace

// Being a child of the form is what lets the walk find it and what ends its life. The model is
// only pointed to, not owned, and must exist whenever text() or setText() is called; null is
// accepted.
LangHeaderItem::LangHeaderItem(QWidget* form, const QString& name, QAbstractItemModel* model, int section)
    : QObject(form), model_(model), section_(section) {
  setObjectName(name);
}

QString LangHeaderItem::text() const {
  return model_ ? model_->headerData(section_, Qt::Horizontal).toString() : QString();
}

void LangHeaderItem::setText(const QString& text) {
  // Writes under the default edit role, while text() reads the display role. The title reads back
  // only with a model that treats the two as one for its headers.
  if (model_) model_->setHeaderData(section_, Qt::Horizontal, text);
}

QStringList split_items(const QString& value) {
  QStringList items;
  QString rest = value;
  // Trim characters of code 32 or less at both ends, as the ini reader does.
  qsizetype b = 0, e = rest.size();
  while (b < e && rest[b].unicode() <= 32) ++b;
  while (e > b && rest[e - 1].unicode() <= 32) --e;
  // Only the ends of the whole value are trimmed; blanks around inner items stay, so "a; b" gives
  // "a" and " b".
  rest = rest.mid(b, e - b);
  if (rest.isEmpty()) return items;
  qsizetype semi;
  // The test is "> 0", so the loop ends both when no semicolon is left (-1) and when one stands
  // first (0). For "a;b" it takes "a" and leaves "b" for the line after the loop.
  while (items.size() < kMaxItems && (semi = rest.indexOf(';')) > 0) {
    items << rest.left(semi);
    rest = rest.mid(semi + 1);
  }
  // Takes the remainder whole, semicolons included. After a closing semicolon the remainder is
  // empty and adds nothing; once the limit is reached it is dropped.
  if (items.size() < kMaxItems && !rest.isEmpty()) items << rest;
  return items;
}

TLangs::TLangs(bool runner_build) : runner_build_(runner_build) {
  // A folder set in the GUI paths wins and is used as written; only the platform default gets a
  // trailing slash added.
  const std::string& f = gui_paths().languages_folder;
  folder_ = qs(f.empty() ? with_trailing_slash(platform::languages_dir().string()) : f);
}

void TLangs::load_files(const QString& path) {
  // Each call replaces the list. It does not touch the folder set_lang() reads, so listing another
  // path has no effect on which file is applied.
  langs.clear();
  QDir dir(path);
  // The entries come unsorted, so the order of langs may differ between systems; a caller that
  // needs an order must sort. The last four characters cut from each name are the extension.
  for (const QString& entry : dir.entryList({"*.lng"}, QDir::Files | QDir::Readable, QDir::NoSort))
    langs.push_back({entry.left(entry.size() - 4), dir.filePath(entry)});
}

QString TLangs::find_file(const QString& name) const {
  // A name with a separator could lead out of the folder, so it finds nothing, as an empty name
  // does.
  if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains(QChar(0))) return {};
  const QDir dir(folder_);
  const QString wanted = name + ".lng";
  // The exact spelling is tried first. Otherwise "german" can still find "German.lng" on a file
  // system that tells case apart, and the sorting by name below makes the choice repeatable when
  // several files differ only in case.
  if (QFileInfo(dir.filePath(wanted)).isFile()) return dir.filePath(wanted);
  for (const QString& entry : dir.entryList({"*.lng", "*.LNG", "*.Lng"}, QDir::Files, QDir::Name))
    if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return {};
}

// Works key by key, in the order the ini reader gives them. With "Button1.Hint" the part before
// the dot picks the component and the rest the property; an unknown component or property is
// passed over and the next key follows.
void TLangs::set_lang(QWidget* form, const QString& name) const {
  if (!form) return;
  try {
    const QString file = find_file(name);
    if (file.isEmpty()) return;
    platform::IniFile ini;
    ini.load(u8(file).c_str());
    const std::string section = runner_build_ ? "fLog" : u8(form->objectName());
    for (const std::string& key8 : ini.keys(section)) {
      const QString key = qs(key8);
      const QString value = qs(ini.read_string(section, key8, ""));
      // The first dot splits the key, so a component whose own name holds a dot cannot be
      // addressed. A key without one can only be the window title.
      const qsizetype dot = key.indexOf('.');
      if (dot < 0) {
        if (key.compare("caption", Qt::CaseInsensitive) == 0) form->setWindowTitle(value);
        continue;
      }
      QObject* c = find_component(form, key.left(dot));
      if (!c) continue;
      if (runner_build_) QCoreApplication::processEvents();
      // Property names are compared in lower case, so the template's "Text" and a hand-written
      // "TEXT" are the same.
      const QString prop = key.mid(dot + 1).toLower();
      if (prop == "text") {
        set_text(c, value);
      } else if (prop == "hint") {
        if (qobject_cast<QPushButton*>(c) || qobject_cast<QToolButton*>(c)) static_cast<QWidget*>(c)->setToolTip(value);
      } else if (prop == "items") {
        auto* box = qobject_cast<QComboBox*>(c);
        const QStringList items = box ? split_items(value) : QStringList();
        // With no usable items, or a component that is not a combo box, the loop moves on before
        // clear(), so a box is never emptied by a blank value.
        if (items.isEmpty()) continue;
        // Clearing and refilling move the current index. Without the blocker, slots connected to
        // the box would run as if the user had chosen something.
        const QSignalBlocker quiet(box);
        const int index = box->currentIndex();
        box->clear();
        box->addItems(items);
        // The choice is kept by position, not by text, so a language file must list the items in
        // the same order as the form. With fewer items than the old index needs, nothing is
        // selected.
        box->setCurrentIndex(index);
      }
    }
  } catch (const std::exception&) {
    // An unreadable file leaves what was applied until then.
  }
}

void TLangs::get_lines(QWidget* form) {
  // Earlier lines go first, even when the form yields none, so write_to_file() cannot write one
  // form's texts under another's section.
  lines.clear();
  if (!form) {
    lines = {{"advViewLog.Text", "View log file..."}, {"AdvShowFiles.Text", "Show converted files..."},
             {"AdvStop.Text", "Stop"},                {"AdvClose.Text", "Close"},
             {"HeaderItem1.Text", "Name"},            {"HeaderItem2.Text", "Status"},
             {"HeaderItem3.Text", "Progress"},        {"HeaderItem4.Text", "Processing time"},
             {"Label3.Text", "Done"},                 {"Label4.Text", "sec."},
             {"Label5.Text", "Fail"},                 {"Label6.Text", "Converting..."},
             {"Label9.Text", "Stopped"},              {"Label10.Text", "Waiting..."}};
    return;
  }
  const QString form_name = form->objectName();
  // The main form gives no Caption line, and neither does a form without a title.
  if (form_name != "fMain" && !form->windowTitle().isEmpty())
    lines.push_back({"Caption", one_line(form->windowTitle())});
  // Stands in for forms without an entry in the table. It is static because skip refers to it
  // without copying.
  static const std::set<QString> none;
  const auto it = left_out().find(form_name);
  const std::set<QString>& skip = it == left_out().end() ? none : it->second;
  auto add = [&](const QString& name, const char* prop, const QString& text) {
    // A text equal to the component's name is taken as a placeholder: a label named Label7 that
    // reads "Label7" gives no line.
    if (!text.isEmpty() && text != name) lines.push_back({name + prop, one_line(text)});
  };
  for (QObject* c : components(form)) {
    const QString name = c->objectName();
    // This comparison minds case, unlike find_component(), so the table must spell the names
    // exactly as the forms do.
    if (!usable_name(name) || skip.count(name)) continue;
    QString text;
    if (text_of(c, text)) add(name, ".Text", text);
    if (auto* box = qobject_cast<QComboBox*>(c); box && box->count() > 0) {
      // Each item is followed by a semicolon, the form split_items() reads: "a" and "b" become
      // "a;b;". Empty items are left out because an empty item would end the split.
      QString joined;
      for (int i = 0; i < box->count(); ++i)
        if (!box->itemText(i).isEmpty()) joined += box->itemText(i) + ";";
      add(name, ".Items", joined);
    }
    // Hints are taken from the two button classes only, the same ones for which set_lang() applies
    // them.
    if (qobject_cast<QPushButton*>(c) || qobject_cast<QToolButton*>(c))
      add(name, ".Hint", static_cast<QWidget*>(c)->toolTip());
  }
}

// Needs get_lines() first. The file is loaded before the lines are set, because save() writes the
// whole file and the other sections have to be in it. There is no handler here, so an exception
// passes to the caller, unlike in set_lang().
void TLangs::write_to_file(const QString& file_name, const QString& section) const {
  if (lines.empty()) return;
  platform::IniFile ini;
  const std::string path = u8(file_name);
  ini.load(path.c_str());
  for (const TLangLine& l : lines) ini.set(u8(section), u8(l.key), u8(l.text));
  ini.save(path.c_str());
}

}  // namespace pav::gui
