#pragma once
// Fixtures shared by every case of a suite. CTest runs each case in its own process, so a
// fixture made in SetUpTestSuite would be made again for every case: here the first process
// fills a fresh folder and renames it to `<build>/test-fixtures/<name>-<key>`; every later
// process finds it there. `key` changes with the recipe, so a changed recipe makes a new folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace pav::test {

inline std::filesystem::path cached_fixture_dir(const std::string& name, const std::string& recipe,
                                                const std::function<bool(const std::filesystem::path&)>& make) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(PAV_BIN_DIR).parent_path() / "test-fixtures";
  char key[32];
  std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(recipe));
  const fs::path final_dir = root / (name + "-" + key);
  std::error_code ec;
  if (fs::exists(final_dir / ".complete", ec)) return final_dir;
  fs::create_directories(root, ec);
  std::string tmpl = (root / (name + ".part_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  const fs::path part = tmpl;
  if (!make(part)) {
    fs::remove_all(part, ec);
    return {};
  }
  std::FILE* f = std::fopen((part / ".complete").c_str(), "w");
  if (f) std::fclose(f);
  // Another process may have finished first: its folder wins, ours goes.
  if (std::rename(part.c_str(), final_dir.c_str()) != 0) fs::remove_all(part, ec);
  return fs::exists(final_dir / ".complete", ec) ? final_dir : fs::path();
}

}  // namespace pav::test
