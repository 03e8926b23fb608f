/*
 * Looks up, stores and removes secrets by kind through libsecret's blocking password calls. Both
 * entry points first check that a session bus is configured, then make one call with the shared
 * schema and turn its outcome into a SecretResult. Lookup, store and clear must pass the same
 * attribute pair, because an item is found again by nothing else.
 */
#include "platform/secret/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace pav::platform {

namespace {

const SecretSchema* schema() {
  // DONT_MATCH_NAME leaves the schema name out of the search, so the attributes alone decide a
  // match. The null name ends the attribute list.
  static const SecretSchema s = {"org.pictavo.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes over the error: the message is copied into the result before the GError that owns it is
// freed.
SecretResult unavailable(GError* error) {
  SecretResult r;
  r.status = SecretStatus::Unavailable;
  r.why = error && error->message ? error->message : "the Secret Service did not answer";
  if (error) g_error_free(error);
  return r;
}

// Without a session bus there is no service to ask; libsecret would otherwise try to launch a
// bus of its own.
bool no_session_bus(SecretResult& r) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as no bus.
  if (bus && *bus) return false;
  r.status = SecretStatus::Unavailable;
  r.why = "no session bus";
  return true;
}

}  // namespace

SecretResult secret_lookup(const std::string& kind) {
  SecretResult none;
  if (no_session_bus(none)) return none;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "application", "pictavo", "kind", kind.c_str(),
                                             nullptr);
  // Must come before the null test on the value: libsecret returns null both for a failure and for
  // a secret that does not exist, and only the error tells them apart.
  if (error) return unavailable(error);
  SecretResult r;
  r.status = value ? SecretStatus::Found : SecretStatus::Missing;
  if (value) {
    r.value = value;
    secret_password_free(value);
  }
  return r;
}

SecretResult secret_store(const std::string& kind, const std::string& value, const std::string& label) {
  SecretResult none;
  if (no_session_bus(none)) return none;
  GError* error = nullptr;
  if (value.empty()) {
    // Clearing a secret that does not exist sets no error, so it ends as Stored too.
    secret_password_clear_sync(schema(), nullptr, &error, "application", "pictavo", "kind", kind.c_str(), nullptr);
  } else {
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                               "application", "pictavo", "kind", kind.c_str(), nullptr);
  }
  if (error) return unavailable(error);
  SecretResult r;
  r.status = SecretStatus::Stored;
  return r;
}

}  // namespace pav::platform
