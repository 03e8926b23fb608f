/*
 * Rethrows the exception being handled into a try of its own, so that the catch clauses can sort
 * it by type.
 */
#include "engine/services/failure_reason.h"

#include <exception>
#include <new>

namespace pav {

std::string current_failure_reason() {
  const std::exception_ptr e = std::current_exception();
  if (!e) return "no failure is known";
  // bad_alloc derives from std::exception, so its clause has to stay ahead of the general one.
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& x) {
    const char* w = x.what();
    return w && *w ? std::string(w) : std::string("an error without a message");
  } catch (...) {
    return "an unexpected error";
  }
}

std::string current_failure_reason(const std::string& what) { return what + ": " + current_failure_reason(); }

}  // namespace pav
