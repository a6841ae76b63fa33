// The keyed hash under which a result's submitter is stored: HMAC-SHA-256 of the client's key
// (address_key(), server/client_address.h) under a secret key of the server's, so that the
// results of one address can be found and removed without the address itself being stored, and
// the hash of a known address cannot be worked out without the key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::server {

// Bytes of a key the server makes; a key file holds them as hexadecimal digits.
inline constexpr size_t kAddressKeyBytes = 32;
// Hexadecimal digits of a hash: the first 16 bytes of the HMAC.
inline constexpr size_t kAddressHashDigits = 32;

class AddressHasher {
 public:
  explicit AddressHasher(std::string key) : key_(std::move(key)) {}

  // The hash of `client_key` in lowercase hexadecimal, kAddressHashDigits long.
  std::string hash(std::string_view client_key) const;

 private:
  std::string key_;
};

// The hasher with the key in `path`: the file holds kAddressKeyBytes as hexadecimal digits (a
// line end after them allowed) and must be readable by its owner only. A missing file is created
// with a new random key, mode 0600. Throws std::runtime_error naming the file and the problem
// (never the key).
AddressHasher load_address_key(const std::string& path);

// True for text that can be a hash: kAddressHashDigits lowercase hexadecimal digits.
bool is_address_hash(std::string_view text);

}  // namespace tarnwick::server
