#include "cli/server_flags.h"

#include <unistd.h>

#include <stdexcept>

#include "cli/commands.h"
#include "net/server_address.h"

namespace tarnwick::cli {

Endpoint endpoint_from_flags(const std::string& server, const std::string& ca_file) {
  Endpoint endpoint = leaderboard_endpoint();
  if (!server.empty()) {
    try {
      endpoint = parse_server_address(server, endpoint);
    } catch (const std::invalid_argument& e) {
      throw UsageError("--server: " + std::string(e.what()));
    }
  }
  if (!ca_file.empty()) {
    if (access(ca_file.c_str(), R_OK) != 0) {
      throw UsageError("--ca-file: cannot read '" + ca_file + "'");
    }
    endpoint.ca_file = ca_file;
  }
  return endpoint;
}

}  // namespace tarnwick::cli
