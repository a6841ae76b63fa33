#include "sys/cpu_caches.h"

namespace tarnwick {
namespace {

constexpr uint64_t kKiB = uint64_t{1} << 10;
constexpr uint64_t kMiB = uint64_t{1} << 20;

constexpr uint32_t bits(uint32_t value, unsigned low, unsigned count) {
  return (value >> low) & ((uint32_t{1} << count) - 1);
}

// Associativity codes of the older AMD leaves that carry no size: 0 means the cache is absent
// or disabled; 9 means every field of the leaf is to be read from 0x8000001D instead.
bool legacy_size_valid(uint32_t associativity) {
  return associativity != 0 && associativity != 9;
}

// The deterministic leaf `leaf` subleaf by subleaf; false when it lists no cache at all.
bool walk_deterministic_leaf(const CpuidQuery& query, uint32_t leaf, CacheSizes& sizes) {
  bool any = false;
  for (uint32_t subleaf = 0; subleaf < 64; ++subleaf) {
    const auto registers = query(leaf, subleaf);
    if (!registers) break;
    const CacheDescriptor cache = decode_deterministic_cache(*registers);
    if (cache.type == CacheType::none) break;
    any = true;
    if (cache.level == 1 && cache.type == CacheType::data) sizes.l1_data = cache.bytes;
    if (cache.level == 2) sizes.l2 = cache.bytes;
    if (cache.level == 3) sizes.l3 = cache.bytes;
  }
  return any;
}

}  // namespace

CacheDescriptor decode_deterministic_cache(const CpuidRegisters& registers) {
  CacheDescriptor cache;
  switch (bits(registers.eax, 0, 5)) {
    case 1:
      cache.type = CacheType::data;
      break;
    case 2:
      cache.type = CacheType::instruction;
      break;
    case 3:
      cache.type = CacheType::unified;
      break;
    default:
      return cache;  // 0 ends the list; other codes are reserved
  }
  cache.level = bits(registers.eax, 5, 3);
  const uint64_t line_size = bits(registers.ebx, 0, 12) + uint64_t{1};
  const uint64_t partitions = bits(registers.ebx, 12, 10) + uint64_t{1};
  const uint64_t ways = bits(registers.ebx, 22, 10) + uint64_t{1};
  const uint64_t sets = registers.ecx + uint64_t{1};
  cache.bytes = ways * partitions * line_size * sets;
  return cache;
}

uint64_t decode_legacy_l1_data_cache(uint32_t ecx_80000005) {
  // [31:24] size in KiB, [23:16] associativity (0 reserved).
  if (bits(ecx_80000005, 16, 8) == 0) return 0;
  return bits(ecx_80000005, 24, 8) * kKiB;
}

uint64_t decode_legacy_l2_cache(uint32_t ecx_80000006) {
  // [31:16] size in KiB, [15:12] associativity code.
  if (!legacy_size_valid(bits(ecx_80000006, 12, 4))) return 0;
  return bits(ecx_80000006, 16, 16) * kKiB;
}

uint64_t decode_legacy_l3_cache(uint32_t edx_80000006) {
  // [31:18] size in units of 512 KiB, [15:12] associativity code.
  if (!legacy_size_valid(bits(edx_80000006, 12, 4))) return 0;
  return bits(edx_80000006, 18, 14) * 512 * kKiB;
}

bool is_implausible_cache_size(uint32_t level, uint64_t bytes) {
  // Far above the largest caches made: level 1 data caches of 64 KiB, level 2 caches of a few
  // MiB, level 3 caches of some hundreds of MiB.
  switch (level) {
    case 1:
      return bytes > 1 * kMiB;
    case 2:
      return bytes > 64 * kMiB;
    case 3:
      return bytes > 1024 * kMiB;
    default:
      return true;
  }
}

CacheSizes cpuid_cache_sizes(const CpuidQuery& query) {
  CacheSizes sizes;
  bool found = false;
  const auto max_basic = query(0, 0);
  if (max_basic && max_basic->eax >= 4) found = walk_deterministic_leaf(query, 4, sizes);

  const auto max_extended = query(0x80000000u, 0);
  const uint32_t top = max_extended ? max_extended->eax : 0;
  if (!found && top >= 0x8000001Du) {
    // Topology extensions (ECX bit 22 of 0x80000001) announce leaf 0x8000001D.
    const auto features = query(0x80000001u, 0);
    if (features && bits(features->ecx, 22, 1) != 0) {
      found = walk_deterministic_leaf(query, 0x8000001Du, sizes);
    }
  }
  if (!found) {
    if (top >= 0x80000005u) {
      if (const auto l1 = query(0x80000005u, 0)) {
        sizes.l1_data = decode_legacy_l1_data_cache(l1->ecx);
      }
    }
    if (top >= 0x80000006u) {
      if (const auto l2_l3 = query(0x80000006u, 0)) {
        sizes.l2 = decode_legacy_l2_cache(l2_l3->ecx);
        sizes.l3 = decode_legacy_l3_cache(l2_l3->edx);
      }
    }
  }

  if (is_implausible_cache_size(1, sizes.l1_data)) sizes.l1_data = 0;
  if (is_implausible_cache_size(2, sizes.l2)) sizes.l2 = 0;
  if (is_implausible_cache_size(3, sizes.l3)) sizes.l3 = 0;
  return sizes;
}

}  // namespace tarnwick
