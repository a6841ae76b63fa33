/*
 * Runs http_get and http_post against a real TLS server on the loopback address and checks both
 * ends of the exchange. Apart from the refused-port test, the tests start a TlsTestServer with a
 * handler: answer() wraps a function from request to reply, while a lambda taking a TlsConnection
 * drives the connection step by step. The client call then gives either the body or a
 * std::runtime_error whose message names the stage that failed, and server.requests() shows what
 * really arrived. The time-out tests measure real seconds, so their bounds depend on the
 * transport's 10 s receive time-out.
 */
#include "net/http_transport.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/time_scale.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick {
namespace {

using test_support::answer;
using test_support::http_reply;
using test_support::request_body;
using test_support::request_line;
using test_support::scaled;
using test_support::test_certificates;
using test_support::TlsConnection;
using test_support::TlsTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The message of the std::runtime_error that `call` raises, or "no error".
template <typename Call>
std::string failure_of(Call call) {
  // Only std::runtime_error is turned into text; an exception of another type escapes and fails
  // the test. A call that succeeds gives "no error", which matches none of the messages expected
  // here.
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// The header lines of a captured request, names lower-cased, values as sent.
std::vector<std::string> header_lines(const std::string& request) {
  std::vector<std::string> lines;
  // Skips the request line, which ends at the first CRLF.
  size_t start = request.find("\r\n") + 2;
  while (true) {
    const size_t end = request.find("\r\n", start);
    // Two CRLFs in a row make end equal start: that is the blank line closing the headers.
    // Stopping there keeps CRLFs inside a body from being taken for header lines.
    if (end == std::string::npos || end == start) break;
    std::string line = request.substr(start, end - start);
    const size_t colon = line.find(':');
    // Header names are case-insensitive in HTTP, so only the part before the colon is lowered. The
    // value keeps its case, and a changed value still shows.
    std::transform(line.begin(), line.begin() + static_cast<long>(colon), line.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// ElementsAre demands exactly these two headers in this order, so an extra one, such as the Accept
// header libcurl adds by default, fails the test.
TEST(HttpTransport, GetSendsOnlyTargetHostAndAgent) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       answer([](const std::string&) { return http_reply(200, "board"); }));
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), "board");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request_line(request), "GET /api.php?type=single HTTP/1.1");
  EXPECT_THAT(header_lines(request), ElementsAre("host: 127.0.0.1:" + std::to_string(server.port()),
                                                 "user-agent: Tarnwick/1.2"));
  EXPECT_EQ(request_body(request), "");
}

TEST(HttpTransport, PostSendsBodyByteForByteWithOneContentType) {
  // Over a mebibyte, so libcurl would ask for "100-continue" on its own, and full of bytes
  // that any re-encoding would change.
  std::string body = "{\"cpu_name\":\"\xC3\xA9\\u00e9\r\n\",\"x\":\"";
  // The explicit length 4 is needed because the piece starts with a NUL byte; built from the bare
  // literal, the string would end there and add nothing.
  body += std::string("\0\x01\xFF ", 4);
  // Appends 1,048,576 + 100 = 1,048,676 letters. The alphabet repeats every 26 bytes, so a lost or
  // repeated stretch generally shifts what follows.
  for (int i = 0; i < (1 << 20) + 100; ++i) body += static_cast<char>('a' + i % 26);
  body += "\"}";
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       answer([](const std::string&) { return http_reply(200, "{\"ok\":true}"); }));
  EXPECT_EQ(http_post(server.endpoint(), "/api.php", body), "{\"ok\":true}");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request_line(request), "POST /api.php HTTP/1.1");
  std::vector<std::string> headers = header_lines(request);
  // Header order does not matter to this test, so the lines are sorted to match the alphabetical
  // list. The list is still exact: an "expect" line or a second content-type would make it too
  // long.
  std::sort(headers.begin(), headers.end());
  EXPECT_THAT(headers, ElementsAre("content-length: " + std::to_string(body.size()),
                                   "content-type: application/json",
                                   "host: 127.0.0.1:" + std::to_string(server.port()),
                                   "user-agent: Tarnwick/1.2"));
  // Compares the raw bytes, so the CRLF, the NUL, the UTF-8 letter and its escaped twin must all
  // arrive unchanged.
  EXPECT_EQ(request_body(request), body);
}

