// The start and the end of a session: YatStart, the notices, YatStepError,
// YatNotifyResult and the release of the steps' blocks.
#include "evaluation/YatStepBytes.h"
#include "evaluation/YatSteps.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/frontend/YatFront.h"
#include "evaluation/grammar/YatGrmTables.h"

namespace Corvane::Evaluation {

namespace {

// The silence wait that counts as "not set" (parameter word 4 = -1), and
// the value a start uses for it, in ms.
constexpr uint32_t kSilenceWaitUnset = 0xFFFFFFFFu;
// With the 1000 ms default the detector counts (1000 - 500) / 10 = 50 frames of silence.
constexpr int32_t kSilenceWaitDefaultMs = 1000;
// The detector counts the silence wait from this many ms on, in 10 ms
// frames.
constexpr int32_t kSilenceWaitBaseMs = 500;
constexpr int32_t kFrameMs = 10;

// Logs `text` and returns `code`.
OrvuCode Fail(YatSession* session, const char* text, OrvuCode code) {
  YatLog(YatStepCore(session), text);
  return code;
}

// Puts the per-utterance words back to their starting state, so nothing from an earlier utterance
// leaks into the next. The need-audio flag is the one word that starts set, which makes the first
// feature step begin by draining queued audio.
void ClearStepWords(YatSession* session) {
  session->nReject = 0;
  session->nLastStatus = 0;
  session->bSpeechStarted = 0;
  session->bAllDrained = 0;
  session->bNeedAudio = -1;
  session->bFeaturesDone = 0;
  session->bStopReported = 0;
  session->bResultKept = 0;
  session->bRecDone = 0;
  session->bHighLevel = 0;
  session->bLowLevel = 0;
  session->nFrameCount = 0;
  session->nFramesDecoded = 0;
  // The alignment pointer is only dropped here; no block is freed through it.
  session->pAlign = nullptr;
  session->nAlignCount = 0;
}

// The frame store: room for the speech limit, kept when it has that room.
OrvuCode PrepareFrameStore(YatSession* session, uint32_t frames) {
  YatCore* core = YatStepCore(session);
  // A larger store is reused as it is, old contents included. After a 10 s limit (1000 frames), a
  // 5 s limit keeps the block, while 30 s (3000 frames) replaces it.
  if (session->pFrameStore != nullptr && session->nFrameStoreFrames >= frames) return qvORVU_OK;
  // The old block goes back before the new one is taken, so the two never coexist. Pointer and
  // capacity are cleared together, so a failed allocation leaves an empty store that the next
  // start tries to allocate again.
  YatHeapFree(core, session->pFrameStore);
  session->pFrameStore = nullptr;
  session->nFrameStoreFrames = 0;
  const uint64_t bytes = static_cast<uint64_t>(frames) * kYatFeatureBytes;
  // The product is formed in 64 bits because the allocator takes a 32-bit size; a narrowed product
  // could give a block too small for its frame count.
  if (bytes > 0xFFFFFFFFu) return qvORVU_ERR_MEMORY;
  int16_t* store = static_cast<int16_t*>(YatHeapAlloc(core, static_cast<uint32_t>(bytes)));
  if (store == nullptr) return qvORVU_ERR_MEMORY;
  session->pFrameStore = store;
  session->nFrameStoreFrames = frames;
  return qvORVU_OK;
}

}  // namespace

uint32_t YatSpeechFrames(const OrvuParamBlock* params) {
  // Null parameters take the same path as 0: a limit of 12 s gives 1200 frames, while 0, 45 or no
  // parameters give 3000.
  uint32_t seconds = params != nullptr ? params->maxSpeechSeconds : 0u;
  if (seconds == 0u || seconds > kYatMaxSpeechSeconds) seconds = kYatMaxSpeechSeconds;
  return seconds * 100u;
}

// The callback runs inside this call, on the caller's thread, and its return is awaited before the
// step goes on. Without an instance or a callback the notice is dropped silently.
void YatNotify(YatSession* session, uint32_t code, uint32_t arg, void* data) {
  if (session == nullptr || session->pInstance == nullptr) return;
  YatCore* core = YatCoreOf(session->pInstance);
  const SoundUtility::OrvuNotifyFn notify = core->block.pfnNotify;
  if (notify == nullptr) return;
  notify(core->block.pUserData, session->pInstance, code, arg, data);
}

// The steps run in a fixed order and a failure returns at once without undoing the earlier ones.
// Blocks already taken stay in the session, where the next start reuses or replaces them and
// YatStepsRelease frees them.
OrvuCode YatStart(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr || session->pParams == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatCore* core = YatStepCore(session);
  const OrvuParamBlock* params = session->pParams;

  // 1. Step words.
  ClearStepWords(session);

  // 2. A fresh zeroed work buffer.
  YatHeapFree(core, session->pWork);
  // The result is stored straight into the session, so on failure the field is null and no longer
  // names the freed block.
  session->pWork = static_cast<uint8_t*>(YatHeapAlloc(core, kYatStepWorkBytes));
  if (session->pWork == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(kYatStepWorkBytes, session->pWork);

  // 3. Front-end settings (the front-end converts the input rate to its
  // internal 16 kHz itself).
  YatFront* front = session->pFront;
  if (front == nullptr) return Fail(session, "ERROR:\tYatFrontSetSampleRate Return Error\n", qvORVU_ERR_ARGUMENT);
  OrvuCode code = YatFrontSetSampleRate(front, params->sampleRateHz);
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatFrontSetSampleRate Return Error\n", code);
  code = YatFrontSetVad(front, params->vadSwitch == 0u);
  if (code != qvORVU_OK) return code;
  code = YatFrontSetDiscard(front, static_cast<int32_t>(params->discardMs));
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatFrontSetDiscard Return Error\n", code);
  code = YatFrontSetResponseTime(front, static_cast<int32_t>(params->responseTimeoutMs));
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatFrontSetResponseTime Return Error\n", code);
  const int32_t waitMs =
      params->silenceWaitMs == kSilenceWaitUnset ? kSilenceWaitDefaultMs : static_cast<int32_t>(params->silenceWaitMs);
  // Integer division rounds toward zero, so the test is slightly looser than 500 ms: 495 gives -5
  // / 10 = 0 and passes, 490 gives -1 and is refused.
  if ((waitMs - kSilenceWaitBaseMs) / kFrameMs < 0) {
    return Fail(session, "ERROR:\tYatStart::YatFrontSetSilWaitTime Return Error\n", qvORVU_ERR_ARGUMENT);
  }
  code = YatFrontSetSilWaitTime(front, waitMs);
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatFrontSetSilWaitTime Return Error\n", code);
  YatMfccMeanRecord means{};
  // The setter takes a whole record, so the current one is read first to keep its other fields,
  // and only the means are overwritten. If the read fails, the record is zeroed again in case it
  // was partly filled.
  if (YatFrontGetCMN(&front->mfcc, &means) != qvORVU_OK) means = YatMfccMeanRecord{};
  for (uint32_t k = 0; k < kYatCepstra; ++k) means.mean[k] = session->aCmn.mean[k];
  code = YatFrontSetCMN(&means, &front->mfcc);
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatFrontSetCMN Return Error\n", code);
  code = YatFrontReset(front, nullptr, 0);
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatFrontReset Return Error\n", code);

  // 4. Command recognition starts its decoders itself.
  if (session->pIdList != nullptr) return qvORVU_OK;

  // 5. The decoder's start record and the stream.
  const uint32_t frames = YatSpeechFrames(params);
  // The model set outlives a single utterance: later starts find it loaded, until YatStepsRelease
  // clears the pointer.
  if (session->pModels == nullptr) {
    code = YatModelSetLoad(core, session->pFrontSection, session->nFrontSectionBytes, &session->pModels);
    if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatDecFtrBegin Return Error\n", code);
  }
  // This must come before the start record is filled, since it may replace the block whose address
  // is copied there.
  code = PrepareFrameStore(session, frames);
  if (code != qvORVU_OK) return code;
  // The mode's Start has filled its part of the record (kind, maxActive,
  // resultSlots, beam, endRatio, endTarget, fallback); those stay as they
  // are. The rest comes from the parameters and the session.
  YatDecodeParams& start = session->decStart;
  // This is the current limit, not the store's capacity, which can be larger when an earlier block
  // was kept.
  start.maxFrames = frames;
  start.grammarOption = static_cast<uint16_t>(params->grammarOption & 0xFFFFu);
  start.features = session->pFrameStore;
  // Word 13 is 0 by default: the end-of-utterance test runs every frame.
  start.endCheck = params->decoderOption == 0u ? 1u : 0u;
  start.models = session->pModels;
  code = YatDecFtrBegin(session->pDecoder, session->pGrammar, session->nGrammarBytes, &start);
  if (code != qvORVU_OK) return Fail(session, "ERROR:\tYatStart::YatDecFtrBegin Return Error\n", code);
  return qvORVU_OK;
}

// The end marker and status are written before the Release slot runs, so that function already
// sees an ended session. The code is passed through even for a null session, so a caller can
// return this call directly.
OrvuCode YatStepError(YatSession* session, OrvuCode code) {
  if (session == nullptr) return code;
  session->nEnd = -1;
  session->nLastStatus = code;
  if (session->slots.pfnRelease != nullptr) session->slots.pfnRelease(session);
  return code;
}

OrvuCode YatNotifyResult(YatSession* session) {
  if (session != nullptr) YatNotify(session, kYatNoticeResult, session->nMode, session->modeData);
  return qvORVU_DONE;
}

void YatNotifySpeechEnd(YatSession* session) {
  if (session == nullptr) return;
  YatNotify(session, kYatNoticeSpeech, kYatSpeechEnd, nullptr);
  // The flag is set whether or not a callback received the notice. It is not tested here, so the
  // caller has to check it to avoid a second report; ClearStepWords resets it.
  session->bStopReported = -1;
}

OrvuCode YatGetTotalScore(YatSession* session, const OrvuScore* holder, OrvuScore* score) {
  if (holder == nullptr || score == nullptr) return qvORVU_ERR_ARGUMENT;
  *score = *holder;
  if (session != nullptr) {
    YatLog(YatStepCore(session), "YatGetTotalScore the score is: ");
    YatLog(YatStepCore(session), "\n");
  }
  return qvORVU_OK;
}

OrvuCode YatGetUnitDetail(const YatUnitRecord* units, uint16_t unitCount, uint16_t unit, YatUnitDetail* out) {
  // With a count of 0 every unit fails this test, so the state error below arises only for a null
  // list with a nonzero count.
  if (out == nullptr || unit >= unitCount) return qvORVU_ERR_ARGUMENT;
  if (units == nullptr) return qvORVU_ERR_STATE;
  const YatUnitRecord& record = units[unit];
  out->kind = record.kind;
  out->position = record.place;
  const bool unplaced = record.place.word == kOrvuWholeUnit && record.place.phone == kOrvuWholeUnit;
  // A kind 1 unit placed at a particular word therefore reports 0 even when its record holds a
  // score.
  out->score = (record.kind == 3u || unplaced) ? record.score : 0;
  return qvORVU_OK;
}

// Example with s = 30, w = 10, p = 40, base 0: areas of 16000, 800 and 1600 bytes, offsets 0,
// 16000, 16800 and 18400, and a return of 234000 + 18400 + 8096 = 260496. The base shifts the
// offsets but is not part of the returned size.
uint32_t YatScoreWorkLayout(const YatSession* session, uint32_t offsets[4], uint32_t base) {
  if (session == nullptr || offsets == nullptr) return 0;
  const uint64_t s = YatSpeechFrames(session->pParams) / 100u;
  uint64_t w = 0;
  uint64_t p = 0;
  const uint8_t* grammar = session->pGrammar;
  const uint32_t bytes = session->nGrammarBytes;
  uint32_t tableOffset = 0;
  uint32_t wordBytes = 0;
  uint32_t phoneBytes = 0;
  // The table offset must be read first, since both sizes lie relative to it. If any read fails,
  // both counts stay 0. The 64-bit sum keeps a large offset from wrapping to a small one.
  if (YatStepRead32(grammar, bytes, 8u, &tableOffset) &&
      YatStepRead32(grammar, bytes, static_cast<uint64_t>(tableOffset) + kYatGrmOffWordSize, &wordBytes) &&
      YatStepRead32(grammar, bytes, static_cast<uint64_t>(tableOffset) + kYatGrmOffPhoneSize, &phoneBytes)) {
    w = wordBytes / kYatGrmWordBytes;
    p = phoneBytes / kYatGrmPhoneBytes;
  }
  // The division comes before the last multiplication and drops the remainder: 10 s gives 1000 / 3
  // = 333 records, or 5328 bytes.
  const uint64_t frames = s * 100u / 3u * 16u;
  const uint64_t units = (p + w) * 16u;
  const uint64_t words = w * 160u;
  const uint64_t b = base;
  const uint64_t o[4] = {b, b + frames, b + frames + units, b + frames + units + words};
  // Values beyond 32 bits are held at the maximum instead of wrapping, so an oversized layout
  // cannot look like a small one.
  for (uint32_t k = 0; k < 4; ++k) offsets[k] = o[k] > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(o[k]);
  const uint64_t total = s * 7800u + frames + units + words + 8096u;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

void YatStepsRelease(YatSession* session) {
  if (session == nullptr || session->pInstance == nullptr) return;
  YatCore* core = YatStepCore(session);
  YatHeapFree(core, session->pWork);
  session->pWork = nullptr;
  YatHeapFree(core, session->pFrameStore);
  session->pFrameStore = nullptr;
  session->nFrameStoreFrames = 0;
  // The start record holds its own copy of the store's address, which would dangle if only the
  // session's pointer were cleared.
  session->decStart.features = nullptr;
  YatHeapFree(core, session->hmm.section);
  // The whole record is reset, so no size or selection derived from the freed section survives.
  session->hmm = YatHmmResRecord{};
  YatHeapFree(core, session->pCompilerSection);
  session->pCompilerSection = nullptr;
  session->nCompilerSectionBytes = 0;
  // This points into the section just freed, so it is cleared but not freed itself.
  session->pCompilerTable = nullptr;
  if (session->pTriphones != nullptr) {
    // The table's contents go first, while the structure that refers to them still exists; then
    // the structure's own block.
    YatTriphoneTableFree(core, session->pTriphones);
    YatHeapFree(core, session->pTriphones);
    session->pTriphones = nullptr;
  }
  YatModelSetFree(core, session->pModels);
  session->pModels = nullptr;
  session->decStart.models = nullptr;
}

}  // namespace Corvane::Evaluation
