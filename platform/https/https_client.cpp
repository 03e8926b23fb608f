/*
 * Sends one HTTPS request with libcurl and reports the outcome in a Reply. send() checks the
 * request before touching the library and marks a rejected one as refused; then it sets up a
 * handle, lets perform() run the transfer and translates the result code. While data moves, curl
 * calls back into on_body, which collects the reply up to a cap, and on_progress, which reads the
 * caller's cancel flag. That flag is atomic, so another thread may set it during the transfer.
 */
#include "platform/https/https_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace pav::https {

namespace {

// What on_body gathers. The flag lets send() tell a reply over the cap from other failed
// transfers.
struct Body {
  std::string data;
  bool overflow = false;
};

size_t on_body(char* ptr, size_t size, size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  const size_t len = size * n;
  // A reply of exactly kReplyCap bytes still passes. Returning fewer bytes than were offered is
  // how a write callback makes curl fail the transfer.
  if (b->data.size() + len > kReplyCap) {
    b->overflow = true;
    return 0;  // a reply this large is not one of ours: end the transfer
  }
  b->data.append(ptr, len);
  return len;
}

// A nonzero answer makes curl end with CURLE_ABORTED_BY_CALLBACK, the code perform() also uses for
// a cancel, so send() has one case to test.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

// Runs the transfer in a multi loop that wakes at least every 100 ms, so a cancel ends a
// transfer that is waiting on a silent server promptly (curl's own progress callback runs only
// about once a second while nothing arrives).
CURLcode perform(CURL* c, const std::atomic<bool>* cancel) {
  if (!cancel) return curl_easy_perform(c);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m(curl_multi_init(), curl_multi_cleanup);
  // Without a multi handle the plain blocking call still works, and on_progress still notices a
  // cancel, only later.
  if (!m || curl_multi_add_handle(m.get(), c) != CURLM_OK) return curl_easy_perform(c);
  CURLcode code = CURLE_OK;
  for (int running = 1;;) {
    if (curl_multi_perform(m.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    // Checked before the cancel flag, so a transfer that has just finished keeps its real result.
    // With a single handle added there is one message to read.
    if (!running) {
      int left = 0;
      CURLMsg* msg = curl_multi_info_read(m.get(), &left);
      code = msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (cancel->load()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(m.get(), nullptr, 0, 100, nullptr);
  }
  // The easy handle belongs to the caller and must be detached before the multi handle is cleaned
  // up on return.
  curl_multi_remove_handle(m.get(), c);
  return code;
}

// Global setup must be done once before handles are made; call_once holds back other threads until
// it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// This and the next two types are deleters for unique_ptr, so that each early return in send()
// frees what was built so far.
struct EasyCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeCloser {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A line break inside a header would end it and start another one on the wire.
bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool is_https_url(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  if (url.size() <= sizeof kScheme - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return !has_line_break(url);
}

// Without a line break the search gives npos and the whole body is returned.
std::string first_line(const std::string& body) { return body.substr(0, body.find_first_of("\r\n")); }

Reply send(const Request& request, const std::atomic<bool>* cancel) {
  Reply r;
  if (!is_https_url(request.url)) {
    r.refused = true;
    r.error = "only https:// addresses are contacted";
    return r;
  }
  if (request.method == Method::Get && (!request.parts.empty() || !request.body.empty())) {
    r.refused = true;
    r.error = "a GET request carries no body";
    return r;
  }
  if (!request.parts.empty() && !request.body.empty()) {
    r.refused = true;
    r.error = "a request has either form parts or a body";
    return r;
  }
  for (const auto& h : request.headers)
    if (has_line_break(h)) {
      r.refused = true;
      r.error = "a header holds a line break";
      return r;
    }
  global_init();
  std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
  if (!curl) {
    r.error = "the HTTPS library could not start";
    return r;
  }
  CURL* c = curl.get();
  // curl keeps the addresses of this buffer and of body, so both have to live until the transfer
  // is over.
  char errbuf[CURL_ERROR_SIZE] = {0};
  Body body;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are not followed: a 3xx answer comes back as the reply, with its status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, request.total_timeout_s);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // The progress callback runs only when this option is off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);

  std::unique_ptr<curl_slist, ListCloser> headers;
  for (const auto& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) {
      r.error = "out of memory";
      return r;
    }
    (void)headers.release();
    // Appending returns the head of the list, usually the pointer already held. It is released
    // first, since reset() would otherwise free the list that was just extended. When appending
    // fails, the old list is still owned and gets freed.
    headers.reset(next);
  }
  // curl would otherwise wait for "100 Continue" before sending a large body.
  if (curl_slist* next = curl_slist_append(headers.get(), "Expect:")) {
    (void)headers.release();
    headers.reset(next);
  }
  // An entry with nothing after the colon, as in "Expect:", tells curl to leave that header out.
  // The list is not copied, so it must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeCloser> mime;
  if (request.method == Method::Get) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (!request.parts.empty()) {
    mime.reset(curl_mime_init(c));
    for (const auto& p : request.parts) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      if (!p.file.empty()) {
        if (curl_mime_filedata(part, p.file.c_str()) != CURLE_OK) {
          r.error = "cannot read " + p.file.string();
          return r;
        }
        // Set after the file data, because curl_mime_filedata fills in a remote name of its own.
        curl_mime_filename(part, p.filename.empty() ? p.file.filename().c_str() : p.filename.c_str());
      } else {
        curl_mime_data(part, p.text.data(), p.text.size());
      }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  } else {
    // The body is binary-safe (a gzip member may hold NUL bytes) and curl does not copy it:
    // `request` outlives the transfer.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    // The explicit size keeps curl from measuring the body up to its first NUL.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = perform(c, cancel);
  r.curl_code = static_cast<int>(code);
  // Handed over on failure too, so the body may hold the part that arrived before the error.
  r.body = std::move(body.data);
  if (code == CURLE_OK) {
    // ok means that the exchange completed, not that the server agreed: a 404 gives ok with status
    // 404.
    r.ok = true;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
  }
  r.cancelled = code == CURLE_ABORTED_BY_CALLBACK;
  // Tested first because curl itself would only report a failed write. The error buffer can stay
  // empty, and then the general text for the code is used.
  if (body.overflow) r.error = "the reply is larger than expected";
  else r.error = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return r;
}

}  // namespace pav::https