// A POST without a body must still state its length. Contains checks just that one line, as the
// full header list is covered by the test above.
TEST(HttpTransport, EmptyPostBodyIsSentWithLengthZero) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       answer([](const std::string&) { return http_reply(200, "x"); }));
  EXPECT_EQ(http_post(server.endpoint(), "/api.php", ""), "x");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(header_lines(server.requests()[0]), ::testing::Contains("content-length: 0"));
}

// Anything but 200 must raise "HTTP " and the code, even another 2xx status or an error whose body
// looks like a usable board.
TEST(HttpTransport, OnlyStatus200Succeeds) {
  struct Case {
    std::string reply;
    std::string expected;  // the body, or the failure text
  };
  // The first row shows that an empty body with status 200 is a success and not a failure. The 204
  // and 301 replies are written out by hand, the latter to carry a Location header.
  const Case cases[] = {
      {http_reply(200, ""), ""},
      {http_reply(201, "{\"ok\":true}"), "HTTP 201"},
      {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "HTTP 204"},
      {"HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", "HTTP 301"},
      {http_reply(404, "not here"), "HTTP 404"},
      {http_reply(500, "{\"leaderboard\":[]}"), "HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // A new server for each case starts with no captured requests, so the count of one below
    // belongs to this case alone. It is destroyed before c goes out of scope, which makes the
    // capture by reference valid.
    TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                         answer([&](const std::string&) { return c.reply; }));
    std::string outcome;
    // Body and failure text share one string, so a single comparison covers both ways the call can
    // end.
    try {
      outcome = http_get(server.endpoint(), "/api.php?type=multi");
    } catch (const std::runtime_error& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(server.requests().size(), 1u);  // a redirect is not followed
  }
}

// A body sent in 4096-byte pieces, each piece a different letter so any reordering shows.
TEST(HttpTransport, LongBodyArrivesWholeAndInOrder) {
  std::string body;
  // Letters a to e give five blocks of 4096 bytes; with "tail" the body is 20,484 bytes long.
  for (char letter = 'a'; letter < 'f'; ++letter) body += std::string(4096, letter);
  body += "tail";
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       [&](TlsConnection& connection) {
                         // A failed handshake or an empty request leaves nothing to answer, so the
                         // handler stops before it writes.
                         if (!connection.accept_tls() || connection.read_request().empty()) return;
                         connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                         // Runs for offsets 0, 4096 and so on up to 20,480. substr shortens the
                         // last piece to the 4 bytes of "tail", so six chunks are sent, one of
                         // them of a different size.
                         for (size_t at = 0; at < body.size(); at += 4096) {
                           const std::string piece = body.substr(at, 4096);
                           std::ostringstream chunk;
                           // Chunked encoding states the size in hexadecimal: 4096 is sent as
                           // "1000", the last piece as "4".
                           chunk << std::hex << piece.size() << "\r\n" << piece << "\r\n";
                           connection.send(chunk.str());
                         }
                         // A chunk of size zero marks the end of the body. Without it the client
                         // could not tell a complete reply from a cut one.
                         connection.send("0\r\n\r\n");
                         connection.finish();
                       });
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), body);
}

// 3000 of the promised 10,000 bytes are sent before the connection drops. The call must return
// those 3000 without raising an error, so callers cannot take a normal return as proof of a whole
// body.
TEST(HttpTransport, BrokenConnectionYieldsWhatArrived) {
  const std::string part(3000, 'p');
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       [&](TlsConnection& connection) {
                         if (!connection.accept_tls() || connection.read_request().empty()) return;
                         connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + part);
                         connection.drop();
                       });
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), part);
}

