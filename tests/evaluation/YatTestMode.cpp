/*
 * Fills the slots of a session mode with a small state machine for tests. Start prepares the mode
 * data and the decoder's start record, then each RunStep call looks at the progress flags and does
 * the first stage not yet done. Those flags are split between the session and the mode data, which
 * hangs on session->modeData and is shared by the functions here. Start has to come first: without
 * mode data, RunStep and the total score answer qvORVU_ERR_STATE.
 */
#include "evaluation/YatTestMode.h"

#include <cstring>

namespace Corvane::Evaluation::Testing {

namespace {

// Active-node limit of the histogram pruning, as in the read-sentence mode.
constexpr uint16_t kTestModeMaxActive = 200;

YatTestModeData* DataOf(YatSession* session) { return static_cast<YatTestModeData*>(session->modeData); }

// Frees what the mode data owns before the block itself, because the pointers live inside that
// block. Clearing modeData makes a second call skip these frees.
void TestModeRelease(YatSession* session) {
  if (session == nullptr) return;
  YatCore* core = YatStepCore(session);
  YatTestModeData* data = DataOf(session);
  if (data != nullptr && core != nullptr) {
    YatRecResultRelease(core, &data->rec);
    YatHeapFree(core, data->words.entries);
    YatHeapFree(core, data);
  }
  session->modeData = nullptr;
  YatStepsRelease(session);
}

// The mode's part of the decoder's start record (the read-sentence mode's
// values but for `kind`); YatStart fills the rest.
void FillDecodePart(YatDecodeParams* start, uint16_t kind) {
  start->kind = kind;
  start->maxActive = kTestModeMaxActive;
  start->resultSlots = 0;
  start->beam = kYatBeamDefault;
  start->endRatio = 0;
  start->endTarget = 0;
  start->fallback = -1;
}

OrvuCode TestModeStart(YatSession* session, uint16_t kind) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatStepCore(session);
  if (core == nullptr) return qvORVU_ERR_ARGUMENT;
  if (session->modeData == nullptr) {
    session->modeData = YatHeapAlloc(core, sizeof(YatTestModeData));
    if (session->modeData == nullptr) return qvORVU_ERR_MEMORY;
  } else {
    // On a restart the block is reused, so its result and word entries must go before the memset
    // below wipes the only pointers to them.
    YatRecResultRelease(core, &DataOf(session)->rec);
    YatHeapFree(core, DataOf(session)->words.entries);
  }
  YatTestModeData* data = DataOf(session);
  std::memset(data, 0, sizeof(YatTestModeData));
  data->rec.kind = 1;
  data->rec.floor = kYatReplacerFloor;
  FillDecodePart(&session->decStart, kind);
  return YatStart(session);
}

// A Start slot takes only the session, so the kind is fixed at compile time, and each kind gets a
// function address of its own.
template <uint16_t Kind>
OrvuCode TestModeStartAs(YatSession* session) {
  return TestModeStart(session, Kind);
}

// One Start per decoder kind 0-4.
constexpr uint16_t kKindCount = kYatDecodeFuzzy + 1u;
// Indexed by kind, so the order must follow the numeric values of YatDecodeKind.
constexpr OrvuCode (*kStarts[kKindCount])(YatSession*) = {
    &TestModeStartAs<kYatDecodeAlign>, &TestModeStartAs<kYatDecodeTrack>, &TestModeStartAs<kYatDecodeResync>,
    &TestModeStartAs<kYatDecodeCommand>, &TestModeStartAs<kYatDecodeFuzzy>,
};

OrvuCode TestModeRunStep(YatSession* session) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  YatTestModeData* data = DataOf(session);
  if (data == nullptr) return qvORVU_ERR_STATE;
  if (session->nEnd == -1) return qvORVU_DONE;
  if (session->bFeaturesDone == 0) return YatProcessFtr(session, 0, -1);
  if (data->alignDone == 0) {
    const OrvuCode code = YatGetFaResult(session, &data->rec);
    // Stored before the branches, so a test can still read a reject or an error code afterwards.
    data->alignCode = code;
    if (code == qvORVU_OK) {
      data->alignDone = -1;
      return qvORVU_OK;
    }
    if (code == qvORVU_REJECT) {
      // With nEnd at -1 the next RunStep stops at its first check with qvORVU_DONE and never
      // reaches the later stages.
      session->nEnd = -1;
      session->nLastStatus = qvORVU_DONE;
      session->nReject = -1;
      return YatNotifyResult(session);
    }
    return YatStepError(session, code);
  }
  if (data->resourcesLoaded == 0) {
    const OrvuCode code = YatCreatResource(session);
    if (code != qvORVU_OK) return YatStepError(session, code);
    data->rec.kind = 1;
    data->resourcesLoaded = -1;
    return qvORVU_OK;
  }
  if (session->bRecDone == 0) {
    data->rec.floor = kYatReplacerFloor;
    const OrvuCode code = YatGetRecResult(session, &data->rec);
    // Only a code with the top bit set counts as a failure, and only while the session has not
    // ended. Other codes go to the caller unchanged, and this stage repeats until bRecDone is set.
    if ((code & 0x80000000u) != 0 && session->nEnd != -1) return YatStepError(session, code);
    return code;
  }
  const OrvuCode code = YatDPWord(session, &data->rec, &data->words);
  if (code != qvORVU_OK) return YatStepError(session, code);
  session->nEnd = -1;
  session->nLastStatus = qvORVU_DONE;
  return YatNotifyResult(session);
}

