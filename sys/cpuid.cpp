/*
 * Assembles the processor's brand text from the registers of three extended CPUID leaves, after
 * checking that the highest extended leaf reaches them.
 */
#include "sys/cpuid.h"

#include <algorithm>

namespace tarnwick {

std::optional<std::string> cpuid_brand(const CpuidQuery& query) {
  const auto top = query(0x80000000u, 0);
  if (!top || top->eax < 0x80000004u) return std::nullopt;
  std::string brand;
  for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
    const CpuidRegisters r = query(leaf, 0).value_or(CpuidRegisters{});
    for (const uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) {
      // Lowest byte first: 0x756E6547 yields "Genu".
      for (int byte = 0; byte < 4; ++byte) brand += static_cast<char>((value >> (8 * byte)) & 0xFF);
    }
  }
  // Without a NUL all 48 characters stay.
  brand.erase(std::find(brand.begin(), brand.end(), '\0'), brand.end());
  return brand;
}

}  // namespace tarnwick