// The reply never comes, and the receive time-out ends the exchange. This and the two tests
// above each wait out the 10 s time-out; ctest runs them side by side.
TEST(HttpTransport, SilentServerFailsAfterReceiveTimeout) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       [](TlsConnection& connection) {
                         if (!connection.accept_tls() || connection.read_request().empty()) return;
                         // Holds the connection open without a reply. The 30 s limit lies beyond
                         // the longest wait accepted below, so the server giving up cannot pass
                         // for the client's time-out.
                         connection.wait_for_peer_close(scaled(std::chrono::seconds(30)));
                       });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { http_get(server.endpoint(), "/api.php?type=single"); }),
            "HttpSendRequest failed");
  const auto waited = std::chrono::steady_clock::now() - start;
  // Ended by the client's time-out, neither sooner nor by the server giving up after 30 s
  // (scaled, as is the room left over the time-out for a loaded machine).
  EXPECT_GE(waited, std::chrono::seconds(9));
  // Unscaled, the accepted wait is from 9 s to just under 20 s. Only the spare 10 s is scaled,
  // because the client's own time-out does not stretch on a slow machine.
  EXPECT_LT(waited, std::chrono::seconds(10) + scaled(std::chrono::seconds(10)));
  // Exactly one request means that the transport did not quietly try again after the time-out.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A reply that keeps coming, one byte every 3 s, is never silent for the 10 s of the receive
// time-out, so it completes however slow it is on the whole.
TEST(HttpTransport, TricklingReplyCompletes) {
  const std::string body = "slow!";  // 15 s in all
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       [&](TlsConnection& connection) {
                         if (!connection.accept_tls() || connection.read_request().empty()) return;
                         connection.send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n");
                         for (const char byte : body) {
                           std::this_thread::sleep_for(std::chrono::seconds(3));
                           // The explicit length 1 matters: byte is a single char with no
                           // terminator after it.
                           connection.send(std::string_view(&byte, 1));
                         }
                         connection.finish();
                       });
  // Five pauses of 3 s take about 15 s. The lower bound of 13 s leaves some room yet stays clearly
  // above 10 s, so a limit on the whole exchange would be noticed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), body);
  // Well past the time-out: the reply as a whole took longer than any silence may.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(13));
}

// Silence after part of the body: the time-out ends the exchange, and the part that arrived is
// the result, as with a broken connection.
TEST(HttpTransport, ServerSilentMidBodyYieldsWhatArrivedAfterReceiveTimeout) {
  // These 16 bytes are cut-off JSON. The transport returns them as they are, which shows that it
  // does not judge the content.
  const std::string part = "{\"leaderboard\":[";
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       [&](TlsConnection& connection) {
                         if (!connection.accept_tls() || connection.read_request().empty()) return;
                         connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + part);
                         connection.wait_for_peer_close(scaled(std::chrono::seconds(30)));
                       });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http_get(server.endpoint(), "/api.php?type=single"), part);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(9));
  // The returned text alone would not show who ended the exchange, since a close by the server
  // also yields the part. Being under 20 s, unscaled, rules out the server's 30 s limit.
  EXPECT_LT(waited, std::chrono::seconds(10) + scaled(std::chrono::seconds(10)));
}

TEST(HttpTransport, UnreachablePortFailsToSend) {
  // A bound socket that never listens: its port refuses connections and stays ours.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, which asks the system for a free one. getsockname then
  // writes the chosen port back into the same structure.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port is held in network byte order, so ntohs has to convert it before the transport can
  // use it.
  const Endpoint endpoint{"127.0.0.1", ntohs(address.sin_port), test_certificates().ca_file};
  EXPECT_EQ(failure_of([&] { http_get(endpoint, "/api.php?type=single"); }),
            "HttpSendRequest failed");
  EXPECT_EQ(failure_of([&] { http_post(endpoint, "/api.php", "{}"); }), "HttpSendRequest failed");
  // Closed only after both calls: until then the bound socket keeps another process from taking
  // the port and answering on it.
  close(fd);
}

