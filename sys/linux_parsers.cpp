/*
 * Extracts single facts from the text of Linux system files and the PCI ID list. The parsers of
 * multi-line files walk the text through for_each_line, whose visitor returns true to go on and
 * false to stop. Helpers pass views into the caller's text, and results are copied out as strings
 * or numbers. Absent or malformed input gives an empty string, zero or nullopt rather than an
 * error.
 */
#include "sys/linux_parsers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Calls visit(line) for every line of text, without its line break.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    // On a last line without a line break, end is npos: substr takes the rest and the walk stops
    // after the visit. A final line break adds no empty line.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// "key<spaces>: value" as in /proc/cpuinfo and /proc/meminfo; nullopt without a colon.
std::optional<std::pair<std::string_view, std::string_view>> split_key_value(
    std::string_view line) {
  // Splits at the first colon, so later colons stay in the value.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

// The first value of a key in a "key: value" file.
std::optional<std::string_view> first_value(std::string_view text, std::string_view key) {
  // The result points into text, which must outlive it. The first matching key ends the walk even
  // when its value is empty.
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    const auto entry = split_key_value(line);
    if (entry && entry->first == key) {
      found = entry->second;
      return false;
    }
    return true;
  });
  return found;
}

// Names of the cores Arm Ltd (implementer 0x41) designs, by "CPU part".
std::optional<std::string_view> arm_core_name(uint64_t part) {
  static constexpr std::pair<uint64_t, std::string_view> kParts[] = {
      {0xc07, "Cortex-A7"},   {0xc09, "Cortex-A9"},   {0xc0e, "Cortex-A17"},  {0xc0f, "Cortex-A15"},
      {0xd03, "Cortex-A53"},  {0xd04, "Cortex-A35"},  {0xd05, "Cortex-A55"},  {0xd07, "Cortex-A57"},
      {0xd08, "Cortex-A72"},  {0xd09, "Cortex-A73"},  {0xd0a, "Cortex-A75"},  {0xd0b, "Cortex-A76"},
      {0xd0c, "Neoverse-N1"}, {0xd0d, "Cortex-A77"},  {0xd40, "Neoverse-V1"}, {0xd41, "Cortex-A78"},
      {0xd44, "Cortex-X1"},   {0xd46, "Cortex-A510"}, {0xd47, "Cortex-A710"}, {0xd48, "Cortex-X2"},
      {0xd49, "Neoverse-N2"},
  };
  for (const auto& [id, name] : kParts) {
    if (id == part) return name;
  }
  return std::nullopt;
}

// "ARM Cortex-A55 + Cortex-A76" from the per-processor "CPU implementer" and "CPU part" lines;
// empty when no processor has a known Arm Ltd part.
std::string arm_cores_name(std::string_view cpuinfo) {
  std::vector<std::string_view> names;
  std::optional<uint64_t> implementer;
  for_each_line(cpuinfo, [&](std::string_view line) {
    const auto entry = split_key_value(line);
    if (!entry) return true;
    // An implementer applies to the part lines after it, up to the next implementer line. One that
    // does not parse leaves nullopt, which never equals 0x41, so the parts after it are ignored.
    if (entry->first == "CPU implementer") {
      implementer = parse_number(entry->second);
    } else if (entry->first == "CPU part" && implementer == 0x41) {
      const auto part = parse_number(entry->second);
      const auto name = part ? arm_core_name(*part) : std::nullopt;
      // Each name is kept once, in order of first appearance: parts 0xd05, 0xd05, 0xd0b give
      // Cortex-A55, then Cortex-A76.
      if (name && std::find(names.begin(), names.end(), *name) == names.end()) {
        names.push_back(*name);
      }
    }
    return true;
  });
  if (names.empty()) return {};
  std::string joined = "ARM ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += " + ";
    joined += names[i];
  }
  return joined;
}

// An os-release value: double quotes with backslash escapes, single quotes, or bare.
std::string unquote_os_release(std::string_view value) {
  // The length test matters for a lone quote, which is both front and back: size() - 2 would wrap
  // around. Backslashes inside single quotes stay as they are.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and takes the next character literally, so an escaped quote becomes a
      // plain one. A backslash at the very end has nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    return text;
  }
  return std::string(value);
}

}  // namespace

std::optional<uint64_t> parse_number(std::string_view text) {
  text = trim(text);
  int base = 10;
  // from_chars does not accept a 0x prefix, so it is removed here. A bare "0x" stays decimal and
  // fails below, because the x is left over.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so the end check is what rejects "12
  // kB". A number too large for 64 bits sets the error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string parse_cpuinfo_name(std::string_view cpuinfo) {
  for (const std::string_view key : {"model name", "Hardware", "Processor"}) {
    const auto value = first_value(cpuinfo, key);
    // A key that is present but empty falls through to the next one.
    if (value && !value->empty()) return std::string(*value);
  }
  return arm_cores_name(cpuinfo);
}

