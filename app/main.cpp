#include "app/shell.h"

// The shipped window: every run is the official workload, every result goes to the server set
// at build time.
int main() {
  return tarnwick::run_window(tarnwick::RunProfile{});
}
