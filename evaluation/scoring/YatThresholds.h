// Per-phone detection thresholds of the scoring-resource section
// {D6EBF920-...} of the acoustic model.
//
// Layout (little-endian, offsets in bytes):
//   section: u32 words; word 4 is the offset of the threshold block from
//            the section start.
//   block:   u16 at 12, 14 and 16 (u16 positions 6, 7, 8): offsets from the
//            block start of the heads of the read-word, read-sentence and
//            chapter modes.
//   head:    four u16: the record count N, then the offsets from the head
//            of threshold tables 1, 2 and 3.
//   table:   N records of 8 bytes, the first for phone code 2; the
//            record's second i32 (bytes 4-7) is the phone's threshold t,
//            Q13 nats: a phone fails when its replacement score is below -t.
// The count N bounds the codes: code c has a record when 2 <= c and
// c - 2 < N. All offsets are checked in 64 bits against the section size
// when the head is read, so every later lookup stays inside the section.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation::Scoring {

constexpr uint32_t kYatThresholdRecordBytes = 8;
// Phone code of a table's first record.
constexpr uint16_t kYatThresholdFirstCode = 2;
// The u32 word of the section that holds the threshold block's offset.
constexpr uint32_t kYatThresholdBlockWord = 4;
// u16 positions of the three heads in the threshold block.
constexpr uint16_t kYatThresholdHeadReadWord = 6;
constexpr uint16_t kYatThresholdHeadReadSentence = 7;
constexpr uint16_t kYatThresholdHeadChapter = 8;
constexpr uint32_t kYatThresholdTables = 3;

// The threshold set of a session: the record count of its head and the
// selected table (null before any table is selected). count records of 8
// bytes are readable at table.
struct YatThresholdSet {
  uint16_t count;
  const uint8_t* table;
};

// A head as read: its count and its three tables (index 0 = table 1), each
// with count records inside the section.
struct YatThresholdHead {
  uint16_t count;
  const uint8_t* tables[kYatThresholdTables];
};

// Reads the head at u16 position `position` (6, 7 or 8) of the section's
// threshold block into *out. Codes: 0; qvORVU_ERR_ARGUMENT for a null
// section or out, or a position other than 6-8; qvORVU_ERR_RESOURCE when
// the block offset, the head or any of its three tables (count records)
// lies outside the sectionBytes bytes (*out untouched then).
OrvuCode YatReadThresholdHead(const uint8_t* section, uint32_t sectionBytes, uint16_t position,
                              YatThresholdHead* out);

// Selects the table of a detection level in *set from head: count := the
// head's count; levels 0 and 1 take table 1, 2 table 2, 3 table 3; any
// other level keeps the table that set already holds. Null arguments are
// ignored.
void YatSelectThresholds(const YatThresholdHead* head, uint32_t level, YatThresholdSet* set);

// True when `code` has a threshold in set, with *t its value (Q13). False
// (and *t untouched) for a null set or table, or a code outside 2 .. count + 1:
// such a phone never fails.
bool YatThresholdOf(const YatThresholdSet* set, uint16_t code, int32_t* t);

}  // namespace Corvane::Evaluation::Scoring
