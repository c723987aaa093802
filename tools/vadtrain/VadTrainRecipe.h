// How the shipped voice-activity model is made: which recordings, which
// noisy copies, which labels, which mixtures. The shipped image is
// WriteVadImage(VadTrainBuildSpec(root, ...)) for the source tree `root`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vadimage/VadImageWriter.h"
#include "tools/vadtrain/VadMixtureTrainer.h"

namespace Corvane::Tools {

// The clean training recordings below `root`: every WAV file of
// tests/data/vadtrain in name order, then the clean speech fixtures
// (clean-us-m, clean-gb-slow, clean-us-f-fast, clipped, padded) of
// tests/data/speech. The segment-accuracy recordings (tests/data/vad) are
// never among them.
std::vector<std::string> VadTrainRecordings(const std::string& root);

struct VadTrainSummary {
  uint64_t speechVectors = 0;
  uint64_t nonSpeechVectors = 0;
  uint32_t recordings = 0;
  uint32_t copiesPerRecording = 0;
};

// The model: for each recording its clean copy, the copy 12 dB down, and
// white, pink and brown noise at the SNRs of the recipe, each copy's
// 16-value vectors labelled from the clean copy's energy (dilated by 50
// ms); class 0 non-speech and class 1 speech, one state each, fitted with
// `settings` (the speech class with seed settings.seed + 1). False when a
// recording cannot be read or the front-end fails.
bool VadTrainBuildSpec(const std::string& root, const VadEmSettings& settings, VadImageSpec* outSpec,
                       VadTrainMixture* outNonSpeech, VadTrainMixture* outSpeech, VadTrainSummary* outSummary);

// The settings of the shipped model.
VadEmSettings VadTrainShippedSettings();

}  // namespace Corvane::Tools
