// Replacement scores of aligned phones: how much better a phone's own
// triphone model explains its frames than the models of the phones it is
// commonly confused with.
//
//   score = own - rival, at least ctx->floor,
//   own   = Viterbi score of the own model over the phone's frames / d,
//   rival = log-sum over the candidate models of (Viterbi score / d3),
// all in Q13 nats (8192 = 1 nat), d and d3 the (widened) frame counts.
//
// Viterbi of a left-to-right model of n = 1-3 emitting states over frames
// f0 .. f0 + d - 1: at the first frame state 1 holds its state score and
// the others the floor; at each later frame, from the last state down to
// the second, s[j] := max(s[j-1] - exit[j-1], s[j] - self[j]) + score_j(f),
// then s[1] := s[1] + score_1(f) - self[1]. The result is (s[n] - exit[n])
// / d, truncated toward zero. Every addition saturates at kYatScoreFloor
// (slots start at the floor and state scores may be the floor, so plain
// i32 additions would wrap past INT32_MIN).
//
// Widening: a segment of d frames shorter than the model needs (n frames
// for the own model, 3 for the candidates) moves its start back to reach
// it when the start lies at least that far from frame 0; otherwise only d
// grows (the segment runs on past its end).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/scoring/YatSessionRecords.h"

namespace Corvane::Evaluation::Scoring {

// Most candidates of one phone (candidate lists are validated to this at
// load).
constexpr uint16_t kYatMaxCandidates = 30;
// Highest phone code a candidate list may hold.
constexpr uint16_t kYatMaxCandidateCode = 52;
// The floor of the read-sentence mode: -100 nats.
constexpr int32_t kYatReplacerFloorRead = -819200;
// The rival Viterbi spans at least this many frames.
constexpr uint16_t kYatRivalMinFrames = 3;

// The candidate set of one phone code: one record per code, indexed by the
// code. An 8-byte record in the scoring-resource section; kept as read.
struct YatCandidateSet {
  uint16_t spare0;
  // 0-30 candidates.
  uint16_t count;
  // Byte offset of the set's first u16 code in the candidate lists (even).
  uint16_t listOffset;
  uint16_t spare1;
};

struct YatReplacerCtx {
  // The heap of the rival work block.
  YatCore* core;
  // kYatFeatureDims i16 values per frame, frameCount frames.
  const int16_t* features;
  uint32_t frameCount;
  // The decoder's acoustic model set and triphone table.
  const YatModelSet* models;
  const YatTriphoneTable* triphones;
  // Candidate sets indexed by phone code: candidateSetCount records. A code
  // at or beyond the count has no candidates.
  const YatCandidateSet* candidateSets;
  uint16_t candidateSetCount;
  // The candidate lists: candidateListBytes bytes of u16 phone codes
  // (0-52) that every set's listOffset + 2 * count lies within.
  const uint16_t* candidateLists;
  uint32_t candidateListBytes;
  // Lowest replacement score, Q13 (kYatReplacerFloorRead in the
  // read-sentence mode).
  int32_t floor;
};

// The models that one phone is scored with: its own model id, then the
// model ids of its candidates in list order, candidates without a model
// (code 51) left out.
struct YatModelList {
  uint16_t own;
  uint16_t count;
  uint16_t models[kYatMaxCandidates];
};

// Scores phone faPhone (the decoder's segment: start, end, phone, unit)
// between the phone codes left and right (50 = pause, 0 at the ends of an
// utterance) into *out: phone, refIndex (= faPhone.unit), start and end
// copied, score as above. The own model is that of the phone code (the
// pause 50 is scored as code 0) in its context; candidate codes 0, 1, 50
// and 52 map to models 0, 1, 2 and 4, other codes to their triphone in the
// same context, and code 51 (no model) is skipped. A phone code without
// candidates, or whose candidates all are 51, scores 0.
// Codes: 0; qvORVU_ERR_ARGUMENT for a null ctx or out, a context without
// models, features or triphone table, a context code above 50 with a
// triphone phone, a model id beyond the set, a candidate list outside
// the lists or longer than 30, or frames (after widening) beyond
// frameCount; qvORVU_ERR_MEMORY when the rival work block cannot be had
// (no score is made up). On failure out keeps the copied fields and
// score 0.
OrvuCode YatGetReplacerScore(uint16_t left, uint16_t right, YatReplacerCtx* ctx,
                             const Evaluation::YatAlignEntry& faPhone, YatAlignEntry* out);

// The own model's average per-frame Viterbi score (Q13) over faPhone's
// frames widened to the model's state count. kYatScoreFloor for a null
// ctx, a model id beyond the set, or frames beyond frameCount.
int32_t YatPhoneOwnScore(const Evaluation::YatAlignEntry& faPhone, const YatModelList& list,
                         const YatReplacerCtx* ctx);

// The log-sum (YatLogAdd from the floor, in list order) of the candidate
// models' average per-frame Viterbi scores (Q13) over faPhone's frames
// widened to at least 3, all candidates run at once in a heap block of 16
// bytes per candidate (three state slots). A candidate's result is the slot
// of its last emitting state: the third for one- and three-state models,
// the second for two-state ones. *out is kYatScoreFloor for an empty list.
// Codes: 0; qvORVU_ERR_ARGUMENT (null ctx or out, a model id beyond the
// set, frames beyond frameCount); qvORVU_ERR_MEMORY when the work block
// cannot be had (*out untouched).
OrvuCode YatPhoneRivalScore(YatReplacerCtx* ctx, const Evaluation::YatAlignEntry& faPhone,
                            const YatModelList& list, int32_t* out);

}  // namespace Corvane::Evaluation::Scoring
