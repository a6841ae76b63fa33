// The processors of a Windows machine over all its processor groups. The standard library's
// count cannot serve: under mingw-w64 it counts the process's affinity mask, which covers one
// group of at most 64 processors.
#include <vector>

#include "sys/logical_processors.h"
#include "sys/processor_records.h"
#include "sys/processor_topology.h"

namespace tarnwick {

std::optional<ProcessorTopology> system_processor_topology() {
  const std::optional<std::vector<uint8_t>> records = system_processor_records();
  if (!records) return std::nullopt;
  return parse_processor_topology(records->data(), records->size());
}

unsigned logical_processor_count() {
  const std::optional<ProcessorTopology> topology = system_processor_topology();
  return topology ? logical_processors(*topology) : 0;
}

}  // namespace tarnwick
