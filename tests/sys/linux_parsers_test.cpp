/*
 * Feeds short literal texts, shaped like Linux's cpuinfo, meminfo, os-release, sysfs and PCI ID
 * files, to the parsers, so no result depends on the machine running the tests. Missing or
 * unreadable input shows in the return value: an empty string for names, 0 for clocks and sizes,
 * nullopt from parse_number and lookup_pci_name. The checks are EXPECTs, so one failing row does
 * not hide the rows after it.
 */
#include "sys/linux_parsers.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The rows fix an order of preference: "model name" beats "Hardware", and "Hardware" beats the
// implementer and part numbers. Keys are case-sensitive: in the x86 row a match on "processor" as
// if it were "Processor" would return "0".
TEST(ParseCpuinfoName, TakesTheFirstKeyAMachineOffers) {
  const struct {
    const char* what;
    const char* cpuinfo;
    const char* name;
  } cases[] = {
      {"x86", "processor\t: 0\nmodel name\t: AMD EPYC 7B13\ncpu MHz\t\t: 2450.000\n",
       "AMD EPYC 7B13"},
      {"32-bit ARM with model name and Hardware",
       "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n\nHardware\t: BCM2835\n",
       "ARMv7 Processor rev 4 (v7l)"},
      {"ARM SoC by Hardware",
       "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd05\n\n"
       "Hardware\t: Qualcomm Technologies, Inc SM8250\n",
       "Qualcomm Technologies, Inc SM8250"},
      {"old 32-bit ARM", "Processor\t: ARMv6-compatible processor rev 7 (v6l)\nprocessor\t: 0\n",
       "ARMv6-compatible processor rev 7 (v6l)"},
      {"big.LITTLE parts, each named once in order",
       "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd05\n\n"
       "processor\t: 1\nCPU implementer\t: 0x41\nCPU part\t: 0xd05\n\n"
       "processor\t: 4\nCPU implementer\t: 0x41\nCPU part\t: 0xd0b\n",
       "ARM Cortex-A55 + Cortex-A76"},
      {"a part of another implementer is not an Arm core",
       "processor\t: 0\nCPU implementer\t: 0x51\nCPU part\t: 0xd08\n", ""},
      {"an empty model name does not count", "model name\t:\nHardware\t: Generic Board\n",
       "Generic Board"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpuinfo_name(c.cpuinfo), c.name) << c.what;
}

TEST(ParseCpuinfoMhz, RoundsTheFirstProcessorsClock) {
  // 2445.612 rounds up to 2446, where cutting off the fraction would give 2445. The later 800.000
  // neither replaces the first clock nor enters an average.
  EXPECT_EQ(parse_cpuinfo_mhz("processor\t: 0\ncpu MHz\t\t: 2445.612\n\ncpu MHz\t\t: 800.000\n"),
            2446u);
  EXPECT_EQ(parse_cpuinfo_mhz("cpu MHz\t\t: 3600.000\r\n"), 3600u);
  EXPECT_EQ(parse_cpuinfo_mhz("processor\t: 0\n"), 0u);
  // An unreadable clock gives the same 0 as a missing key, so a caller cannot tell the two apart.
  EXPECT_EQ(parse_cpuinfo_mhz("cpu MHz\t\t: unknown\n"), 0u);
}

TEST(ParseMeminfoTotalBytes, ConvertsKibibytes) {
  // The ull suffix keeps the expected product in 64 bits: about 25.3 billion bytes does not fit in
  // a 32-bit int.
  EXPECT_EQ(parse_meminfo_total_bytes("MemTotal:       24683536 kB\nMemFree:  1 kB\n"),
            24683536ull * 1024);
  EXPECT_EQ(parse_meminfo_total_bytes("MemFree:        1000 kB\n"), 0u);
  EXPECT_EQ(parse_meminfo_total_bytes("MemTotal:  lots kB\n"), 0u);
}

TEST(ParseOsRelease, UnquotesEveryValueForm) {
  // Keys must match whole and at the start of a line. The commented NAME, the NAME inside
  // PRETTY_NAME and the VERSION that begins VERSION_ID are all there to catch a looser search.
  const OsRelease release = parse_os_release(
      "# comment NAME=\"Wrong\"\n"
      "NAME=\"Debian \\\"GNU\\\"/Linux\"\n"
      "VERSION_ID='12'\n"
      "VERSION=12\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_EQ(release.name, "Debian \"GNU\"/Linux");
  EXPECT_EQ(release.version_id, "12");
  EXPECT_EQ(release.version, "12");

  const OsRelease none = parse_os_release("ID=arch\n");
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.version_id, "");
}

