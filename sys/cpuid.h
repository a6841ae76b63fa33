// The processor identification instruction (CPUID) behind one function, so the decoding of its
// answers stays plain code that tests feed with made-up register values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The four result registers of one CPUID leaf and subleaf.
struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// CPUID as the processor answers it; nullopt when the leaf lies above the highest one of its
// range (basic 0x0..., extended 0x8000...) or the processor is not x86.
std::optional<CpuidRegisters> cpuid(uint32_t leaf, uint32_t subleaf = 0);

// A source of CPUID answers with the same meaning: the processor, or a table in a test.
using CpuidQuery = std::function<std::optional<CpuidRegisters>(uint32_t leaf, uint32_t subleaf)>;

// The processor's brand text from extended leaves 0x80000002..0x80000004 (EAX, EBX, ECX, EDX of
// each leaf in that order, 48 bytes up to the first NUL), as the processor writes it, leading
// spaces included; nullopt when the processor has no such leaves.
std::optional<std::string> cpuid_brand(const CpuidQuery& query);

}  // namespace tarnwick
