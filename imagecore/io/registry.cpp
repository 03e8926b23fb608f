/*
 * Keeps the list of file formats in the global settings and answers lookups by id or extension.
 * Rows are made from the format descriptors or added singly, and lookups walk them in order,
 * splitting the extension text on each call. A null read or write function marks a format as not
 * readable or not writable, which the extension filter relies on. Before the list is built and
 * after RegistryFree, lookups find nothing. Pointers handed out belong to the list and end with
 * their row.
 */
#include "imagecore/io/registry.h"

#include <cctype>
#include <tuple>

#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"

namespace pav {

namespace {
std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps empty entries: "TIF;;FAX" gives three parts, and an empty list gives one empty part.
// Callers filter these themselves.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto semi = list.find(';', start);
    out.push_back(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

std::vector<std::unique_ptr<TPxFileFormatInfo>>* rows() { return GlobalSettingsInstance().FileFormats.get(); }

}  // namespace

void BuiltInReadFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&, bool) {}
void BuiltInWriteFunction(TStream&, TPxBitmap*, TPxIOParams&, TProgressRec&) {}
bool BuiltInTryFunction(TStream&, int) { return false; }

// Starts a new list, so rows added earlier are lost and pointers to them dangle.
void RegistryAddBuiltInFormats() {
  auto& s = GlobalSettingsInstance();
  s.FileFormats = std::make_unique<std::vector<std::unique_ptr<TPxFileFormatInfo>>>();
  for (const TPxFormatDescriptor* d : PxFormats()) {
    auto row = std::make_unique<TPxFileFormatInfo>();
    row->FileType = d->Id;
    row->FullName = d->FullName;
    row->Extensions = d->Extensions;
    row->InternalFormat = true;
    row->DialogPage = d->DialogPage;
    row->ReadFunction = d->Readable() ? &BuiltInReadFunction : nullptr;
    row->WriteFunction = d->Writable() ? &BuiltInWriteFunction : nullptr;
    row->TryFunction = &BuiltInTryFunction;
    RegistryAddFormat(std::move(row));
  }
}

// These descriptors set names, extensions and the listed flags, but no codec operations.
void PxRegisterViewPackFormats() {
  for (auto [id, name, exts] : {std::tuple{iofVOB, "Vectorial objects", "PxV"}, std::tuple{iofLYR, "Layers", "LYR"},
                                std::tuple{iofALL, "Layers and objects", "ALL"}})
    PxRegisterFormat({.Id = id, .FullName = name, .Extensions = exts, .ListedReadable = true, .ListedWritable = true});
}

// Creates the list when there is none, so a row can be added before the built-in ones; building
// those afterwards discards it.
void RegistryAddFormat(std::unique_ptr<TPxFileFormatInfo> Item) {
  auto& s = GlobalSettingsInstance();
  if (!s.FileFormats) s.FileFormats = std::make_unique<std::vector<std::unique_ptr<TPxFileFormatInfo>>>();
  s.FileFormats->push_back(std::move(Item));
}

TPxFileFormatInfo* RegistryFindFormat(int FileType) {
  if (auto* r = rows())
    for (auto& row : *r)
      if (row->FileType == FileType) return row.get();
  return nullptr;
}

// For "TIF;;FAX" the count is 1, although RegistryExtension still returns FAX for index 2.
int RegistryExtensionCount(int FileType) {
  const auto* row = RegistryFindFormat(FileType);
  if (!row || row->Extensions.empty()) return 0;
  int n = 0;
  for (const auto& e : split(row->Extensions)) {
    if (e.empty()) break;
    ++n;
  }
  return n;
}

std::string RegistryExtension(int FileType, int Index) {
  const auto* row = RegistryFindFormat(FileType);
  if (!row || Index < 0) return {};
  const auto parts = split(row->Extensions);
  return Index < static_cast<int>(parts.size()) ? parts[Index] : std::string();
}

// Both sides are lowered before comparing, so ".TIF" finds an entry TIF. Only one dot is removed,
// and "..tif" matches nothing.
TPxFileFormatInfo* RegistryFindFormatByExt(const std::string& Ext) {
  std::string e = lower(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e.empty()) return nullptr;
  if (auto* r = rows())
    for (auto& row : *r)
      for (const auto& entry : split(row->Extensions))
        if (!entry.empty() && lower(entry) == e) return row.get();
  return nullptr;
}

int RegistryFormatIdOfExt(const std::string& Ext) {
  const auto* row = RegistryFindFormatByExt(lower(Ext));
  return row ? row->FileType : iofUnknown;
}

// A row with extensions "TIF;TIFF" adds "*.tif;*.tiff;". A row passes if it suits either requested
// direction. The video patterns are fixed text and do not depend on the rows.
std::string RegistryExtensionsFilter(bool ForReading, bool ForWriting, bool WithVideo) {
  std::string out;
  if (auto* r = rows())
    for (auto& row : *r) {
      if (row->Extensions.empty()) continue;
      if (!((ForWriting && row->WriteFunction) || (ForReading && row->ReadFunction))) continue;
      for (const auto& entry : split(row->Extensions))
        if (!entry.empty()) out += "*." + lower(entry) + ";";
    }
  if (WithVideo) out += ForReading ? "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;" : "*.avi;";
  if (!out.empty()) out.pop_back();
  return out;
}

void RegistryRemoveFormat(int FileType) {
  auto* r = rows();
  if (!r) return;
  for (auto it = r->begin(); it != r->end(); ++it)
    if ((*it)->FileType == FileType) {
      // Returns at once because erase invalidates the iterator. A later row with the same id stays
      // and becomes the one found.
      r->erase(it);
      return;
    }
}

// Copies the present state of the two LZW hooks into the row, so it has to run again after either
// changes.
void RegistryUpdateGIFCapabilities() {
  auto* row = RegistryFindFormat(iofGIF);
  if (!row) return;
  const auto& s = GlobalSettingsInstance();
  row->ReadFunction = s.DefGIF_LZWDECOMPFUNC ? &BuiltInReadFunction : nullptr;
  row->WriteFunction = s.DefGIF_LZWCOMPFUNC ? &BuiltInWriteFunction : nullptr;
}

void RegistryFree() { GlobalSettingsInstance().FileFormats.reset(); }

}  // namespace pav
