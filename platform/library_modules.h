#pragma once
// The code over the largest libraries (GDAL, FFmpeg, vips, and the AVIF, HEIF, FITS and slide
// codecs) is built as modules beside the programs and loaded on first use. Linked in, their two
// hundred libraries cost every run of a program half a second of loading and relocation before
// its first line, though few jobs touch them. A module takes what it needs of ours from the program that loads it.
#include <exception>
#include <string>

namespace pav::platform {

// The function table of module `name` (`<name>.so` in the program folder, else in the build's
// own bin folder): the result of its `<name>_table` entry, loaded once and kept for the life of
// the process. Throws std::runtime_error with the loader's reason when the module cannot be
// loaded.
const void* module_table(const std::string& name);

// A module linked into the program itself, found before any file: for a library whose own symbols
// stay private (a module loaded beside it could not reach them), `entry` is the module's
// `<name>_table`, linked in.
void add_builtin_module(const std::string& name, const void* (*entry)());

template <class Table>
const Table& module_api(const std::string& name) {
  return *static_cast<const Table*>(module_table(name));
}

// The same for callers that report failures rather than throw: null, with the reason in
// *reason when one is given.
template <class Table>
const Table* find_module(const std::string& name, std::string* reason) {
  try {
    return &module_api<Table>(name);
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return nullptr;
  }
}

}  // namespace pav::platform
