// The records in which the scoring sessions keep their per-phone and
// per-word results: the alignment of each phone with its replacement score,
// the detected errors, and the word alignment. They live in the regions of
// a mode's data block; the common steps and the scoring modules write them,
// detection, scoring and the result slots read them.
//
// Alignment records of the scoring layer are a different record from the
// decoder's 12-byte segment (Evaluation::YatAlignEntry), hence the
// namespace Scoring.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation::Scoring {

// One aligned phone with its replacement score.
struct YatAlignEntry {
  // Phone code: 0 and 1 silence models, 2-49 speech phones, 50 the pause
  // between words.
  uint16_t phone;
  // Index of the reference phone in the compiled grammar's phone table.
  uint16_t refIndex;
  // First frame, and the frame after the last one (duration = end - start).
  uint16_t start;
  uint16_t end;
  // Replacement score, Q13 nats (8192 = 1.0), never below the floor of the
  // replacer context that made it (at most 0 for a phone whose own model is
  // among its candidates and which spans 3 frames or more).
  int32_t score;
};

// Detection levels.
constexpr uint16_t kYatDetectWord = 2;
constexpr uint16_t kYatDetectPhone = 4;
// The index of the place before the first word.
constexpr uint16_t kYatDetectBeforeFirst = 0xFFFF;

// One detected error.
struct YatDetectEntry {
  // kYatDetectWord or kYatDetectPhone.
  uint16_t level;
  // Word index, or reference phone index of a phone entry;
  // kYatDetectBeforeFirst for the place before the first word.
  uint16_t index;
  uint16_t errorType;
  // Lowest-score position: written into the first phone entry of a word by
  // the read-word form of detection only, else 0.
  uint16_t lowestPosition;
  // Read-word mode only, else 0.
  uint32_t wordIndex;
  uint32_t extra;
};

// Kinds of a word-alignment entry.
enum YatWordDpKind : uint16_t {
  kYatDpMatch = 0,
  kYatDpSubstitution = 1,
  kYatDpDeletion = 2,
  kYatDpInsertion = 3,
  // An inserted item recognised with confidence (confidence-weighted mode).
  kYatDpConfidentInsertion = 4,
};

struct YatWordDpEntry {
  // A YatWordDpKind.
  uint16_t kind;
  // The reference item of a match or deletion; the recognised item of a
  // substitution or insertion.
  uint16_t word;
  // The reference item of a substitution, else 0.
  uint16_t refWord;
};

struct YatWordDpResult {
  // Q13: (matches - insertions) * 8192 / reference items (truncating toward
  // zero; negative when insertions outnumber matches); 0 for no reference.
  int32_t accuracy;
  // Q13: matches * 8192 / reference items, 0-8192; 0 for no reference.
  uint16_t correctRatio;
  // Entries written, in reading order.
  uint16_t count;
  // Set by the caller before the alignment, with room for reference items +
  // recognised items entries (the longest alignment possible).
  YatWordDpEntry* entries;
};

}  // namespace Corvane::Evaluation::Scoring
