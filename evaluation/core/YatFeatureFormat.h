// The shapes that the audio front-end, the model set and the decoder share:
// the front-end configuration block of the acoustic model and the feature
// vector of one 10 ms frame.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

// The front-end configuration copied from the acoustic model (bytes 52-207:
// the per-dimension scales, 208-287: their shifts).
constexpr uint32_t kYatFrontConfigBytes = 300;

// One feature vector: 13 statics (c1..c12, c0), 13 deltas, 13
// accelerations, int16 each (78 bytes).
constexpr uint32_t kYatFeatureDims = 39;
constexpr uint32_t kYatFeatureBytes = 2 * kYatFeatureDims;

}  // namespace Corvane::Evaluation
