#pragma once
// The GUI's one web request (the version query): a GET, or a POST of form data when data is
// given, over verified HTTPS only. Blocks its caller; the pages stop flag ends it early.
#include <filesystem>
#include <string>

namespace pav::gui {

// The first line of a 2xx reply; empty for anything else (no https:// address, no network, an
// untrusted peer, another status, a stop). `ca_file`: extra trust anchors (PEM), empty for the
// system store. Never throws.
std::string curl_request(const std::string& url, const std::string& post_data, const std::string& referer,
                         const std::filesystem::path& ca_file = {});

}  // namespace pav::gui
