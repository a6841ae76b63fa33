/*
 * Swaps a root process's identity for that of a named account, which it looks up and vets before
 * the first change. The group id goes before the user id, since setgid() needs the privilege that
 * setuid() gives up. A failure partway throws with the earlier changes still in place.
 */
#include "server/run_as_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarnwick::server {
namespace {

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw std::runtime_error("--user " + name + ": " + what);
}

std::string system_reason() {
  return std::strerror(errno);
}

}  // namespace

void become_user(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  // Holds the strings that `entry` points to, pw_dir among them, so it must live until HOME is
  // set.
  std::vector<char> buffer(16384);
  const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // getpwnam_r() returns its error number, so this does not go through system_reason(), which
  // reads errno.
  if (error != 0) fail(name, std::string("cannot look up the account: ") + std::strerror(error));
  if (!found) fail(name, "no such user");
  if (entry.pw_uid == 0) fail(name, "that is root; name an unprivileged account");
  if (geteuid() != 0) {
    fail(name, "only a server started as root can switch users (this one runs as uid " +
                   std::to_string(geteuid()) + ")");
  }
  // Groups first: once the user id is given up, they can no longer be changed.
  if (initgroups(name.c_str(), entry.pw_gid) != 0) {
    fail(name, "cannot take its groups: " + system_reason());
  }
  if (setgid(entry.pw_gid) != 0) fail(name, "cannot take its group id: " + system_reason());
  if (setuid(entry.pw_uid) != 0) fail(name, "cannot take its user id: " + system_reason());
  // The saved ids went too, so root cannot be taken back.
  if (setuid(0) == 0 || seteuid(0) == 0) fail(name, "root could be taken back; stopping");
  setenv("HOME", entry.pw_dir, 1);
}

}  // namespace tarnwick::server
