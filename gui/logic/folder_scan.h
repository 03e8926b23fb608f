#pragma once
// The folder scan behind "Add folder", the advanced file selection and dropped folders. Per
// folder its files come first, then its subfolders, each sorted by name without regard to case;
// hidden (dot) files are included. Only regular files are taken (links to them too); FIFOs,
// sockets and devices are left out, and links to folders are neither followed nor added, so a
// link loop ends. Names the job's file list cannot carry (CR, LF, invalid UTF-8) are refused and
// counted. Runs on any thread; results leave in batches through `sink`.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "gui/logic/file_list_rules.h"

namespace pav::gui {

struct ScanProgress {
  std::atomic<int> added{0};    // files handed to the sink so far
  std::atomic<int> refused{0};  // names left out because the job list cannot carry them
  std::atomic<bool> stop{false};
};

struct ScanOptions {
  const ScanFilters* filters = nullptr;  // null: every file of every subfolder
  std::size_t batch = 256;               // files per sink call (the last batch may be smaller)
};

void scan_folder(const std::string& folder, const ScanOptions& options, ScanProgress& progress,
                 const std::function<void(std::vector<std::string>&&)>& sink);

}  // namespace pav::gui
