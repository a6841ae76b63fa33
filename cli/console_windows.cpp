// The console on Windows: SetConsoleCtrlHandler, the console mode, and no CA file (WinINet
// trusts the Windows certificate store only).
#include <windows.h>
// windows.h first: io.h's _isatty is used on its descriptor.
#include <io.h>

#include <atomic>
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"

namespace tarnwick::cli {
namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for each Ctrl-C or Ctrl-Break.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl-C ends the program at once (the default handler) instead of waiting for the
  // tiles in progress.
  if (interrupted.exchange(true)) return FALSE;
  return TRUE;
}

}  // namespace

void watch_interrupts() {
  interrupted = false;
  static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)installed;
}

bool interrupt_requested() {
  return interrupted;
}

bool stderr_is_terminal() {
  if (!_isatty(_fileno(stderr))) return false;
  // The console understands escape sequences only once asked to.
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string checked_ca_file(const std::string& /*ca_file*/) {
  throw UsageError(
      "--ca-file: not available on Windows, which checks the leaderboard's certificate against "
      "the Windows certificate store (add the authority there instead)");
}

}  // namespace tarnwick::cli
