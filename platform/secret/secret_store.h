#pragma once
// Secrets kept in the desktop's Secret Service (GNOME Keyring, KWallet and the like) under the
// attributes application=pictavo and kind=<kind>. Calls block until the service answers: run
// them off the GUI thread. Without a service on the session bus every call says so at once.
#include <string>

namespace pav::platform {

enum class SecretStatus {
  Found,        // lookup: `value` holds the secret
  Missing,      // lookup: no such secret
  Stored,       // store or clear done
  Unavailable,  // no Secret Service answered; `why` says what went wrong
};

struct SecretResult {
  SecretStatus status = SecretStatus::Unavailable;
  std::string value;
  std::string why;
};

SecretResult secret_lookup(const std::string& kind);
// Stores `value` under `kind`; an empty value removes the secret.
SecretResult secret_store(const std::string& kind, const std::string& value, const std::string& label);

}  // namespace pav::platform
