// The feature frames that the voice-activity model is trained on, computed
// with the engines' own feature front-end over a whole recording, and the
// 16-value vectors the model's classifier scores.
//
// The front-end runs on the model image's text (VadAnalyticFrontEndText:
// 16 kHz MFCC, 13 values, no mean normalisation), so every frame is a
// function of its own 25-ms window (400 samples): frame i covers samples
// 160 i to 160 i + 399, and a recording of n >= 400 samples gives
// (n - 400) / 160 + 1 frames (integer division). The model's confirmation
// feeds the same front-end a stretch of the stream that begins on a frame
// boundary, so its frames equal these at the same stream frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

constexpr uint32_t kVadTrainFrameValues = 13;
constexpr uint32_t kVadTrainVectorValues = 16;
constexpr uint32_t kVadTrainShiftSamples = 160;
constexpr uint32_t kVadTrainWindowSamples = 400;

// The 13-value frames of `samples` (16 kHz mono), frame after frame, through
// a front-end configured with `frontEndText`. Results: 0, or the front-end's
// code (3 refused text, 7 no memory) with `outFrames` emptied.
int32_t VadTrainFrames(const std::vector<int16_t>& samples, const std::string& frontEndText,
                       std::vector<int16_t>* outFrames);

// The classifier's vector of frame `index` of `frameCount` frames: its 13
// values and the next frame's first 3; the last frame's own first 3 stand
// in for the next frame's.
void VadTrainVector(const int16_t* frames, uint32_t frameCount, uint32_t index,
                    int16_t outVector[kVadTrainVectorValues]);

}  // namespace Corvane::Tools
