/*
 * Passes the two PDF passwords between the settings and the keyring through a pool with one
 * thread. Each job works on copies taken by the caller, and its result is posted back to the
 * keeper's own thread, where the settings and the availability flags are changed.
 */
#include "gui/settings/password_keeper.h"

#include <QMetaObject>

#include "platform/secret/secret_store.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

using platform::SecretStatus;

// Both arrays share one index: 0 is the user password, 1 the owner password.
constexpr const char* kLabels[2] = {"Pictavo: PDF Document Open password", "Pictavo: PDF Permissions password"};
constexpr const char* kKinds[2] = {"user", "owner"};

}  // namespace

PasswordKeeper::PasswordKeeper(QObject* parent) : QObject(parent) {
  pool_.setMaxThreadCount(1);  // calls reach the keyring in the order they were made
}

PasswordKeeper::~PasswordKeeper() { pool_.waitForDone(2000); }

bool PasswordKeeper::wait(int msecs) { return pool_.waitForDone(msecs); }

void PasswordKeeper::answered(bool available) {
  known_ = true;
  available_ = available;
}

// A password already held is stored, and only an empty one is looked up.
void PasswordKeeper::load(TMainSettings& settings) {
  const std::string held[2] = {settings.pdf_user_password, settings.pdf_owner_password};
  QPointer<PasswordKeeper> self(this);
  TMainSettings* target = &settings;
  pool_.start([self, target, held0 = held[0], held1 = held[1]] {
    const std::string held[2] = {held0, held1};
    bool available = true;
    std::string found[2];
    for (int i = 0; i < 2; ++i) {
      if (!held[i].empty()) {
        // A clear password from an older file moves into the keyring.
        available &= platform::secret_store(kKinds[i], held[i], kLabels[i]).status == SecretStatus::Stored;
        continue;
      }
      const platform::SecretResult r = platform::secret_lookup(kKinds[i]);
      // Only Unavailable counts as a missing keyring; with any other status but Found the password
      // just stays empty.
      if (r.status == SecretStatus::Unavailable) available = false;
      if (r.status == SecretStatus::Found) found[i] = r.value;
      if (!available) break;
    }
    if (!self) return;
    QMetaObject::invokeMethod(self.data(), [self, target, available, f0 = found[0], f1 = found[1]] {
      if (!self) return;
      // Checked again on arrival, so a password entered while the lookup ran is not overwritten.
      if (target->pdf_user_password.empty()) target->pdf_user_password = f0;
      if (target->pdf_owner_password.empty()) target->pdf_owner_password = f1;
      self->answered(available);
      emit self->loaded();
    });
  });
}

void PasswordKeeper::store(const TMainSettings& settings) {
  QPointer<PasswordKeeper> self(this);
  pool_.start([self, user = settings.pdf_user_password, owner = settings.pdf_owner_password] {
    const std::string values[2] = {user, owner};
    bool available = true;
    // Stops at the first failure, so the second password is not tried without a keyring. Empty
    // values are passed on too.
    for (int i = 0; i < 2 && available; ++i)
      available = platform::secret_store(kKinds[i], values[i], kLabels[i]).status == SecretStatus::Stored;
    if (!self) return;
    QMetaObject::invokeMethod(self.data(), [self, available] {
      if (self) self->answered(available);
    });
  });
}

QString PasswordKeeper::session_note() const {
  // Stays empty until the first answer, as nothing is known about the keyring before it.
  if (!known_ || available_) return {};
  return tr("No keyring (Secret Service) is available: the PDF passwords are kept for this session only.");
}

}  // namespace pav::gui
