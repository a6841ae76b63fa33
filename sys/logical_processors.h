// How many logical processors this machine has, as the operating system reports them.
#pragma once

namespace tarnwick {

// Logical processors of the whole machine (on Windows over all processor groups); 0 when the
// system cannot tell.
unsigned logical_processor_count();

}  // namespace tarnwick
