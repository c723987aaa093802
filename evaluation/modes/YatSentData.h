// The data block of the read-sentence mode: one zero-filled engine-heap
// block, a head followed by its regions, built at every start of the mode.
//
// Regions, in this order (maxFrames = speech limit in seconds x 100,
// words / phones = word / phone records of the compiled grammar):
//   alignment   maxFrames YatAlignEntry items: the scored alignment that
//               detection and scoring read (one-state silence and pause
//               models can give one entry per frame, so no fewer);
//   detection   phones + 2 x words + 1 YatDetectEntry items (a leading
//               insertion entry, per word its failed phones, its word entry
//               and its insertion entry);
//   pitch       maxFrames i16 values: the front-end's contour in Hz (0
//               unvoiced), cleaned into a normalised Q12 log contour.
// The per-frame features live in the common steps' frame store (sized by
// YatStart for maxFrames frames), the word DP entries in the block that
// YatDPWord takes for them, and the classification scratch of the scoring
// is taken in the closing step for the alignment's entry count: the head
// links all three.
#pragma once

#include <cstdint>

#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/network/YatGrammarTables.h"
#include "evaluation/scoring/YatSessionRecords.h"
#include "evaluation/scoring/YatThresholds.h"

namespace Corvane::Evaluation {

struct YatSentData {
  // The common steps' record: progress index (rec.index), candidate kind
  // (rec.kind, 1), replacement floor (rec.floor, -819200 = -100 nats Q13
  // before every recognition step), the scored entries and the words.
  YatRecResult rec;
  // Left and right edge contexts (phone codes, 0).
  uint16_t leftContext;
  uint16_t rightContext;
  // -1 once the alignment / the scoring resources are done.
  int32_t alignDone;
  int32_t resourcesLoaded;
  // Speech limit in frames the regions were sized for.
  uint32_t maxFrames;

  // Alignment region and its filled entries.
  Scoring::YatAlignEntry* align;
  uint32_t alignCapacity;
  uint16_t alignCount;
  // Detection region and its filled entries.
  Scoring::YatDetectEntry* detect;
  uint32_t detectCapacity;
  uint16_t detectCount;
  // The session's frame store and the bytes in use (frames x 78).
  const int16_t* features;
  uint32_t featureBytes;
  // Word DP result (entries owned by YatDPWord's block).
  Scoring::YatWordDpResult wordDp;
  // The result that the total-score slot copies and notice 260 points to.
  OrvuScore score;
  // The threshold set of the detection (selected by level at every
  // closing step; a level that selects nothing keeps the previous table).
  Scoring::YatThresholdSet thresholds;
  // Pitch region, its capacity and the values in use; the link where the
  // feature step leaves the front-end's contour.
  int16_t* pitch;
  uint32_t pitchCapacity;
  uint16_t pitchCount;
  YatPitchLink pitchLink;
};

// Region capacities of a block for the speech limit `maxFrames` and a
// grammar of `words` words and `phones` phones.
struct YatSentLayout {
  uint32_t alignEntries;
  uint32_t detectEntries;
  uint32_t pitchValues;
  // Bytes of the whole block (head, regions at 8-byte boundaries); 0 when
  // it would not fit in 32 bits.
  uint32_t totalBytes;
};
YatSentLayout YatSentDataLayout(uint32_t maxFrames, uint32_t words, uint32_t phones);

// The table part of the session's compiled grammar (u32 offset at 8 and
// size at 12 of its header), opened by YatGrammarTablesOpen: false when the
// session has no grammar or the part does not lie inside it or cannot be
// opened.
bool YatSentGrammarTables(const YatSession* session, YatGrammarTables* out);

// Word and phone records of the session's compiled grammar (0 and 0 when
// its table part cannot be opened).
void YatSentGrammarCounts(const YatSession* session, uint32_t* words, uint32_t* phones);

// Allocates, zero-fills and lays out the block for the session's speech
// limit (parameter word 2, clamped as at the start) and grammar; the
// candidate kind is 1 and the floor -819200. Codes: 0 and *out;
// qvORVU_ERR_ARGUMENT for a null argument; qvORVU_ERR_MEMORY when the heap
// has no room (*out null).
OrvuCode InitSentData(YatSession* session, YatSentData** out);

// Gives back the block and what its head owns (the common steps' entries
// and word blocks). Null is ignored.
void YatSentDataFree(YatCore* core, YatSentData* data);

}  // namespace Corvane::Evaluation
