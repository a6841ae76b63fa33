// The HTTPS exchange on WinINet: one internet handle, connection and request per call, closed
// (most recent first) before the call returns or fails. Certificates are checked against the
// Windows certificate store; nothing relaxes that check.
#include <atomic>
#include <stdexcept>
#include <string>

#include "common/version.h"
#include "net/http_transport.h"
#include "net/wininet_session.h"

namespace tarnwick {
namespace {

constexpr const char* kUserAgent = "Tarnwick/" TARNWICK_VERSION;
constexpr DWORD kConnectTimeoutMs = 10000;  // connection set-up, milliseconds
constexpr DWORD kReceiveTimeoutMs = 10000;  // waiting for the reply, milliseconds
constexpr DWORD kReadChunk = 4096;          // bytes per InternetReadFile
constexpr char kJsonHeader[] = "Content-Type: application/json\r\n";

std::atomic<WinInetOptionRecorder> option_recorder{nullptr};

void set_timeout(HINTERNET session, DWORD option, DWORD milliseconds) {
  if (!InternetSetOptionA(session, option, &milliseconds, sizeof milliseconds)) return;
  if (const WinInetOptionRecorder recorder = option_recorder.load()) {
    recorder(session, option, milliseconds);
  }
}

// An open WinINet handle, closed when it goes out of scope.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// The whole exchange; `body` is null for a GET.
std::string exchange(const Endpoint& endpoint, const std::string& path, const std::string* body) {
  // Declared in opening order, so they close in the reverse one: request, connection, client.
  InternetHandle internet(open_wininet_session());
  if (!internet) throw std::runtime_error("InternetOpen failed");

  // WinINet trusts the Windows certificate store only: a CA file of our own cannot be applied.
  if (!endpoint.ca_file.empty()) throw std::runtime_error("InternetConnect failed");
  InternetHandle connection(InternetConnectA(internet.get(), endpoint.host.c_str(), endpoint.port,
                                             nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) throw std::runtime_error("InternetConnect failed");

  constexpr DWORD kFlags =
      INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  InternetHandle request(HttpOpenRequestA(connection.get(), body ? "POST" : "GET", path.c_str(),
                                          nullptr, nullptr, nullptr, kFlags, 0));
  if (!request) throw std::runtime_error("HttpOpenRequest failed");

  const BOOL sent =
      body ? HttpSendRequestA(request.get(), kJsonHeader, sizeof kJsonHeader - 1,
                              const_cast<char*>(body->data()), static_cast<DWORD>(body->size()))
           : HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0);
  if (!sent) throw std::runtime_error("HttpSendRequest failed");

  // A failed query leaves 0, which is reported as "HTTP 0".
  DWORD status = 0;
  DWORD status_size = sizeof status;
  HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                 &status_size, nullptr);
  if (status != 200) throw std::runtime_error("HTTP " + std::to_string(status));

  // A read that fails or returns nothing ends the body; what arrived so far is the result.
  std::string result;
  char buffer[kReadChunk];
  DWORD read = 0;
  while (InternetReadFile(request.get(), buffer, kReadChunk, &read) && read > 0) {
    result.append(buffer, read);
  }
  return result;
}

}  // namespace

HINTERNET open_wininet_session() {
  HINTERNET session = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return nullptr;
  set_timeout(session, INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
  set_timeout(session, INTERNET_OPTION_RECEIVE_TIMEOUT, kReceiveTimeoutMs);
  return session;
}

void record_wininet_options(WinInetOptionRecorder recorder) {
  option_recorder.store(recorder);
}

std::string http_get(const Endpoint& endpoint, const std::string& path) {
  return exchange(endpoint, path, nullptr);
}

std::string http_post(const Endpoint& endpoint, const std::string& path, const std::string& body) {
  if (body.size() > MAXDWORD) throw std::runtime_error("HttpOpenRequest failed");
  return exchange(endpoint, path, &body);
}

}  // namespace tarnwick
