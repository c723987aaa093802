/*
 * Rates an aligned phone by how far its own triphone model outscores a log-sum of rival models,
 * using one small Viterbi for both sides. YatGetReplacerScore turns phone codes into model ids,
 * checks the segment, then takes YatPhoneOwnScore less YatPhoneRivalScore. Both score functions
 * widen the segment, feed its frames in order to ViterbiFrame and let ViterbiResult average the
 * last slot. The frame passed with first set must come before the others, since it gives the slots
 * their starting values. Rival slots sit in a block from ctx->core that is freed before the result
 * is stored.
 */
#include "evaluation/scoring/YatReplacer.h"

#include <cstdint>

#include "evaluation/core/YatFeatureFormat.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation::Scoring {

namespace {

// Bytes of one candidate's work record: three i32 state slots and a spare.
constexpr uint32_t kRivalRecordBytes = 16;
constexpr uint32_t kSlots = 3;

// a + b, held at kYatScoreFloor from below and INT32_MAX from above.
int32_t SatAdd(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  if (sum < kYatScoreFloor) return kYatScoreFloor;
  if (sum > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(sum);
}

// The slot of emitting state k (0-based) of an n-state model: a one-state
// model keeps its score in the third slot.
uint32_t SlotOf(uint16_t n, uint32_t k) { return n == 1 ? kSlots - 1 : k; }

// Moves start back, or lets the segment run on, until it spans `need`
// frames.
void Widen(uint32_t need, uint32_t* start, uint32_t* d) {
  if (*d >= need) return;
  // With need 3, start 10 and d 1, two frames are missing, so the segment becomes frames 8 to 10.
  // With start 1 it cannot move back that far and runs over frames 1 to 3 instead.
  const uint32_t missing = need - *d;
  if (*start >= missing) *start -= missing;
  *d = need;
}

const int16_t* Frame(const YatReplacerCtx* ctx, uint32_t f) {
  // The frame number is widened before the multiplication so the offset cannot wrap. There is no
  // bounds check here: SegmentOf has to accept the segment first.
  return ctx->features + static_cast<uint64_t>(f) * kYatFeatureDims;
}

// One frame of the left-to-right Viterbi of `model` on the slots s.
void ViterbiFrame(const YatModelSet* set, const YatHmmModel& model, const int16_t* features, bool first,
                  int32_t* s) {
  const uint16_t n = model.stateCount;
  if (first) {
    s[SlotOf(n, 0)] = YatStateScore(set, model.state[0], features);
    // Holding the later states at the floor makes paths begin in the first state.
    for (uint32_t k = 1; k < n; ++k) s[SlotOf(n, k)] = kYatScoreFloor;
    return;
  }
  // Going from the last state down keeps s[k - 1] at its value from the previous frame. Counting
  // upwards would let a path cross several states within one frame.
  for (uint32_t k = n - 1; k >= 1; --k) {
    const YatHmmState& prev = set->states[model.state[k - 1]];
    const YatHmmState& self = set->states[model.state[k]];
    const int32_t enter = SatAdd(s[SlotOf(n, k - 1)], -int32_t{prev.exitCost});
    const int32_t stay = SatAdd(s[SlotOf(n, k)], -int32_t{self.selfLoopCost});
    s[SlotOf(n, k)] = SatAdd(enter > stay ? enter : stay, YatStateScore(set, model.state[k], features));
  }
  const YatHmmState& firstState = set->states[model.state[0]];
  const uint32_t slot = SlotOf(n, 0);
  s[slot] = SatAdd(SatAdd(s[slot], YatStateScore(set, model.state[0], features)),
                   -int32_t{firstState.selfLoopCost});
}

// The last state's slot less its exit cost, divided by d (toward zero).
int32_t ViterbiResult(const YatModelSet* set, const YatHmmModel& model, const int32_t* s, uint32_t d) {
  const uint16_t n = model.stateCount;
  const YatHmmState& last = set->states[model.state[n - 1]];
  const int32_t total = SatAdd(s[SlotOf(n, n - 1)], -int32_t{last.exitCost});
  // d must not be 0. Both score functions ensure this by widening to at least one frame. A total
  // of -10 over 4 frames gives -2.
  return static_cast<int32_t>(int64_t{total} / int64_t{d});
}

bool ModelUsable(const YatModelSet* set, uint16_t id) {
  if (id >= set->modelCount) return false;
  const YatHmmModel& model = set->models[id];
  // The Viterbi helpers index states and slots without checks, so a model has to pass here first.
  // A count of at least 1 also keeps n - 1 a valid index.
  if (model.stateCount < 1 || model.stateCount > kYatMaxEmittingStates) return false;
  for (uint32_t k = 0; k < model.stateCount; ++k) {
    if (model.state[k] >= set->stateCount) return false;
  }
  return true;
}

// Recomputes start and d from the phone on each call, so an earlier widening does not carry over.
// The end is exclusive, and an end at or before the start counts as zero frames. Both outputs are
// written even when the result is false.
bool SegmentOf(const Evaluation::YatAlignEntry& faPhone, uint32_t need, uint32_t frameCount, uint32_t* start,
               uint32_t* d) {
  *start = faPhone.start;
  *d = faPhone.end > faPhone.start ? uint32_t{faPhone.end} - faPhone.start : 0;
  Widen(need, start, d);
  return uint64_t{*start} + *d <= frameCount;
}

bool CtxUsable(const YatReplacerCtx* ctx) {
  return ctx != nullptr && ctx->models != nullptr && ctx->features != nullptr;
}

}  // namespace

int32_t YatPhoneOwnScore(const Evaluation::YatAlignEntry& faPhone, const YatModelList& list,
                         const YatReplacerCtx* ctx) {
  if (!CtxUsable(ctx) || !ModelUsable(ctx->models, list.own)) return kYatScoreFloor;
  const YatHmmModel& model = ctx->models->models[list.own];
  uint32_t start = 0;
  uint32_t d = 0;
  // A path advances at most one state per frame, so an n-state model needs n frames before its
  // last state can hold a real score.
  if (!SegmentOf(faPhone, model.stateCount, ctx->frameCount, &start, &d)) return kYatScoreFloor;
  int32_t s[kSlots] = {kYatScoreFloor, kYatScoreFloor, kYatScoreFloor};
  for (uint32_t t = 0; t < d; ++t) ViterbiFrame(ctx->models, model, Frame(ctx, start + t), t == 0, s);
  return ViterbiResult(ctx->models, model, s, d);
}

OrvuCode YatPhoneRivalScore(YatReplacerCtx* ctx, const Evaluation::YatAlignEntry& faPhone,
                            const YatModelList& list, int32_t* out) {
  if (!CtxUsable(ctx) || out == nullptr || list.count > kYatMaxCandidates) return qvORVU_ERR_ARGUMENT;
  if (list.count == 0) {
    *out = kYatScoreFloor;
    return qvORVU_OK;
  }
  for (uint32_t r = 0; r < list.count; ++r) {
    // Ids are checked before the block is allocated, so the failure returns never have to free it.
    if (!ModelUsable(ctx->models, list.models[r])) return qvORVU_ERR_ARGUMENT;
  }
  uint32_t start = 0;
  uint32_t d = 0;
  if (!SegmentOf(faPhone, kYatRivalMinFrames, ctx->frameCount, &start, &d)) return qvORVU_ERR_ARGUMENT;
  // At most 30 records of 16 bytes.
  auto* slots = static_cast<int32_t*>(YatHeapAlloc(ctx->core, uint32_t{list.count} * kRivalRecordBytes));
  if (slots == nullptr) return qvORVU_ERR_MEMORY;
  constexpr uint32_t kWordsPerRecord = kRivalRecordBytes / 4;
  // The block needs no clearing, because the call at t = 0 writes each slot that later frames
  // read. Record r starts at word 4r, so candidate 2 begins at word 8.
  for (uint32_t t = 0; t < d; ++t) {
    const int16_t* features = Frame(ctx, start + t);
    for (uint32_t r = 0; r < list.count; ++r) {
      ViterbiFrame(ctx->models, ctx->models->models[list.models[r]], features, t == 0,
                   slots + r * kWordsPerRecord);
    }
  }
  int32_t acc = kYatScoreFloor;
  for (uint32_t r = 0; r < list.count; ++r) {
    acc = YatLogAdd(acc, ViterbiResult(ctx->models, ctx->models->models[list.models[r]],
                                       slots + r * kWordsPerRecord, d));
  }
  YatHeapFree(ctx->core, slots);
  *out = acc;
  return qvORVU_OK;
}

OrvuCode YatGetReplacerScore(uint16_t left, uint16_t right, YatReplacerCtx* ctx,
                             const Evaluation::YatAlignEntry& faPhone, YatAlignEntry* out) {
  if (out == nullptr) return qvORVU_ERR_ARGUMENT;
  out->phone = faPhone.phone;
  out->refIndex = faPhone.unit;
  out->start = faPhone.start;
  out->end = faPhone.end;
  out->score = 0;
  if (!CtxUsable(ctx) || ctx->triphones == nullptr || faPhone.end < faPhone.start) return qvORVU_ERR_ARGUMENT;
  const YatModelSet* set = ctx->models;

  YatModelList list{};
  const uint16_t centre = faPhone.phone == kYatPhonePause ? kYatPhoneSilence : faPhone.phone;
  int16_t model = 0;
  // The sign is tested before the cast, as -1 would otherwise turn into model id 65535.
  if (YatTriphoneIndex(centre, left, right, ctx->triphones, &model) != qvORVU_OK || model < 0 ||
      !ModelUsable(set, static_cast<uint16_t>(model))) {
    return qvORVU_ERR_ARGUMENT;
  }
  list.own = static_cast<uint16_t>(model);

  // The lookup uses the phone's own code, so a pause finds its candidates under 50 although its
  // model was looked up as silence.
  if (ctx->candidateSets == nullptr || faPhone.phone >= ctx->candidateSetCount) return qvORVU_OK;
  const YatCandidateSet& candidates = ctx->candidateSets[faPhone.phone];
  if (candidates.count == 0) return qvORVU_OK;
  // Offset 10 with 3 candidates needs bytes 10 to 15 of the lists, and its codes start at element
  // 5. An odd offset would be cut down to the wrong element by the halving below.
  if (ctx->candidateLists == nullptr || candidates.count > kYatMaxCandidates || (candidates.listOffset & 1u) != 0 ||
      uint64_t{candidates.listOffset} + 2u * uint64_t{candidates.count} > ctx->candidateListBytes) {
    return qvORVU_ERR_ARGUMENT;
  }
  const uint16_t* codes = ctx->candidateLists + candidates.listOffset / 2u;
  for (uint32_t k = 0; k < candidates.count; ++k) {
    const uint16_t code = codes[k];
    if (code > kYatMaxCandidateCode) return qvORVU_ERR_ARGUMENT;
    // Code 51 has no model: nothing to score.
    if (code == kYatPhoneNone) continue;
    int16_t id = 0;
    if (YatTriphoneIndex(code, left, right, ctx->triphones, &id) != qvORVU_OK || id < 0 ||
        !ModelUsable(set, static_cast<uint16_t>(id))) {
      return qvORVU_ERR_ARGUMENT;
    }
    // The array cannot overflow: a code adds at most one id, and candidates.count was held to
    // kYatMaxCandidates above.
    list.models[list.count++] = static_cast<uint16_t>(id);
  }
  if (list.count == 0) return qvORVU_OK;

  uint32_t start = 0;
  uint32_t d = 0;
  // Only the verdict matters here; start and d are dropped. YatPhoneOwnScore reports bad frames as
  // the floor score, which could not be told from a poor match, so they are caught beforehand.
  if (!SegmentOf(faPhone, set->models[list.own].stateCount, ctx->frameCount, &start, &d) ||
      !SegmentOf(faPhone, kYatRivalMinFrames, ctx->frameCount, &start, &d)) {
    return qvORVU_ERR_ARGUMENT;
  }
  const int32_t own = YatPhoneOwnScore(faPhone, list, ctx);
  int32_t rival = 0;
  const OrvuCode code = YatPhoneRivalScore(ctx, faPhone, list, &rival);
  if (code != qvORVU_OK) return code;
  // An own score of -8192 against a rival of -24576 gives 16384: the phone's own model is 2 nats
  // per frame better.
  int64_t score = int64_t{own} - rival;
  if (score < ctx->floor) score = ctx->floor;
  if (score > INT32_MAX) score = INT32_MAX;
  out->score = static_cast<int32_t>(score);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation::Scoring
