#include "evaluation/frontend/YatPitchPath.h"

#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

// log2(600) in Q15: the octave cost is measured from the ceiling.
constexpr int64_t kLog2CeilingQ15 = 302410;
// 0.01 octave cost: (Q15 log2 * 82) >> 15 = Q13 (82 / 8192 ~ 0.01).
constexpr int64_t kOctaveCost = 82;
// 0.35 octave-jump cost in Q13.
constexpr int64_t kOctaveJumpCostQ13 = 2867;
// 0.14 voiced/unvoiced cost in Q13.
constexpr int32_t kVoicedUnvoicedCostQ13 = 1147;
// 0.45 voicing threshold in Q13, and 2.0 in Q13.
constexpr int32_t kVoicingThresholdQ13 = 3686;
constexpr int32_t kTwoQ13 = 16384;
// (1 + 0.45) / 0.03 ~ 48: the slope of the unvoiced score over the peak.
constexpr int32_t kSilenceSlope = 48;
constexpr uint16_t kCeilingHz = 600;

bool VoicedForCost(uint16_t hz) { return hz >= 1 && hz < kCeilingHz; }

}  // namespace

int32_t YatPitchLocalScore(const YatPitchRecord& record, uint32_t c) {
  const YatPitchCandidate& cand = record.candidate[c];
  if (cand.frequencyHz == 0 || cand.frequencyHz > kCeilingHz) {
    const int32_t silence = kTwoQ13 - kSilenceSlope * static_cast<int32_t>(record.relativePeakQ13);
    return (silence > 0 ? silence : 0) + kVoicingThresholdQ13;
  }
  // Q-domain: Q15 strength >> 2 = Q13; ((Q15 log2) * 82) >> 15 = Q13.
  const int64_t octave = ((kLog2CeilingQ15 - YatPitchLog2Q15(cand.frequencyHz)) * kOctaveCost) >> 15;
  return static_cast<int32_t>((int64_t{cand.strengthQ15} >> 2) - octave);
}

int32_t YatPitchTransitionCost(uint16_t fromHz, uint16_t toHz) {
  const bool fromVoiced = VoicedForCost(fromHz);
  const bool toVoiced = VoicedForCost(toHz);
  if (fromVoiced != toVoiced) return kVoicedUnvoicedCostQ13;
  if (!fromVoiced) return 0;
  // Q-domain: (Q22 ln difference >> 12) = Q10 nat; * 46 ~ Q10 * 32 / ln 2 =
  // Q15 octaves; (Q15 * Q13) >> 15 = Q13. The ln difference of two values
  // 1..599 is below 2^25, so the products stay far inside 64 bits.
  const int64_t diff = (int64_t{YatFixLn(fromHz, 0)} - YatFixLn(toHz, 0)) >> 12;
  int64_t octaves = diff * 46;
  if (octaves < 0) octaves = -octaves;
  if (octaves > INT32_MAX) octaves = INT32_MAX;
  return static_cast<int32_t>((octaves * kOctaveJumpCostQ13) >> 15);
}

void YatPitchPathSearch(YatPitchTracker* tracker) {
  YatPitchWork& w = *tracker->area;
  const uint32_t frames = tracker->blockFrames;
  if (frames == 0) return;
  if (frames == 1 && tracker->lastBlockFrames != 0) return;  // frame 0 is decided

  const YatPitchRecord* rec = w.records;
  const uint32_t count0 = rec[0].count;
  const uint32_t entry = tracker->lastChoice < count0 ? tracker->lastChoice : 0u;
  for (uint32_t p = 0; p < count0; ++p) {
    w.score[0][p] = YatPitchLocalScore(rec[0], p);
    w.back[0][p] = static_cast<int16_t>(entry);
  }
  for (uint32_t f = 1; f < frames; ++f) {
    const YatPitchRecord& prev = rec[f - 1];
    const YatPitchRecord& cur = rec[f];
    for (uint32_t c = 0; c < cur.count; ++c) {
      const uint16_t hz = cur.candidate[c].frequencyHz;
      const int32_t local = YatPitchLocalScore(cur, c);
      int32_t best = kYatPitchWorstScore;
      uint32_t bestP = 0;
      for (uint32_t p = 0; p < prev.count; ++p) {
        // Frame 1 measures its jump from frame 0's entry candidate (the one
        // chosen when frame 0 closed the previous block).
        const uint16_t fromHz = f == 1 ? prev.candidate[entry].frequencyHz : prev.candidate[p].frequencyHz;
        const int32_t v = w.score[f - 1][p] - YatPitchTransitionCost(fromHz, hz) + local;
        if (v > best) {
          best = v;
          bestP = p;
        }
      }
      w.score[f][c] = best;
      w.back[f][c] = static_cast<int16_t>(bestP);
    }
  }

  const uint32_t last = frames - 1;
  int32_t best = kYatPitchWorstScore;
  uint32_t cand = 0;
  for (uint32_t c = 0; c < rec[last].count; ++c) {
    if (w.score[last][c] > best) {
      best = w.score[last][c];
      cand = c;
    }
  }
  tracker->lastChoice = static_cast<uint16_t>(cand);
  for (uint32_t f = last + 1; f-- > 0;) {
    const uint64_t slot = (uint64_t{tracker->contourBase} + f) % tracker->contourLength;
    tracker->contour[slot] = rec[f].candidate[cand].frequencyHz;
    if (f > 0) cand = static_cast<uint32_t>(w.back[f][cand]);
  }
  tracker->contourBase += last;
  tracker->lastBlockFrames = static_cast<uint16_t>(frames);
}

}  // namespace Corvane::Evaluation
