#include "evaluation/modes/YatSentData.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/network/YatGrammarTables.h"

namespace Corvane::Evaluation {

namespace {

// Compiled grammar header: u32 table part offset at 8, its size at 12.
constexpr uint32_t kGrammarHeadBytes = 24;
constexpr uint32_t kTableOffsetAt = 8;
constexpr uint32_t kTableSizeAt = 12;
constexpr uint64_t kRegionAlign = 8;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t AlignUp(uint64_t n) { return (n + kRegionAlign - 1u) & ~(kRegionAlign - 1u); }

}  // namespace

YatSentLayout YatSentDataLayout(uint32_t maxFrames, uint32_t words, uint32_t phones) {
  YatSentLayout layout{};
  layout.alignEntries = maxFrames;
  const uint64_t detect = static_cast<uint64_t>(phones) + 2u * static_cast<uint64_t>(words) + 1u;
  layout.detectEntries = detect > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(detect);
  layout.pitchValues = maxFrames;
  const uint64_t total = AlignUp(sizeof(YatSentData)) +
                         AlignUp(static_cast<uint64_t>(maxFrames) * sizeof(Scoring::YatAlignEntry)) +
                         AlignUp(detect * sizeof(Scoring::YatDetectEntry)) +
                         AlignUp(static_cast<uint64_t>(maxFrames) * sizeof(int16_t));
  layout.totalBytes = total > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(total);
  return layout;
}

void YatSentGrammarCounts(const YatSession* session, uint32_t* words, uint32_t* phones) {
  *words = 0;
  *phones = 0;
  if (session == nullptr || session->pGrammar == nullptr || session->nGrammarBytes < kGrammarHeadBytes) return;
  const uint64_t offset = ReadU32(session->pGrammar + kTableOffsetAt);
  const uint64_t size = ReadU32(session->pGrammar + kTableSizeAt);
  if (offset + size > session->nGrammarBytes) return;
  YatGrammarTables tables{};
  if (YatGrammarTablesOpen(session->pGrammar + offset, static_cast<uint32_t>(size), &tables) != qvORVU_OK) return;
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
  YatSentGrammarCounts(session, &words, &phones);
  const YatSentLayout layout = YatSentDataLayout(maxFrames, words, phones);
  if (layout.totalBytes == 0u) return qvORVU_ERR_MEMORY;
  auto* base = static_cast<uint8_t*>(YatHeapAlloc(core, layout.totalBytes));
  if (base == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(layout.totalBytes, base);

  auto* data = reinterpret_cast<YatSentData*>(base);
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
  YatRecResultRelease(core, &data->rec);
  YatHeapFree(core, data->wordDp.entries);
  YatHeapFree(core, data);
}

}  // namespace Corvane::Evaluation
