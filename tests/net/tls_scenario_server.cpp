// tls-scenario-server DIR: the transport tests' loopback HTTPS servers as a program of their
// own, for clients that cannot link them (the Windows build under Wine). Prints one line
// "<name> <port>" per server, then "ready", and serves until its standard input closes.
//   script     routes on the request target:
//                /echo...                 200, the request exactly as received as the body
//                /status/<n>              status n with a short body (none for 204)
//                /long                    a chunked body of five 4096-byte pieces and a tail
//                /broken                  3000 of 10000 announced bytes, then the connection drops
//                /api.php?type=single     a board of two rows
//                /api.php?type=multi      200 with a body that is not JSON
//                POST /api.php            {"ok":true}
//                anything else            404
//   silent     reads the request and never answers; closes after 15 s
//   foreign    a certificate from an unrelated authority
//   wronghost  a certificate of the test authority for other.example only
//   refused    a bound port that never listens
// DIR holds the certificates and keys (PEM): server.* (trusted by the client, for 127.0.0.1
// and localhost), foreign.* (from an unrelated authority) and wrong-host.* (for other.example).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/tls_test_server.h"

using namespace tarnwick::test_support;

namespace {

std::string target_of(const std::string& request) {
  const std::string line = request_line(request);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return "";
  return line.substr(first + 1, second - first - 1);
}

void script(TlsConnection& connection) {
  if (!connection.accept_tls()) return;
  const std::string request = connection.read_request();
  if (request.empty()) return;
  const std::string target = target_of(request);
  const bool post = request.rfind("POST ", 0) == 0;
  if (target.rfind("/echo", 0) == 0) {
    connection.send(http_reply(200, request));
  } else if (target.rfind("/status/", 0) == 0) {
    const int status = std::atoi(target.c_str() + 8);
    connection.send(status == 204 ? "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
                                  : http_reply(status, "{\"leaderboard\":[],\"ok\":true}"));
  } else if (target == "/long") {
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (char letter = 'a'; letter < 'f'; ++letter) {
      std::ostringstream chunk;
      chunk << std::hex << 4096 << "\r\n" << std::string(4096, letter) << "\r\n";
      connection.send(chunk.str());
    }
    connection.send("4\r\ntail\r\n0\r\n\r\n");
  } else if (target == "/broken") {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(3000, 'p'));
    connection.drop();
    return;
  } else if (target == "/api.php" && post) {
    connection.send(http_reply(200, "{\"ok\":true}"));
  } else if (target == "/api.php?type=single") {
    connection.send(http_reply(200, R"({"leaderboard":[{"cpu":"Ryzen","avg_score":9001,"runs":3},)"
                                    R"({"cpu":"Core","avg_score":8000,"runs":1}]})"));
  } else if (target == "/api.php?type=multi") {
    connection.send(http_reply(200, "<html>busy</html>"));
  } else {
    connection.send(http_reply(404, "not here"));
  }
  connection.finish();
}

void silent(TlsConnection& connection) {
  if (!connection.accept_tls() || connection.read_request().empty()) return;
  connection.wait_for_peer_close(std::chrono::seconds(15));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tls-scenario-server DIR\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = argv[1];
  const auto pem = [&](const char* name) { return dir + "/" + name; };
  const auto reply_secret = answer([](const std::string&) { return http_reply(200, "secret"); });
  TlsTestServer script_server(pem("server.pem"), pem("server.key"), script);
  TlsTestServer silent_server(pem("server.pem"), pem("server.key"), silent);
  TlsTestServer foreign_server(pem("foreign.pem"), pem("foreign.key"), reply_secret);
  TlsTestServer wrong_host_server(pem("wrong-host.pem"), pem("wrong-host.key"), reply_secret);

  const int refusing = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (refusing < 0 || bind(refusing, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("tls-scenario-server: refused port");
    return 1;
  }

  std::cout << "script " << script_server.port() << "\n"
            << "silent " << silent_server.port() << "\n"
            << "foreign " << foreign_server.port() << "\n"
            << "wronghost " << wrong_host_server.port() << "\n"
            << "refused " << ntohs(address.sin_port) << "\n"
            << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  close(refusing);
  return 0;
}
