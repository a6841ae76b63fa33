// Pure parsers for the Linux files the system probe reads. Each takes the text of one file, so
// tests feed them literal /proc, sysfs and /etc contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The processor name /proc/cpuinfo gives a machine without CPUID brand text. Tries, in order:
// "model name" (x86 and 32-bit ARM), "Hardware" (the SoC on many ARM kernels), "Processor"
// (older 32-bit ARM kernels), then the Arm Ltd core names of the "CPU part" values ("ARM
// Cortex-A72", big.LITTLE parts joined with " + "). Empty when none of these is present.
std::string parse_cpuinfo_name(std::string_view cpuinfo);

// The first "cpu MHz" of /proc/cpuinfo, rounded to whole MHz; 0 when absent.
uint32_t parse_cpuinfo_mhz(std::string_view cpuinfo);

// MemTotal of /proc/meminfo in bytes (the file counts kB); 0 when absent.
uint64_t parse_meminfo_total_bytes(std::string_view meminfo);

// The fields of /etc/os-release the OS line uses, unquoted.
struct OsRelease {
  std::string name;        // NAME
  std::string version_id;  // VERSION_ID
  std::string version;     // VERSION
};
OsRelease parse_os_release(std::string_view text);

// A sysfs cache size such as "48K" (the kernel writes kibibytes) in bytes; 0 when unreadable.
uint64_t parse_cache_size(std::string_view text);

// A decimal number such as "3600000" or a hexadecimal one such as "0x1002", surrounded by
// optional white space; nullopt when the text is not one number.
std::optional<uint64_t> parse_number(std::string_view text);

// "<vendor name> <device name>" for a PCI vendor and device id, as the PCI ID database
// (the text of pci.ids) lists them; nullopt when the device is not listed.
std::optional<std::string> lookup_pci_name(std::string_view pci_ids, uint16_t vendor,
                                           uint16_t device);

// Whether a DRM driver (DRIVER= of the device's uevent file) drives a virtual or firmware
// display rather than graphics hardware: the paravirtual and emulated adapters of virtual
// machines (virtio-gpu, bochs, qxl, vmwgfx, cirrus, Hyper-V, VirtualBox), the firmware
// framebuffers (simpledrm, ofdrm, efidrm, vesadrm) and the kernel's software devices (vkms,
// vgem). Software renderers such as llvmpipe have no DRM device at all.
bool is_virtual_display_driver(std::string_view driver);

}  // namespace tarnwick
