#pragma once
// Language files: one UTF-16 ini file per language in Languages/, one section per form (the
// form's objectName), keys "Caption" and <component>.<Text|Hint|Items>. TLangs lists the
// files, applies one to a form, and builds the English template from the forms' own texts.
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QAbstractItemModel;
class QWidget;

namespace pav::gui {

struct TLangLine {
  QString key;
  QString text;
};

struct TLangFile {
  QString name;  // the file name without ".lng"
  QString path;
};

// A column title of an item view, addressed by a language file like a label. Created as a child
// of the form, so the form's language reaches it by name and it ends with the form.
class LangHeaderItem : public QObject {
  Q_OBJECT
 public:
  LangHeaderItem(QWidget* form, const QString& name, QAbstractItemModel* model, int section);
  QString text() const;
  void setText(const QString& text);

 private:
  QAbstractItemModel* model_;
  int section_;
};

// Combo-box items of one Items value: "a;b;c" and "a;b;c;" give a, b, c; an empty item ends the
// split ("a;;b" gives a and ";b"); at most kMaxItems.
inline constexpr int kMaxItems = 500;
QStringList split_items(const QString& value);

class TLangs {
 public:
  // The runner's build reads every form from section "fLog" and lets window events run
  // between keys.
  explicit TLangs(bool runner_build = false);

  // The Languages folder set_lang reads (default: the one beside the program).
  void set_folder(const QString& folder) { folder_ = folder; }
  const QString& folder() const { return folder_; }

  // Lists every "*.lng" file of the folder.
  void load_files(const QString& path);
  // Applies the language named `name` (no folder, no extension, found without regard to case)
  // to the form. A missing file, section or component changes nothing; any failure stops quietly.
  void set_lang(QWidget* form, const QString& name) const;
  // The English template lines of the form's current texts; with no form, the log window's.
  void get_lines(QWidget* form);
  // Writes `lines` as section `section` of the file (other sections and keys kept); nothing when
  // there are no lines.
  void write_to_file(const QString& file_name, const QString& section) const;

  std::vector<TLangLine> lines;
  std::vector<TLangFile> langs;

 private:
  QString find_file(const QString& name) const;
  bool runner_build_;
  QString folder_;
};

}  // namespace pav::gui
