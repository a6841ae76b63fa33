// The WinINet transport under Wine, against the Linux loopback HTTPS test servers
// (tls-scenario-server, started by with-test-servers.sh): the requests it sends, the replies it
// accepts, and the failure texts, which are the same as the libcurl transport's.
#include <windows.h>
// windows.h first, for GetModuleHandleA.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/http_transport.h"
#include "net/leaderboard_client.h"
#include "net/wininet_session.h"

namespace tarnwick {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The ports of the servers by name, from TARNWICK_TEST_SERVERS ("script:1234 silent:1235 ...").
std::map<std::string, uint16_t> server_ports() {
  std::map<std::string, uint16_t> ports;
  const char* list = std::getenv("TARNWICK_TEST_SERVERS");
  std::istringstream in(list ? list : "");
  for (std::string item; in >> item;) {
    const size_t colon = item.find(':');
    ports[item.substr(0, colon)] = static_cast<uint16_t>(std::stoi(item.substr(colon + 1)));
  }
  return ports;
}

// The servers are reached as "localhost": Windows also matches an IP address against a
// certificate's IP names, but Wine's check compares host names only.
Endpoint server(const std::string& name) {
  static const std::map<std::string, uint16_t> ports = server_ports();
  const auto found = ports.find(name);
  if (found == ports.end()) {
    ADD_FAILURE() << "no test server '" << name << "': run through with-test-servers.sh";
    return Endpoint{"localhost", 1, ""};
  }
  return Endpoint{"localhost", found->second, ""};
}

template <typename Call>
std::string outcome_of(Call call) {
  try {
    return call();
  } catch (const std::runtime_error& e) {
    return std::string("error: ") + e.what();
  }
}

// The header lines of a request, names lower-cased, values as sent.
std::vector<std::string> header_lines(const std::string& request) {
  std::vector<std::string> lines;
  size_t start = request.find("\r\n") + 2;
  while (true) {
    const size_t end = request.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    std::string line = request.substr(start, end - start);
    const size_t colon = line.find(':');
    std::transform(line.begin(), line.begin() + static_cast<long>(colon), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

std::string body_of(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? "" : request.substr(end + 4);
}

TEST(WinInetTransport, GetSendsTheTargetWithTheAgentAndNoBody) {
  const Endpoint endpoint = server("script");
  const std::string request = http_get(endpoint, "/echo?type=single");
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /echo?type=single HTTP/1.1");
  const std::vector<std::string> headers = header_lines(request);
  EXPECT_THAT(headers, Contains("user-agent: Tarnwick/1.2"));
  EXPECT_THAT(headers, Contains("host: localhost:" + std::to_string(endpoint.port)));
  EXPECT_THAT(headers, Not(Contains(::testing::StartsWith("content-type:"))));
  EXPECT_EQ(body_of(request), "");
}

TEST(WinInetTransport, PostSendsTheBodyByteForByteWithOneContentType) {
  std::string body = "{\"cpu_name\":\"\xC3\xA9\\u00e9\r\n\",\"x\":\"";
  body += std::string("\0\x01\xFF ", 4);
  for (int i = 0; i < (1 << 20) + 100; ++i) body += static_cast<char>('a' + i % 26);
  body += "\"}";
  const std::string request = http_post(server("script"), "/echo", body);
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /echo HTTP/1.1");
  const std::vector<std::string> headers = header_lines(request);
  EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                          [](const std::string& h) { return h.starts_with("content-type:"); }),
            1);
  EXPECT_THAT(headers, Contains("content-type: application/json"));
  EXPECT_THAT(headers, Contains("content-length: " + std::to_string(body.size())));
  EXPECT_THAT(headers, Contains("user-agent: Tarnwick/1.2"));
  EXPECT_TRUE(body_of(request) == body) << "the body arrived changed";

  const std::string empty = http_post(server("script"), "/echo", "");
  EXPECT_THAT(header_lines(empty), Contains("content-length: 0"));
  EXPECT_EQ(body_of(empty), "");
}

TEST(WinInetTransport, OnlyStatus200Succeeds) {
  const struct {
    const char* target;
    const char* outcome;
  } cases[] = {
      {"/status/200", "{\"leaderboard\":[],\"ok\":true}"},
      {"/status/201", "error: HTTP 201"},
      {"/status/204", "error: HTTP 204"},
      {"/status/404", "error: HTTP 404"},
      {"/status/500", "error: HTTP 500"},
      {"/status/503", "error: HTTP 503"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of([&] { return http_get(server("script"), c.target); }), c.outcome)
        << c.target;
  }
  EXPECT_EQ(outcome_of([&] { return http_post(server("script"), "/status/500", "{}"); }),
            "error: HTTP 500");
}

TEST(WinInetTransport, LongBodyArrivesWholeAndInOrder) {
  std::string expected;
  for (char letter = 'a'; letter < 'f'; ++letter) expected += std::string(4096, letter);
  expected += "tail";
  EXPECT_TRUE(http_get(server("script"), "/long") == expected);
}

TEST(WinInetTransport, BrokenConnectionYieldsWhatArrived) {
  EXPECT_EQ(outcome_of([&] { return http_get(server("script"), "/broken"); }),
            std::string(3000, 'p'));
}

TEST(WinInetTransport, UnreachableOrUntrustedServersFailToSend) {
  for (const char* name : {"refused", "foreign", "wronghost"}) {
    EXPECT_EQ(outcome_of([&] { return http_get(server(name), "/api.php?type=single"); }),
              "error: HttpSendRequest failed")
        << name;
    EXPECT_EQ(outcome_of([&] { return http_post(server(name), "/api.php", "{}"); }),
              "error: HttpSendRequest failed")
        << name;
  }
}

TEST(WinInetTransport, ACaFileCannotBeHonoured) {
  Endpoint endpoint = server("script");
  endpoint.ca_file = "C:\\ca.pem";
  EXPECT_EQ(outcome_of([&] { return http_get(endpoint, "/echo"); }),
            "error: InternetConnect failed");
}

// Wine's WinINet ignores the connect and receive time-outs set on the internet handle (it says
// so in a FIXME), which Windows applies to every connection and request made from that handle.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The time-outs the transport sets on its sessions while one is in scope, option by option, as
// WinINet took them (record_wininet_options). Wine reports the receive time-out back on no
// handle (the internet and request handles refuse the query as asked of the wrong kind of
// handle, the connection answers 0), so this is where its value is read there.
class RecordedTimeouts {
 public:
  RecordedTimeouts() {
    clear();
    record_wininet_options(&RecordedTimeouts::record);
  }
  ~RecordedTimeouts() { record_wininet_options(nullptr); }
  RecordedTimeouts(const RecordedTimeouts&) = delete;
  RecordedTimeouts& operator=(const RecordedTimeouts&) = delete;

  // Every value set for `option`, in order.
  std::vector<DWORD> of(DWORD option) const {
    const std::lock_guard<std::mutex> lock(mutex());
    std::vector<DWORD> values;
    for (const auto& [recorded, value] : options()) {
      if (recorded == option) values.push_back(value);
    }
    return values;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<DWORD, DWORD>>& options() {
    static std::vector<std::pair<DWORD, DWORD>> recorded;
    return recorded;
  }
  static void clear() {
    const std::lock_guard<std::mutex> lock(mutex());
    options().clear();
  }
  static void record(HINTERNET, DWORD option, DWORD value) {
    const std::lock_guard<std::mutex> lock(mutex());
    options().emplace_back(option, value);
  }
};

// Windows applies these to every connection and request of the session; under Wine, which does
// not apply them, they are checked on the handle where it answers, and the receive time-out,
// which it answers nowhere, in what the transport set.
TEST(WinInetTransport, SessionsWaitTenSecondsToConnectAndTenForTheReply) {
  const RecordedTimeouts recorded;
  const HINTERNET session = open_wininet_session();
  ASSERT_NE(session, nullptr);
  for (const DWORD option :
       {DWORD{INTERNET_OPTION_CONNECT_TIMEOUT}, DWORD{INTERNET_OPTION_RECEIVE_TIMEOUT}}) {
    EXPECT_EQ(recorded.of(option), std::vector<DWORD>{10000}) << "option " << option;
    DWORD milliseconds = 0;
    DWORD size = sizeof milliseconds;
    if (!InternetQueryOptionA(session, option, &milliseconds, &size)) {
      const DWORD error = GetLastError();
      EXPECT_TRUE(running_under_wine() && option == INTERNET_OPTION_RECEIVE_TIMEOUT &&
                  error == ERROR_INTERNET_INCORRECT_HANDLE_TYPE)
          << "option " << option << ": error " << error;
      continue;
    }
    EXPECT_EQ(milliseconds, 10000u) << option;
  }
  InternetCloseHandle(session);
}

// The one slow test: the reply never comes, and the receive time-out ends the exchange. The
// server gives up after 15 s.
TEST(WinInetTransport, SilentServerFailsAfterTheReceiveTimeout) {
  const RecordedTimeouts recorded;
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome =
      outcome_of([&] { return http_get(server("silent"), "/api.php?type=single"); });
  const auto waited = std::chrono::steady_clock::now() - start;
  // The exchange's session was given the receive time-out, whether or not WinINet applies it.
  EXPECT_EQ(recorded.of(INTERNET_OPTION_RECEIVE_TIMEOUT), std::vector<DWORD>{10000});
  if (running_under_wine()) {
    // No time-out: the exchange ends only when the server closes, without a reply.
    EXPECT_THAT(outcome, ::testing::StartsWith("error: "));
    EXPECT_GE(waited, std::chrono::seconds(14));
    return;
  }
  EXPECT_EQ(outcome, "error: HttpSendRequest failed");
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(14));
}

TEST(LeaderboardClientOverWinInet, FetchesABoardAndReportsAReplyThatIsNotJson) {
  LeaderboardClient client(server("script"));
  client.fetch(RunType::single);
  client.shutdown();
  const std::vector<LeaderboardEntry> rows = client.board(RunType::single);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].cpu, "Ryzen");
  EXPECT_EQ(rows[0].avg_score, 9001);
  EXPECT_EQ(rows[1].runs, 1);
  EXPECT_EQ(client.status().fetch_error, "");

  client.fetch(RunType::multi);
  client.shutdown();
  std::string expected;
  try {
    const nlohmann::json parsed = nlohmann::json::parse("<html>busy</html>");
    expected = "parsed: " + parsed.dump();
  } catch (const nlohmann::json::exception& e) {
    expected = e.what();
  }
  EXPECT_EQ(client.status().fetch_error, expected);
  EXPECT_TRUE(client.board(RunType::multi).empty());

  client.submit({"Ryzen", RunType::single, 9100, 1});
  client.shutdown();
  EXPECT_TRUE(client.status().submit.outcome.accepted()) << client.status().submit.text();
}

}  // namespace
}  // namespace tarnwick
