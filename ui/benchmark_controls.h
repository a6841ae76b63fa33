// What the "BENCHMARK" panel shows that needs a rule: the multi-core button's label. What the
// buttons do and when a finished result is taken is the run driver's (ui/run_driver.h).
#pragma once

#include <string>

namespace tarnwick::ui {

// "  Multi-Core (%dT)  " with the logical processors this process may use, as read at start-up
// (0 when the system cannot tell).
std::string multi_core_label(unsigned logical_processors);

}  // namespace tarnwick::ui
