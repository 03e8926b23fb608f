#pragma once
// A fresh folder per test process: ctest runs test cases side by side, so fixed names collide.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace pav::test {

inline std::filesystem::path unique_temp_dir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  return tmpl;
}

}  // namespace pav::test
