/*
 * Builds the leaderboard endpoint from the built-in one, replacing only what the flags give.
 */
#include "cli/server_flags.h"

#include <stdexcept>

#include "cli/commands.h"
#include "cli/console.h"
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
  // Applied after the address, so it holds for whichever endpoint was chosen above.
  if (!ca_file.empty()) endpoint.ca_file = checked_ca_file(ca_file);
  return endpoint;
}

}  // namespace tarnwick::cli
