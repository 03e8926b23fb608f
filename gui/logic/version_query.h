#pragma once
// The version query of the update check: a GET of [Update] Version_url of settings2.cfg (read
// only), over verified HTTPS with the optional Version_ca_file as extra trust anchors, no
// redirects, 5 s and 4 KiB at most. Blocks its caller: run it off the GUI thread.
#include <atomic>
#include <string>

namespace pav::gui {

struct UpdateSource {
  std::string url, ca_file;
};
// [Update] of the settings file, read without changing it.
UpdateSource read_update_source(const std::string& settings_file);

// The first line of a 2xx reply: the newest release's version text. Empty when there is no
// address (nothing is contacted), or for any failure. `cancel` ends a running query. Never throws.
std::string query_latest_version(const UpdateSource& source, const std::atomic<bool>* cancel = nullptr);

}  // namespace pav::gui
