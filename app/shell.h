// The window program from start-up to shutdown.
#pragma once

#include "ui/run_profile.h"

namespace tarnwick {

// Opens the window, runs the frame loop with `profile`'s workload, server and switches until the
// window is closed and tears everything down in order. Returns 0 after a normal shutdown, 1 when
// the window or its graphics device cannot be created (one line on stderr says which).
int run_window(const RunProfile& profile);

}  // namespace tarnwick
