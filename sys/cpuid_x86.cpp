// CPUID on x86 and x86-64 processors.
#include <cpuid.h>

#include "sys/cpuid.h"

namespace tarnwick {

std::optional<CpuidRegisters> cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r;
  // Checks the leaf against the highest one of its range before asking for it.
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return std::nullopt;
  return r;
}

}  // namespace tarnwick
