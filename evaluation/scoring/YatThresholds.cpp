/*
 * Finds a phone's detection threshold inside a raw resource section. The head is read once with
 * all its bounds checks, a detection level then picks one of its tables into a set, and lookups go
 * through that set. Nothing is copied out of the section: head and set point into it, so its bytes
 * must outlive both.
 */
#include "evaluation/scoring/YatThresholds.h"

#include "evaluation/YatStepBytes.h"

namespace Corvane::Evaluation::Scoring {

OrvuCode YatReadThresholdHead(const uint8_t* section, uint32_t sectionBytes, uint16_t position,
                              YatThresholdHead* out) {
  if (section == nullptr || out == nullptr || position < kYatThresholdHeadReadWord ||
      position > kYatThresholdHeadChapter) {
    return qvORVU_ERR_ARGUMENT;
  }
  uint32_t block = 0;
  if (!YatStepRead32(section, sectionBytes, 4u * kYatThresholdBlockWord, &block)) return qvORVU_ERR_RESOURCE;
  uint16_t headOffset = 0;
  if (!YatStepRead16(section, sectionBytes, static_cast<uint64_t>(block) + 2u * position, &headOffset)) {
    return qvORVU_ERR_RESOURCE;
  }
  const uint64_t head = static_cast<uint64_t>(block) + headOffset;
  // Word 0 is the record count, and words 1 to 3 are the table offsets, counted from the head and
  // not from the block.
  uint16_t words[1 + kYatThresholdTables] = {};
  for (uint32_t k = 0; k < 1u + kYatThresholdTables; ++k) {
    if (!YatStepRead16(section, sectionBytes, head + 2u * k, &words[k])) return qvORVU_ERR_RESOURCE;
  }
  YatThresholdHead result = {};
  result.count = words[0];
  const uint64_t tableBytes = static_cast<uint64_t>(words[0]) * kYatThresholdRecordBytes;
  for (uint32_t k = 0; k < kYatThresholdTables; ++k) {
    const uint64_t start = head + words[1u + k];
    // A table may end exactly at the section's end. With 48 records it needs 384 bytes, so the
    // last start accepted is sectionBytes - 384.
    if (start + tableBytes > sectionBytes) return qvORVU_ERR_RESOURCE;
    result.tables[k] = section + start;
  }
  *out = result;
  return qvORVU_OK;
}

void YatSelectThresholds(const YatThresholdHead* head, uint32_t level, YatThresholdSet* set) {
  if (head == nullptr || set == nullptr) return;
  set->count = head->count;
  if (level <= 1u) {
    set->table = head->tables[0];
  } else if (level <= 3u) {
    set->table = head->tables[level - 1u];
  }
}

bool YatThresholdOf(const YatThresholdSet* set, uint16_t code, int32_t* t) {
  if (set == nullptr || set->table == nullptr || t == nullptr || code < kYatThresholdFirstCode) return false;
  // Code 5 gives record 3, whose threshold is read from bytes 28 to 31 of the table. The check at
  // the top keeps this subtraction from wrapping.
  const uint32_t record = static_cast<uint32_t>(code) - kYatThresholdFirstCode;
  if (record >= set->count) return false;
  uint32_t value = 0;
  const uint32_t bytes = static_cast<uint32_t>(set->count) * kYatThresholdRecordBytes;
  if (!YatStepRead32(set->table, bytes, static_cast<uint64_t>(record) * kYatThresholdRecordBytes + 4u, &value)) {
    return false;
  }
  *t = static_cast<int32_t>(value);
  return true;
}

}  // namespace Corvane::Evaluation::Scoring
