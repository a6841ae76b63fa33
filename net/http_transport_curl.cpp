// The HTTPS exchange on libcurl: one easy handle per call, cleaned up before the call returns.
//
// The failure texts name the steps of the exchange; libcurl's failures map onto them so:
//   "InternetOpen failed"     the easy handle cannot be created or given the agent, time-outs
//                             and protocol limits
//   "InternetConnect failed"  the server part of the URL (host, port) is refused by libcurl's
//                             URL parser, or the trust settings cannot be applied
//   "HttpOpenRequest failed"  the target path is refused by the URL parser, or the verb, body or
//                             header list cannot be set
//   "HttpSendRequest failed"  curl_easy_perform fails before the complete reply head has
//                             arrived: name resolution, connection, TLS, sending, time-outs
//   "HTTP <status>"           a reply head arrived with any status other than 200
// A failure after the reply head (a connection broken or silent mid-body) ends the body without
// an error: the part received so far is the result.
//
// Time-outs: connecting (TCP and TLS) may take 10 s; after that the exchange fails when no byte
// of the reply arrives for 10 s, however long the whole reply takes. libcurl's own low-speed rule
// would also cut a reply that keeps trickling slowly, so the progress callback watches the time
// of the last byte instead.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/version.h"
#include "net/http_transport.h"

namespace tarnwick {
namespace {

constexpr const char* kUserAgent = "Tarnwick/" TARNWICK_VERSION;
constexpr long kConnectTimeoutMs = 10000;  // TCP and TLS set-up, milliseconds
// No byte of the reply for this long ends the exchange.
constexpr std::chrono::milliseconds kReceiveTimeout(10000);

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

using Clock = std::chrono::steady_clock;

struct Reply {
  CURL* handle = nullptr;
  bool head_complete = false;  // the final status line and all its headers have arrived
  std::string body;
  // When the last byte went out or came in; unset until the connection is set up, while the
  // connect time-out applies.
  std::optional<Clock::time_point> last_byte;
  curl_off_t bytes_sent = 0;  // of the request body, as last seen by the progress callback
};

long status_of(CURL* handle) {
  long status = 0;  // stays 0 when no status could be read
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  reply->last_byte = Clock::now();
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // An informational head (100 Continue) is followed by the real one.
    const long status = status_of(reply->handle);
    if (status < 100 || status >= 200) reply->head_complete = true;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  reply->last_byte = Clock::now();
  // The body of any reply but 200 is not read: returning short makes libcurl stop.
  if (status_of(reply->handle) != 200) return 0;
  reply->body.append(data, size * count);
  return size * count;
}

// Called by libcurl about once a second and whenever data moves; a non-zero return aborts the
// exchange. The receive clock starts once the connection is set up (libcurl's pre-transfer
// time is then known) and restarts with every byte of the request body sent and every byte of
// the reply received.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* reply = static_cast<Reply*>(user);
  const Clock::time_point now = Clock::now();
  if (!reply->last_byte) {
    curl_off_t pretransfer_us = 0;
    curl_easy_getinfo(reply->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
    if (pretransfer_us > 0) reply->last_byte = now;
    return 0;
  }
  if (sent != reply->bytes_sent) {
    reply->bytes_sent = sent;
    reply->last_byte = now;
  }
  return now - *reply->last_byte >= kReceiveTimeout ? 1 : 0;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

[[noreturn]] void fail(const char* step) {
  throw std::runtime_error(step);
}

std::string server_url(const Endpoint& endpoint) {
  const bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return "https://" + (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
         std::to_string(endpoint.port);
}

// Parses `url` with libcurl's own parser, so nothing it would refuse later gets this far.
UrlHandle parse_url(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

// The whole exchange; `body` is null for a GET.
std::string exchange(const Endpoint& endpoint, const std::string& path, const std::string* body) {
  ensure_curl_initialised();
  // Everything the easy handle points at outlives it.
  Reply reply;
  UrlHandle url;
  HeaderList headers;

  // Open the client.
  EasyHandle handle(curl_easy_init());
  if (!handle) fail("InternetOpen failed");
  CURL* h = handle.get();
  const bool client_ok =
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  if (!client_ok) fail("InternetOpen failed");

  // Connect to the server: its address and whom to trust for it. Proxies come from libcurl's
  // defaults (the *_proxy environment variables).
  const std::string server = server_url(endpoint);
  if (endpoint.host.empty() || !parse_url(server + "/")) fail("InternetConnect failed");
  bool trust_ok = curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!endpoint.ca_file.empty()) {
    // A CA file of our own replaces the system's store rather than adding to it.
    trust_ok = trust_ok &&
               curl_easy_setopt(h, CURLOPT_CAINFO, endpoint.ca_file.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!trust_ok) fail("InternetConnect failed");

  // Open the request: target, verb, headers and body.
  if (path.empty() || path.front() != '/') fail("HttpOpenRequest failed");
  url = parse_url(server + path);
  if (!url) fail("HttpOpenRequest failed");
  // libcurl adds "Accept: */*" on its own and "Expect: 100-continue" for larger bodies; empty
  // values remove both, so the request carries only what the server needs.
  headers.reset(curl_slist_append(nullptr, "Accept:"));
  curl_slist* tail = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
  if (tail && body) tail = curl_slist_append(headers.get(), "Content-Type: application/json");
  reply.handle = h;
  bool request_ok = tail != nullptr && curl_easy_setopt(h, CURLOPT_CURLU, url.get()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &reply) == CURLE_OK;
  if (body) {
    request_ok = request_ok && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(body->size())) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data()) == CURLE_OK;
  }
  if (!request_ok) fail("HttpOpenRequest failed");

  // Send it and read the reply.
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK && !reply.head_complete) fail("HttpSendRequest failed");
  const auto status = static_cast<uint32_t>(status_of(h));
  if (status != 200) throw std::runtime_error("HTTP " + std::to_string(status));
  return std::move(reply.body);
}

}  // namespace

std::string http_get(const Endpoint& endpoint, const std::string& path) {
  return exchange(endpoint, path, nullptr);
}

std::string http_post(const Endpoint& endpoint, const std::string& path, const std::string& body) {
  return exchange(endpoint, path, &body);
}

}  // namespace tarnwick