// Each case must fail for GET and for POST alike, with the same message as a refused connection,
// and before any request reaches the server.
TEST(HttpTransport, UntrustedCertificatesAreRefused) {
  const test_support::TestCertificates& certificates = test_certificates();
  struct Case {
    const char* what;
    std::string cert, key, ca_file;
  };
  const Case cases[] = {
      {"issued by another CA", certificates.foreign_cert, certificates.foreign_key,
       certificates.ca_file},
      {"issued for another host name", certificates.wrong_host_cert, certificates.wrong_host_key,
       certificates.ca_file},
      {"test CA unknown to the system store", certificates.server_cert, certificates.server_key,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlsTestServer server(c.cert, c.key,
                         answer([](const std::string&) { return http_reply(200, "secret"); }));
    // Works on a copy of the server's endpoint, so host and port stay right and only the CA file
    // varies on the client's side.
    Endpoint endpoint = server.endpoint();
    endpoint.ca_file = c.ca_file;
    EXPECT_EQ(failure_of([&] { http_get(endpoint, "/api.php?type=single"); }),
              "HttpSendRequest failed");
    EXPECT_EQ(failure_of([&] { http_post(endpoint, "/api.php", "{\"score\":1}"); }),
              "HttpSendRequest failed");
    // Checked after both calls, so it covers the POST body as well as the GET.
    EXPECT_TRUE(server.requests().empty());  // nothing was sent over the refused connection
  }
}

// Bad input is told apart by its message: a bad host fails as "InternetConnect failed", a bad
// target as "HttpOpenRequest failed". Neither may get as far as "HttpSendRequest failed", the
// message for an exchange that went wrong.
TEST(HttpTransport, BadServerOrTargetFailsBeforeAnyTraffic) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       answer([](const std::string&) { return http_reply(200, "x"); }));
  // Copies a working endpoint and spoils only the host, so port and CA file cannot be the cause of
  // the failure.
  Endpoint bad_host = server.endpoint();
  bad_host.host = "bad host";
  EXPECT_EQ(failure_of([&] { http_get(bad_host, "/api.php"); }), "InternetConnect failed");
  bad_host.host = "";
  EXPECT_EQ(failure_of([&] { http_get(bad_host, "/api.php"); }), "InternetConnect failed");
  // A target that would smuggle a header into the request line, or is no path at all.
  for (const char* target :
       {"/api.php?type=single\r\nX-Injected: 1", "/api.php?type=a b", "api.php", ""}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(failure_of([&] { http_get(server.endpoint(), target); }), "HttpOpenRequest failed");
  }
  // The server was listening throughout, so an empty list covers all six calls: two with a bad
  // host and four with a bad target.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTransport, ExchangesRunInParallel) {
  // Declared before the server and so destroyed after it, since the handler refers to the gate.
  test_support::Gate gate;
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       answer([&](const std::string& request) {
                         // Holds each reply until the test opens the gate. If the transport ran
                         // one exchange at a time, the second request would not arrive while the
                         // first is held.
                         gate.wait();
                         return http_reply(200, request_line(request));
                       }));
  std::string first, second;
  std::thread a([&] { first = http_get(server.endpoint(), "/a"); });
  std::thread b([&] { second = http_post(server.endpoint(), "/b", "x"); });
  // Both requests reach the server while neither has its reply.
  EXPECT_TRUE(server.wait_for_requests(2));
  // Must come before the joins, as both threads are waiting for replies held by the gate. The
  // check above is an EXPECT so that a failure still gets here; leaving early would destroy
  // running threads and end the program.
  gate.open();
  a.join();
  b.join();
  // Each reply repeats its own request line, so replies handed to the wrong caller would show.
  EXPECT_EQ(first, "GET /a HTTP/1.1");
  EXPECT_EQ(second, "POST /b HTTP/1.1");
}

}  // namespace
}  // namespace tarnwick
