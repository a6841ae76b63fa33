// Processors without CPUID (ARM and the rest): no leaf answers.
#include "sys/cpuid.h"

namespace tarnwick {

std::optional<CpuidRegisters> cpuid(uint32_t, uint32_t) {
  return std::nullopt;
}

}  // namespace tarnwick
