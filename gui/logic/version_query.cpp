/*
 * Reads the address for the version query and sends the query, in two separate steps. Failures end
 * as empty text in both, so a caller needs no error handling.
 */
#include "gui/logic/version_query.h"

#include "platform/https/https_client.h"
#include "platform/ini.h"

namespace pav::gui {

UpdateSource read_update_source(const std::string& settings_file) {
  UpdateSource s;
  // When loading throws, url stays empty and query_latest_version returns before sending anything.
  try {
    platform::IniFile ini;
    ini.load(settings_file);
    s.url = ini.read_string("Update", "Version_url", "");
    s.ca_file = ini.read_string("Update", "Version_ca_file", "");
  } catch (const std::exception&) {
  }
  return s;
}

std::string query_latest_version(const UpdateSource& source, const std::atomic<bool>* cancel) {
  if (!https::is_https_url(source.url)) return {};
  https::Request req;
  req.url = source.url;
  req.method = https::Method::Get;
  req.ca_file = source.ca_file;
  req.connect_timeout_s = 5;
  // Limits the whole exchange, connecting included.
  req.total_timeout_s = 5;
  const https::Reply reply = https::send(req, cancel);
  return reply.success() ? https::first_line(reply.body) : std::string();
}

}  // namespace pav::gui
