/*
 * Sizes, builds and releases the single heap block behind a read sentence. The grammar's table
 * part supplies word and phone counts, these and the frame limit give the layout, and the layout's
 * total is allocated, zeroed and cut into regions. Sizing and cutting are two separate
 * calculations that must keep the same region order and the same rounding. A change to one without
 * the other would make regions overlap or run past the block.
 */
#include "evaluation/modes/YatSentData.h"

#include "evaluation/YatStepBytes.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

namespace {

// Compiled grammar header: u32 table part offset at 8, its size at 12.
constexpr uint32_t kGrammarHeadBytes = 24;
constexpr uint32_t kTableOffsetAt = 8;
constexpr uint32_t kTableSizeAt = 12;
constexpr uint64_t kRegionAlign = 8;

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 13 becomes 16, and 16
// stays 16. The mask works only while kRegionAlign is a power of two.
uint64_t AlignUp(uint64_t n) { return (n + kRegionAlign - 1u) & ~(kRegionAlign - 1u); }

}  // namespace

YatSentLayout YatSentDataLayout(uint32_t maxFrames, uint32_t words, uint32_t phones) {
  YatSentLayout layout{};
  layout.alignEntries = maxFrames;
  // Worked out in 64 bits so that large counts cannot wrap. 10 phones and 3 words give 10 + 6 + 1
  // = 17 entries.
  const uint64_t detect = static_cast<uint64_t>(phones) + 2u * static_cast<uint64_t>(words) + 1u;
  layout.detectEntries = detect > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(detect);
  layout.pitchValues = maxFrames;
  // Uses the unclamped detect value, so whenever detectEntries had to be clamped the total also
  // exceeds 32 bits and is reported as 0. A clamped capacity therefore never reaches an
  // allocation.
  const uint64_t total = AlignUp(sizeof(YatSentData)) +
                         AlignUp(static_cast<uint64_t>(maxFrames) * sizeof(Scoring::YatAlignEntry)) +
                         AlignUp(detect * sizeof(Scoring::YatDetectEntry)) +
                         AlignUp(static_cast<uint64_t>(maxFrames) * sizeof(int16_t));
  layout.totalBytes = total > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(total);
  return layout;
}

bool YatSentGrammarTables(const YatSession* session, YatGrammarTables* out) {
  if (session == nullptr || session->pGrammar == nullptr || session->nGrammarBytes < kGrammarHeadBytes) return false;
  uint32_t offset = 0;
  uint32_t size = 0;
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
  // and pass the test.
  if (!YatStepRead32(session->pGrammar, session->nGrammarBytes, kTableOffsetAt, &offset) ||
      !YatStepRead32(session->pGrammar, session->nGrammarBytes, kTableSizeAt, &size) ||
      static_cast<uint64_t>(offset) + size > session->nGrammarBytes) {
    return false;
  }
  return YatGrammarTablesOpen(session->pGrammar + offset, size, out) == qvORVU_OK;
}

void YatSentGrammarCounts(const YatSession* session, uint32_t* words, uint32_t* phones) {
  *words = 0;
  *phones = 0;
  YatGrammarTables tables{};
  if (!YatSentGrammarTables(session, &tables)) return;
  *words = tables.wordCount;
  *phones = tables.phoneCount;
}

OrvuCode InitSentData(YatSession* session, YatSentData** out) {
  if (session == nullptr || out == nullptr || session->pInstance == nullptr || session->pParams == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  *out = nullptr;
  YatCore* core = YatCoreOf(session->pInstance);
  const uint32_t maxFrames = YatSpeechFrames(session->pParams);
  uint32_t words = 0;
  uint32_t phones = 0;
  // A grammar that cannot be opened is not an error here: both counts are 0 and the block still
  // gets one detection entry.
  YatSentGrammarCounts(session, &words, &phones);
  const YatSentLayout layout = YatSentDataLayout(maxFrames, words, phones);
  if (layout.totalBytes == 0u) return qvORVU_ERR_MEMORY;
  auto* base = static_cast<uint8_t*>(YatHeapAlloc(core, layout.totalBytes));
  if (base == nullptr) return qvORVU_ERR_MEMORY;
  // The zero fill is also the starting state: alignDone and resourcesLoaded at 0 make
  // YatRunSentence begin with its early stages, and the region counts start empty.
  YatMemZero(layout.totalBytes, base);

  auto* data = reinterpret_cast<YatSentData*>(base);
  // Walks the regions in the order YatSentDataLayout summed them, rounding each size up to 8 bytes
  // again.
  uint64_t at = AlignUp(sizeof(YatSentData));
  data->align = reinterpret_cast<Scoring::YatAlignEntry*>(base + at);
  data->alignCapacity = layout.alignEntries;
  at += AlignUp(static_cast<uint64_t>(layout.alignEntries) * sizeof(Scoring::YatAlignEntry));
  data->detect = reinterpret_cast<Scoring::YatDetectEntry*>(base + at);
  data->detectCapacity = layout.detectEntries;
  at += AlignUp(static_cast<uint64_t>(layout.detectEntries) * sizeof(Scoring::YatDetectEntry));
  data->pitch = reinterpret_cast<int16_t*>(base + at);
  data->pitchCapacity = layout.pitchValues;
  data->maxFrames = maxFrames;
  data->rec.kind = 1;
  data->rec.floor = kYatReplacerFloor;
  *out = data;
  return qvORVU_OK;
}

void YatSentDataFree(YatCore* core, YatSentData* data) {
  if (data == nullptr) return;
  // What the head owns goes first, since the pointers to it lie inside the block. The align,
  // detect and pitch regions are part of the block and must not be freed on their own.
  YatRecResultRelease(core, &data->rec);
  YatHeapFree(core, data->wordDp.entries);
  YatHeapFree(core, data);
}

}  // namespace Corvane::Evaluation
