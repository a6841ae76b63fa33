// Cache sizes as an x86 processor reports them through CPUID, for machines whose operating
// system lists none (many virtual machines and containers). Plain decoding of register values.
#pragma once

#include <cstdint>

#include "sys/cpuid.h"

namespace tarnwick {

// Sizes in bytes of the caches the probe shows; 0 when unknown.
struct CacheSizes {
  uint64_t l1_data = 0;  // level-1 data cache
  uint64_t l2 = 0;       // level-2 cache (any type)
  uint64_t l3 = 0;       // level-3 cache (any type)
};

enum class CacheType { none, data, instruction, unified };

// One cache as a subleaf of the deterministic cache leaves describes it (leaf 4 on Intel,
// 0x8000001D on AMD, both laid out alike); type none ends the list of subleaves.
struct CacheDescriptor {
  CacheType type = CacheType::none;
  uint32_t level = 0;
  uint64_t bytes = 0;  // ways x partitions x line size x sets
};
CacheDescriptor decode_deterministic_cache(const CpuidRegisters& registers);

// The older AMD leaves, in bytes; 0 when the field says there is no such cache, or that its
// figures are to be taken from leaf 0x8000001D instead (associativity code 9).
uint64_t decode_legacy_l1_data_cache(uint32_t ecx_80000005);  // ECX of 0x80000005
uint64_t decode_legacy_l2_cache(uint32_t ecx_80000006);       // ECX of 0x80000006
uint64_t decode_legacy_l3_cache(uint32_t edx_80000006);       // EDX of 0x80000006

// A size that no processor's cache of that level (1, 2 or 3) has; such a figure comes from a
// hypervisor or a garbled leaf, not from the cache.
bool is_implausible_cache_size(uint32_t level, uint64_t bytes);

// The cache sizes `query` reports: the deterministic leaves where they answer (leaf 4, else
// 0x8000001D when the processor announces it), else the older AMD leaves 0x80000005 and
// 0x80000006. Where several caches of a level are listed the last one counts. Implausible
// sizes are dropped to 0.
CacheSizes cpuid_cache_sizes(const CpuidQuery& query);

}  // namespace tarnwick
