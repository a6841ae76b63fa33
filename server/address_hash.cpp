/*
 * Turns a client's key into a short keyed hash and manages the file that holds the secret.
 * load_address_key opens the file, has create_key_file make it when it is missing, checks its
 * type, mode and exact length, and decodes it into an AddressHasher. The hasher then keeps the key
 * in memory, so the file is not read again for a hash. A different key gives different hashes, so
 * hashes stored earlier match new ones only while the key stays the same.
 */
#include "server/address_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarnwick::server {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::string hex(const unsigned char* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

// Returns -1 for anything but a hexadecimal digit. Capitals are accepted in a key file, although
// hex() writes lowercase and is_address_hash() takes nothing else.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error("address key file " + path + ": " + problem);
}

// Writes a new random key to `path`, which must not exist yet; false when another process made
// it first.
bool create_key_file(const std::string& path) {
  unsigned char key[kAddressKeyBytes];
  if (RAND_bytes(key, sizeof key) != 1) fail(path, "no random bytes for a new key");
  // O_EXCL makes the open fail when the file exists, so a key already in use is never overwritten.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) {
    if (errno == EEXIST) return false;
    fail(path, std::string("cannot create it: ") + std::strerror(errno));
  }
  const std::string text = hex(key, sizeof key) + "\n";
  OPENSSL_cleanse(key, sizeof key);
  const bool written =
      ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
      ::fsync(file) == 0;
  // Kept before close() and unlink(), which may change errno.
  const int error = errno;
  ::close(file);
  // The partial file is removed, since its wrong length would make every later load fail.
  if (!written) {
    ::unlink(path.c_str());
    fail(path, std::string("cannot write it: ") + std::strerror(error));
  }
  return true;
}

}  // namespace

std::string AddressHasher::hash(std::string_view client_key) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(client_key.data()), client_key.size(), digest,
           &length) == nullptr) {
    throw std::runtime_error("cannot compute an address hash");
  }
  // Half of the 32-byte digest is kept: 16 bytes give the 32 digits.
  return hex(digest, kAddressHashDigits / 2);
}

AddressHasher load_address_key(const std::string& path) {
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0 && errno == ENOENT) {
    create_key_file(path);
    // Opened again whichever process created the file, so the key used is the one on disk.
    file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (file < 0) fail(path, std::string("cannot read it: ") + std::strerror(errno));
  struct stat status {};
  // The checks use the open descriptor, so they apply to the very file that is read below.
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    fail(path, "not a regular file");
  }
  // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0.
  if ((status.st_mode & 077) != 0) {
    ::close(file);
    fail(path, "others than its owner may read or change it; chmod 600 it");
  }
  // Room for 66 bytes, one more than the longest accepted file (64 digits and a line end), so a
  // longer file shows in the count and is refused.
  char text[2 * kAddressKeyBytes + 2];
  const ssize_t count = ::read(file, text, sizeof text);
  const int error = errno;
  ::close(file);
  if (count < 0) fail(path, std::string("cannot read it: ") + std::strerror(error));
  const auto size = static_cast<size_t>(count);
  const bool line_end = size == 2 * kAddressKeyBytes + 1 && text[size - 1] == '\n';
  if (size != 2 * kAddressKeyBytes && !line_end) {
    fail(path, "expected " + std::to_string(2 * kAddressKeyBytes) +
                   " hexadecimal digits and nothing else");
  }
  std::string key;
  for (size_t i = 0; i < 2 * kAddressKeyBytes; i += 2) {
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0) {
      fail(path, "expected " + std::to_string(2 * kAddressKeyBytes) +
                     " hexadecimal digits and nothing else");
    }
    // The digits "a7" become 10 * 16 + 7 = 167.
    key += static_cast<char>(high * 16 + low);
  }
  OPENSSL_cleanse(text, sizeof text);
  return AddressHasher(std::move(key));
}

bool is_address_hash(std::string_view text) {
  if (text.size() != kAddressHashDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tarnwick::server
