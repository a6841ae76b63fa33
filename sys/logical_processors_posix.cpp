#include <thread>

#include "sys/logical_processors.h"
#include "sys/processor_topology.h"

namespace tarnwick {

unsigned logical_processor_count() {
  return std::thread::hardware_concurrency();
}

std::optional<ProcessorTopology> system_processor_topology() {
  return std::nullopt;
}

}  // namespace tarnwick