OrvuCode TestModeTotalScore(YatSession* session, const OrvuUnitIndex* unit, OrvuScore* score) {
  if (session == nullptr || unit == nullptr || score == nullptr) return qvORVU_ERR_ARGUMENT;
  const YatTestModeData* data = DataOf(session);
  if (data == nullptr) return qvORVU_ERR_STATE;
  return YatGetTotalScore(session, &data->score, score);
}

OrvuCode (*StartOf(uint16_t kind))(YatSession*) { return kind < kKindCount ? kStarts[kind] : nullptr; }

YatModeSlots MakeSlots(uint16_t kind, bool withTotalScore) {
  return YatModeSlots{StartOf(kind), &TestModeRunStep, &TestModeRelease,
                      nullptr,       nullptr,          withTotalScore ? &TestModeTotalScore : nullptr};
}

// The tables of kinds 0-4 and one (null Start) for every other kind.
struct TestModeTables {
  TestModeTables() {
    // The bound is inclusive: row kKindCount (5) is the extra one, where StartOf finds no entry
    // and gives null.
    for (uint16_t k = 0; k <= kKindCount; ++k) {
      for (uint16_t m = 0; m < kYatModeCount; ++m) rows[k][m] = MakeSlots(k, m < kYatModeFuzzyRecognition);
    }
  }
  YatModeSlots rows[kKindCount + 1u][kYatModeCount];
};

const TestModeTables& Tables() {
  // Built on the first call and kept until the program ends, so the row pointers handed out stay
  // valid.
  static const TestModeTables tables;
  return tables;
}

}  // namespace

YatModeSlots YatTestModeSlots(uint16_t kind) { return MakeSlots(kind, true); }

const YatModeSlots* YatTestModeTable(uint16_t kind) {
  return Tables().rows[kind < kKindCount ? kind : kKindCount];
}

// Checks the Start slot against kStarts before the cast, since modeData is untyped and another
// mode would keep a different record there. The result is also null before Start has allocated the
// data.
const YatTestModeData* YatTestModeDataOf(const YatSession* session) {
  if (session == nullptr || session->slots.pfnStart == nullptr) return nullptr;
  bool ours = false;
  for (uint16_t k = 0; k < kKindCount; ++k) ours = ours || session->slots.pfnStart == kStarts[k];
  return ours ? static_cast<const YatTestModeData*>(session->modeData) : nullptr;
}

}  // namespace Corvane::Evaluation::Testing
