#include "gui/logic/web_request.h"

#include "gui/logic/gui_paths.h"
#include "platform/https/https_client.h"

namespace pav::gui {

std::string curl_request(const std::string& url, const std::string& post_data, const std::string& referer,
                         const std::filesystem::path& ca_file) {
  https::Request r;
  r.url = url;
  r.method = post_data.empty() ? https::Method::Get : https::Method::Post;
  r.body = post_data;
  if (!referer.empty()) r.headers.push_back("Referer: " + referer);
  r.ca_file = ca_file;
  // The caller waits on the main thread: a short limit, and the pages flag still ends it.
  r.connect_timeout_s = 10;
  r.total_timeout_s = 30;
  try {
    const https::Reply reply = https::send(r, &pages_stop_flag);
    return reply.success() ? https::first_line(reply.body) : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace pav::gui
