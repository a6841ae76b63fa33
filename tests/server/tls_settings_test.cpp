// What the server offers a TLS client: TLS 1.2 only with forward-secret key exchange and
// authenticated encryption, whatever the kind of key; TLS 1.3 as OpenSSL has it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/server/loopback_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::server {
namespace {

using test_support::LoopbackServer;
using test_support::RawTlsClient;

// A certificate for 127.0.0.1 with an RSA key, for which TLS 1.2 has suites without forward
// secrecy (static RSA key exchange).
struct RsaCertificate {
  RsaCertificate() {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" +
                                key + "' -out '" + cert + "' -subj '/CN=127.0.0.1' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "openssl failed: " << command;
  }
  test_support::TempFolder dir{"tarnwick-rsa"};
  const std::string cert = dir.file("rsa.pem");
  const std::string key = dir.file("rsa.key");
};

TEST(ServerTls, Tls12OffersOnlyForwardSecretAeadSuites) {
  const RsaCertificate rsa;
  LoopbackServer rsa_server({}, [&](HttpSettings& http) {
    http.cert_file = rsa.cert;
    http.key_file = rsa.key;
  });
  LoopbackServer ec_server;
  const struct {
    bool rsa_key;
    std::string suite;
    bool accepted;
  } cases[] = {
      {true, "ECDHE-RSA-AES128-GCM-SHA256", true},
      {true, "ECDHE-RSA-AES256-GCM-SHA384", true},
      {true, "ECDHE-RSA-CHACHA20-POLY1305", true},
      {true, "DHE-RSA-AES256-GCM-SHA384", true},
      {true, "AES128-GCM-SHA256", false},     // RSA key exchange: no forward secrecy
      {true, "AES256-SHA256", false},         // neither
      {true, "ECDHE-RSA-AES128-SHA", false},  // CBC with HMAC, not authenticated encryption
      {true, "ECDHE-RSA-AES256-SHA384", false},
      {true, "DHE-RSA-AES128-SHA256", false},
      {false, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {false, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {false, "ECDHE-ECDSA-AES128-SHA256", false},
      {false, "ECDHE-ECDSA-AES256-SHA", false},
  };
  for (const auto& c : cases) {
    const uint16_t port = c.rsa_key ? rsa_server.port() : ec_server.port();
    RawTlsClient client(port, c.suite);
    EXPECT_EQ(client.connected(), c.accepted) << c.suite;
    if (client.connected()) {
      EXPECT_EQ(client.get("/api.php?type=single").rfind("HTTP/1.1 200", 0), 0u) << c.suite;
    }
  }
  // TLS 1.3 (the client's default) with either key.
  EXPECT_TRUE(RawTlsClient(rsa_server.port()).connected());
  EXPECT_TRUE(RawTlsClient(ec_server.port()).connected());
}

}  // namespace
}  // namespace tarnwick::server
