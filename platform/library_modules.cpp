#include "platform/library_modules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"

namespace pav::platform {

namespace {

std::mutex g_modules_lock;
std::map<std::string, const void*> g_tables;

}  // namespace

const void* module_table(const std::string& name) {
  std::lock_guard<std::mutex> g(g_modules_lock);
  if (auto it = g_tables.find(name); it != g_tables.end()) return it->second;
  std::string why;
  for (const std::filesystem::path& dir : {program_dir(), std::filesystem::path(PAV_MODULE_DIR)}) {
    const std::filesystem::path file = dir / (name + ".so");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    // Every symbol bound now: a module that does not fit the program fails here, with its reason,
    // not in the middle of a conversion. The handle stays open until the process ends.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      why = e ? e : "the loader gave no reason";
      continue;
    }
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, (name + "_table").c_str()));
    if (!entry) {
      why = file.string() + " has no entry " + name + "_table";
      continue;
    }
    return g_tables[name] = entry();
  }
  throw std::runtime_error("the module " + name + " could not be loaded (" + (why.empty() ? "not found" : why) + ")");
}

}  // namespace pav::platform
