// The server's TLS policy: which protocol versions and suites it offers, and how its certificate
// and key are loaded.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace tarnwick::server {

// Loads the certificate chain and key: TLS 1.2 at least, forward-secret suites with
// authenticated encryption only, and the key must belong to the certificate. Throws
// std::runtime_error with OpenSSL's reason when they cannot be used (an encrypted key is refused,
// never prompted for).
std::shared_ptr<boost::asio::ssl::context> make_tls_context(const std::string& cert_file,
                                                            const std::string& key_file);

}  // namespace tarnwick::server
