// Giving up root once the steps that need it (binding a low port, reading a key only root may
// read) are done.
#pragma once

#include <string>

namespace tarnwick::server {

// Becomes the account `name` for good: its supplementary groups, its group and its user id
// (real, effective and saved), with HOME set to its home folder. Throws std::runtime_error naming
// what failed: an unknown account, root itself, or a process that is not root.
void become_user(const std::string& name);

}  // namespace tarnwick::server
