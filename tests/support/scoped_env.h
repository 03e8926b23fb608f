#pragma once
// Environment variables a fixture sets for its test and gives back at its end, so a later test
// of the same program (a whole program run, not ctest's one test per process) finds them as
// they were, and not pointing at a folder that has been removed.
//
//   ScopedEnv env;
//   env.set("TMPDIR", dir);   // restored (or unset) when `env` goes
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pav::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { restore(); }

  void set(const std::string& name, const std::string& value) {
    keep(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Gives every variable back, the last set first.
  void restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
    saved_.clear();
  }

 private:
  void keep(const std::string& name) {
    for (const auto& s : saved_)
      if (s.first == name) return;  // the first value is the one to give back
    const char* v = ::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pav::test
