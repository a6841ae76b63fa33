// The console on Linux: SIGINT and SIGTERM, isatty, and a CA file libcurl reads itself.
#include <unistd.h>

#include <csignal>

#include "cli/commands.h"
#include "cli/console.h"

namespace tarnwick::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) {
  interrupted = 1;
  // A second Ctrl-C ends the program at once instead of waiting for the tiles in progress.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void watch_interrupts() {
  interrupted = 0;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
}

bool interrupt_requested() {
  return interrupted != 0;
}

bool stderr_is_terminal() {
  return isatty(STDERR_FILENO);
}

std::string checked_ca_file(const std::string& ca_file) {
  if (access(ca_file.c_str(), R_OK) != 0) {
    throw UsageError("--ca-file: cannot read '" + ca_file + "'");
  }
  return ca_file;
}

}  // namespace tarnwick::cli
