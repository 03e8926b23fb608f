#include "platform/library_modules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"

namespace pav::platform {

namespace {

struct Modules {
  std::mutex lock;
  std::map<std::string, const void*> tables;
  std::map<std::string, const void* (*)()> builtin;
};

// Built on first use: built-in modules are added while the statics of a library start.
Modules& modules() {
  static Modules m;
  return m;
}

}  // namespace

void add_builtin_module(const std::string& name, const void* (*entry)()) {
  Modules& m = modules();
  std::lock_guard<std::mutex> g(m.lock);
  m.builtin[name] = entry;
}

const void* module_table(const std::string& name) {
  Modules& m = modules();
  std::lock_guard<std::mutex> g(m.lock);
  if (auto it = m.tables.find(name); it != m.tables.end()) return it->second;
  if (auto it = m.builtin.find(name); it != m.builtin.end()) return m.tables[name] = it->second();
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
    return m.tables[name] = entry();
  }
  throw std::runtime_error("the module " + name + " could not be loaded (" + (why.empty() ? "not found" : why) + ")");
}

}  // namespace pav::platform
