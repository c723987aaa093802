// Insides of the audio-quality pitch tracker that its tests look at.
#pragma once

#include <cstdint>

#include "engines/pitch/AqcPitchTracker.h"

namespace Corvane::Engines {

// The record of frame `index` (0-based, padding frames included), or null
// beyond the frames analysed.
const AqcPitchFrame* AqcPitchFrameAt(const AqcPitchTracker* tracker, uint32_t index);

// The path search's local score of a candidate: unvoiced (frequency 0 or
// above the ceiling) 0.45 + max(0, 2 - intensity / (0.03 / 1.45)); voiced
// strength - 0.01 * log2(600 / frequency).
double AqcPitchCandidateDelta(const AqcPitchAnalysis& analysis, const AqcPitchFrame& frame, int32_t candidate);

// The cost of going from a candidate at `previousHz` to one at `currentHz`
// (0 or at least 600 Hz counting as unvoiced here): 0 for two unvoiced,
// 0.14 for a voicing change, 0.35 * |log2(previous / current)| otherwise.
double AqcPitchTransitionCost(const AqcPitchAnalysis& analysis, double previousHz, double currentHz);

}  // namespace Corvane::Engines
