// What tarnwick-cli needs from the console, one file per platform (console_posix.cpp,
// console_windows.cpp): Ctrl-C and whether progress may redraw its line.
#pragma once

#include <string>

namespace tarnwick::cli {

// From now on the first Ctrl-C (or termination request) only sets interrupt_requested(); a
// second one ends the program at once. Clears any earlier request.
void watch_interrupts();
bool interrupt_requested();

// Whether stderr is a terminal that understands the escape sequence that clears to the end of
// the line, so progress can redraw one line in place.
bool stderr_is_terminal();

// The CA file given with --ca-file, checked. Throws UsageError naming the flag when the file
// cannot be read, or when this platform's HTTPS client cannot be given a CA file at all.
std::string checked_ca_file(const std::string& ca_file);

}  // namespace tarnwick::cli
