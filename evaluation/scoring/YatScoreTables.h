// The built-in tables of utterance scoring: the duration model of the
// phones, natural logarithms of frame counts and the accuracy multiplier of
// the rate score. All values are Q13 (8192 = 1.0).
#pragma once

#include <cstdint>

namespace Corvane::Evaluation::Scoring {

// One phone's duration model over the natural logarithm of its duration in
// frames: mean mu, precision lambda and the constant c = -ln(2 pi / lambda) / 2
// (all Q13 nats).
struct YatDurationModel {
  int32_t mu;
  int32_t lambda;
  int32_t c;
};

// Phone codes 0 .. 49 have a duration model.
constexpr uint16_t kYatDurationModels = 50;
extern const YatDurationModel kYatDurationTable[kYatDurationModels];

// Entry d = round(ln(d) x 8192) for d = 1 .. 128; entry 0 = 0.
constexpr uint16_t kYatLnEntries = 129;
extern const uint16_t kYatLnTable[kYatLnEntries];

// Entry k = round(8192 x sqrt(0.2 + k / 128)) for k = 0 .. 101; entry 102 = 8192.
constexpr uint16_t kYatAccuracyEntries = 103;
extern const int16_t kYatAccuracyTable[kYatAccuracyEntries];

// ln(2) in Q13.
constexpr int32_t kYatLn2 = 5678;
// Below this word accuracy (Q13, 0.2) the multiplier is the accuracy itself.
constexpr int32_t kYatAccuracyLinearBelow = 1638;

// ln(d) in Q13 for a duration of d frames: d is first limited to 500, then
// halved (truncating) while above 128, adding kYatLn2 per halving, then the
// table entry of d is added. d = 0 gives 0.
int32_t YatLnFrames(uint16_t d);

// The multiplier (Q13) of the rate score for word accuracy `accuracy` (Q13):
// the accuracy itself below 1638 (negative stays negative), else the table
// entry (accuracy - 1638) >> 6, limited to entry 102.
int32_t YatAccuracyMultiplier(int32_t accuracy);

}  // namespace Corvane::Evaluation::Scoring
