/*
 * Walks a byte buffer record by record, handing out views into it rather than copies, so the
 * buffer must outlive the result.
 */
#include "sys/processor_records.h"

namespace tarnwick {

ProcessorRecords split_processor_records(std::span<const uint8_t> bytes) {
  ProcessorRecords split;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kProcessorRecordHeader) break;
    const std::span<const uint8_t> record = bytes.subspan(at);
    const uint32_t size = record_field<uint32_t>(record, 4);
    // A size of zero would leave `at` standing still, and one under 8 would wrap the body length
    // below.
    if (size < kProcessorRecordHeader || size > record.size()) break;
    split.records.push_back(
        {record_field<uint32_t>(record, 0),
         record.subspan(kProcessorRecordHeader, size - kProcessorRecordHeader)});
    at += size;
  }
  split.whole = at == bytes.size();
  return split;
}

}  // namespace tarnwick
