/*
 * Exits with whatever run_program returns for the arguments.
 */
#include <string>
#include <vector>

#include "server/program.h"

// Skips argv[0], so argc must be at least 1.
int main(int argc, char** argv) {
  return tarnwick::server::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
