/*
 * Builds a TLS server context in a fixed order: protocol limits and options, cipher list,
 * certificate chain, private key, and last the check that key and certificate match. A failed load
 * becomes a std::runtime_error whose text is drawn from OpenSSL's per-thread error queue, so that
 * queue is emptied before the first checked call. The caller gets a context only when each checked
 * step has succeeded.
 */
#include "server/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarnwick::server {
namespace {

namespace asio = boost::asio;

// The TLS 1.2 suites offered: forward-secret key exchange (ECDHE, DHE) with authenticated
// encryption (AES-GCM, ChaCha20-Poly1305) only. Every TLS 1.3 suite is both already.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// What OpenSSL said about its last failure on this thread, oldest first ("bad decrypt; ..."),
// and the queue emptied.
std::string openssl_reasons() {
  std::string reasons;
  // ERR_get_error() removes the entry it returns and gives 0 once the queue is empty, which ends
  // the loop.
  while (const unsigned long code = ERR_get_error()) {
    const char* reason = ERR_SYSTEM_ERROR(code) ? std::strerror(ERR_GET_REASON(code))
                                                : ERR_reason_error_string(code);
    const std::string text = reason ? reason : "error " + std::to_string(ERR_GET_REASON(code));
    // One failure often queues the same reason at several layers. A reason whose text already
    // occurs in the result is skipped.
    if (reasons.find(text) != std::string::npos) continue;
    reasons += (reasons.empty() ? "" : "; ") + text;
  }
  return reasons.empty() ? "no reason given" : reasons;
}

// Stands in for OpenSSL's pass phrase prompt: a server must never wait for a terminal.
int refuse_pass_phrase(char*, int, int, void*) {
  // A negative length tells OpenSSL that no pass phrase is available, so loading an encrypted key
  // fails at once.
  return -1;
}

// Looks for the marker that both PEM forms carry, "BEGIN ENCRYPTED PRIVATE KEY" or "Proc-Type:
// 4,ENCRYPTED". A file that cannot be opened counts as not encrypted, so the caller adds no hint.
bool is_encrypted_pem(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return false;
  char line[256];
  bool encrypted = false;
  while (!encrypted && std::fgets(line, sizeof line, in)) {
    const std::string text = line;
    encrypted = text.find("ENCRYPTED") != std::string::npos;
  }
  std::fclose(in);
  return encrypted;
}

}  // namespace

std::shared_ptr<asio::ssl::context> make_tls_context(const std::string& cert_file,
                                                     const std::string& key_file) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The DHE suites in the list need Diffie-Hellman parameters; this lets OpenSSL choose them to
  // suit the key.
  SSL_CTX_set_dh_auto(native, 1);
  SSL_CTX_set_default_passwd_cb(native, refuse_pass_phrase);
  // Errors left on this thread by earlier work would otherwise appear in the messages below.
  ERR_clear_error();
  if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
    throw std::runtime_error("cannot set the TLS 1.2 cipher suites: " + openssl_reasons());
  }
  if (SSL_CTX_use_certificate_chain_file(native, cert_file.c_str()) != 1) {
    throw std::runtime_error("cannot use certificate " + cert_file + ": " + openssl_reasons());
  }
  if (SSL_CTX_use_PrivateKey_file(native, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    const std::string reasons = openssl_reasons();
    throw std::runtime_error(
        "cannot use key " + key_file + ": " + reasons +
        (is_encrypted_pem(key_file)
             ? " (the key is encrypted; the server needs it unencrypted, readable by its user "
               "alone)"
             : ""));
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    // The message names the cause itself, so the queued reasons are dropped rather than left for a
    // later reader of this thread's queue.
    ERR_clear_error();
    throw std::runtime_error("key " + key_file + " does not belong to certificate " + cert_file);
  }
  return context;
}

}  // namespace tarnwick::server