uint32_t parse_cpuinfo_mhz(std::string_view cpuinfo) {
  const auto value = first_value(cpuinfo, "cpu MHz");
  if (!value) return 0;
  double mhz = 0.0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), mhz);
  // The negated comparison also rejects NaN, and the upper bound keeps the rounded value within
  // uint32_t.
  if (error != std::errc() || !(mhz > 0.0) || mhz > 4.0e9) return 0;
  return static_cast<uint32_t>(std::lround(mhz));
}

uint64_t parse_meminfo_total_bytes(std::string_view meminfo) {
  const auto value = first_value(meminfo, "MemTotal");
  if (!value) return 0;
  std::string_view number = *value;
  // Cuts off the unit, which parse_number would reject: "16384 kB" becomes 16384, then 16777216
  // bytes.
  number = number.substr(0, number.find(' '));
  const auto kib = parse_number(number);
  return kib ? *kib * 1024 : 0;
}

OsRelease parse_os_release(std::string_view text) {
  OsRelease release;
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    const size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) return true;
    const std::string_view key = line.substr(0, equals);
    const std::string value = unquote_os_release(line.substr(equals + 1));
    // A key that appears twice keeps its last value; other keys are ignored.
    if (key == "NAME") release.name = value;
    if (key == "VERSION_ID") release.version_id = value;
    if (key == "VERSION") release.version = value;
    return true;
  });
  return release;
}

uint64_t parse_cache_size(std::string_view text) {
  text = trim(text);
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
        unit = uint64_t{1} << 10;
        break;
      case 'M':
        unit = uint64_t{1} << 20;
        break;
      case 'G':
        unit = uint64_t{1} << 30;
        break;
      default:
        break;
    }
    // Only a recognised suffix is removed; a plain count keeps its last digit. "48K" becomes 48
    // times 1024, or 49152.
    if (unit != 1) text.remove_suffix(1);
  }
  const auto count = parse_number(text);
  return count ? *count * unit : 0;
}

std::optional<std::string> lookup_pci_name(std::string_view pci_ids, uint16_t vendor,
                                           uint16_t device) {
  // Vendor lines are "vvvv  name", their devices "\tdddd  name"; deeper lines are subsystems.
  // The class list that closes the file starts with "C ".
  std::optional<std::string> found;
  // The state of the walk: unset while looking for the vendor, set while the lines that follow are
  // its devices.
  std::optional<std::string_view> vendor_name;
  const auto parse_entry =
      [](std::string_view line) -> std::optional<std::pair<uint64_t, std::string_view>> {
    // The length is tested first because substr throws when it starts past the end.
    if (line.size() < 6 || line.substr(4, 2) != "  ") return std::nullopt;
    // The ids carry no prefix; adding one makes parse_number read "1002" as hexadecimal 0x1002.
    const auto id = parse_number("0x" + std::string(line.substr(0, 4)));
    if (!id) return std::nullopt;
    return std::pair{*id, trim(line.substr(6))};
  };
  for_each_line(pci_ids, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    if (line.starts_with("C ")) return false;
    if (line.front() != '\t') {
      // The next vendor line ends the search with found still unset, so a known vendor with an
      // unlisted device gives nullopt, not the vendor's name alone.
      if (vendor_name) return false;  // past the vendor's devices
      const auto entry = parse_entry(line);
      if (entry && entry->first == vendor) vendor_name = entry->second;
      return true;
    }
    // Device ids repeat among vendors, so device lines count only once the right vendor has been
    // seen.
    if (!vendor_name || line.starts_with("\t\t")) return true;
    const auto entry = parse_entry(line.substr(1));
    if (entry && entry->first == device) {
      found = std::string(*vendor_name) + " " + std::string(entry->second);
      return false;
    }
    return true;
  });
  return found;
}

bool is_virtual_display_driver(std::string_view driver) {
  static constexpr std::string_view kVirtual[] = {
      "virtio_gpu", "virtio-gpu",  "bochs",      "bochs-drm", "qxl",       "vmwgfx",
      "cirrus",     "cirrus-qemu", "hyperv_drm", "vboxvideo", "simpledrm", "simple-framebuffer",
      "ofdrm",      "efidrm",      "vesadrm",    "vkms",      "vgem",
  };
  // Compares whole names exactly, which is why spellings such as virtio_gpu and virtio-gpu are
  // both listed.
  return std::find(std::begin(kVirtual), std::end(kVirtual), driver) != std::end(kVirtual);
}

}  // namespace tarnwick
