// The --server and --ca-file flags shared by `run --submit` and `leaderboard`.
#pragma once

#include <string>

#include "net/http_transport.h"

namespace tarnwick::cli {

// The built-in leaderboard endpoint with --server HOST[:PORT] and --ca-file FILE applied (each
// may be empty: not given). Throws UsageError naming the flag for a bad address or an unreadable
// file.
Endpoint endpoint_from_flags(const std::string& server, const std::string& ca_file);

}  // namespace tarnwick::cli