TEST(ParseCacheSize, ReadsSysfsSizes) {
  // K and M are binary multiples, so 48K is 49152 bytes, and a bare number is already in bytes. A
  // suffix without digits before it gives 0.
  const struct {
    const char* text;
    uint64_t bytes;
  } cases[] = {
      {"48K\n", 48 * 1024},
      {"1280K", 1280 * 1024},
      {"8M", 8u << 20},
      {"512", 512},
      {"", 0},
      {"abcK", 0},
      {"K", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cache_size(c.text), c.bytes) << c.text;
}

TEST(ParseNumber, ReadsDecimalAndHexadecimal) {
  EXPECT_EQ(parse_number("0x1002\n"), 0x1002u);
  EXPECT_EQ(parse_number("  3600000 \n"), 3600000u);
  EXPECT_EQ(parse_number("0"), 0u);
  // A prefix without digits is an error and not zero, which keeps it apart from the real "0"
  // above.
  EXPECT_EQ(parse_number("0x"), std::nullopt);
  EXPECT_EQ(parse_number("12ab"), std::nullopt);
  // The sign has to be refused explicitly if strtoull does the work, since that accepts "-1" and
  // wraps it to a huge value.
  EXPECT_EQ(parse_number("-1"), std::nullopt);
  EXPECT_EQ(parse_number(""), std::nullopt);
}

TEST(LookupPciName, MatchesADeviceOnlyUnderItsOwnVendor) {
  // Indentation carries the meaning: no tab for a vendor, one for a device, two for a subsystem.
  // Device 73bf stands under both vendors, so a search that ignored the current vendor would
  // return the wrong name for one of them.
  constexpr const char* kPciIds =
      "# 1002  Commented Out\n"
      "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
      "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
      "\t\t1002 0e3a  Radeon RX 6900 XT\n"
      "10de  NVIDIA Corporation\n"
      "\t2206  GA102 [GeForce RTX 3080]\n"
      "\t73bf  Made-up NVIDIA device\n"
      "\n"
      "C 03  Display controller\n"
      "\t00  VGA compatible controller\n";
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x1002, 0x73bf),
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x10de, 0x73bf), "NVIDIA Corporation Made-up NVIDIA device");
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x10de, 0x2206),
            "NVIDIA Corporation GA102 [GeForce RTX 3080]");
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x1002, 0x1002), std::nullopt);  // a subsystem line
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x1002, 0x2206), std::nullopt);  // another vendor's device
  EXPECT_EQ(lookup_pci_name(kPciIds, 0x8086, 0x0000), std::nullopt);
  EXPECT_EQ(lookup_pci_name("", 0x1002, 0x73bf), std::nullopt);
}

TEST(IsVirtualDisplayDriver, KnowsVirtualAndFirmwareDisplaysFromGraphicsHardware) {
  for (const char* driver :
       {"virtio_gpu", "bochs", "bochs-drm", "qxl", "vmwgfx", "cirrus", "hyperv_drm", "vboxvideo",
        "simple-framebuffer", "simpledrm", "ofdrm", "efidrm", "vesadrm", "vkms", "vgem"}) {
    EXPECT_TRUE(is_virtual_display_driver(driver)) << driver;
  }
  // "virtio" is the start of a listed name and "bochs-drm2" extends one, so only whole names may
  // match. An empty driver name counts as not virtual.
  for (const char* driver : {"amdgpu", "radeon", "i915", "xe", "nouveau", "nvidia", "vc4-drm",
                             "v3d", "mgag200", "ast", "", "virtio", "bochs-drm2"}) {
    EXPECT_FALSE(is_virtual_display_driver(driver)) << driver;
  }
}

}  // namespace
}  // namespace tarnwick
