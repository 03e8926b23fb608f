#pragma once
// Keeps the two PDF passwords of the main settings in the Secret Service, so that they outlive
// the session without ever being written to settings2.cfg. At start-up it fills the settings
// from the keyring (or moves the clear passwords an older file held into it); after OK or Apply
// it stores them. All keyring calls run on a worker thread; results come back on the GUI thread.
// Without a Secret Service the passwords last the session, and `available()` says so.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class PasswordKeeper : public QObject {
  Q_OBJECT
 public:
  explicit PasswordKeeper(QObject* parent = nullptr);
  ~PasswordKeeper() override;

  // `settings` must outlive the keeper (the main window's own).
  void load(TMainSettings& settings);
  void store(const TMainSettings& settings);
  // Waits for pending keyring calls (at close, and in tests).
  bool wait(int msecs = 5000);

  bool known() const { return known_; }
  bool available() const { return available_; }
  // The note for the PDF page while the passwords last only the session; empty otherwise.
  QString session_note() const;

 signals:
  void loaded();

 private:
  void answered(bool available);
  QThreadPool pool_;
  bool known_ = false, available_ = false;
};

}  // namespace pav::gui
