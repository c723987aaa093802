/*
 * Builds the model's specification from the recordings of a source tree. Each recording is
 * labelled once from its clean samples, then turned into a fixed set of scaled and noisy copies
 * whose vectors are sorted by label into two pools. One mixture is fitted to each pool, and the
 * two become the image's classes. Noise seeds follow from the positions of recording and copy, so
 * the order of both lists is part of the recipe.
 */
#include "tools/vadtrain/VadTrainRecipe.h"

#include <algorithm>
#include <filesystem>

#include "tools/vadtrain/VadTrainCorpus.h"
#include "tools/vadtrain/VadTrainFeatures.h"

namespace Corvane::Tools {

namespace {

// `noise` has no effect when `noisy` is false; the clean entries carry kWhite only as a filler.
struct Copy {
  bool noisy;
  VadTrainNoise noise;
  double valueDb;  // SNR, or the gain of a clean copy
};

// Clean at two levels; white and pink from 30 down to 0 dB SNR (the range
// the detector meets), brown (low-frequency rumble) at 20 and 10 dB.
const Copy kCopies[] = {
    {false, VadTrainNoise::kWhite, 0.0},   {false, VadTrainNoise::kWhite, -12.0},
    {true, VadTrainNoise::kWhite, 30.0},   {true, VadTrainNoise::kWhite, 20.0},
    {true, VadTrainNoise::kWhite, 10.0},   {true, VadTrainNoise::kWhite, 5.0},
    {true, VadTrainNoise::kWhite, 0.0},    {true, VadTrainNoise::kPink, 30.0},
    {true, VadTrainNoise::kPink, 20.0},    {true, VadTrainNoise::kPink, 10.0},
    {true, VadTrainNoise::kPink, 5.0},     {true, VadTrainNoise::kPink, 0.0},
    {true, VadTrainNoise::kBrown, 20.0},   {true, VadTrainNoise::kBrown, 10.0},
};

constexpr uint32_t kDilateFrames = 5;  // 50 ms

}  // namespace

std::vector<std::string> VadTrainRecordings(const std::string& root) {
  std::vector<std::string> paths;
  const std::filesystem::path train = std::filesystem::path(root) / "tests" / "data" / "vadtrain";
  std::error_code error;
  // With the error_code form, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(train, error)) {
    if (entry.path().extension() == ".wav") paths.push_back(entry.path().string());
  }
  // Directory order is unspecified. Sorting fixes each recording's index, and with it the noise
  // seeds and the order of the training vectors.
  std::sort(paths.begin(), paths.end());
  const std::filesystem::path speech = std::filesystem::path(root) / "tests" / "data" / "speech";
  for (const char* name : {"clean-us-m", "clean-gb-slow", "clean-us-f-fast", "clipped", "padded"}) {
    paths.push_back((speech / (std::string(name) + ".wav")).string());
  }
  return paths;
}

VadEmSettings VadTrainShippedSettings() {
  VadEmSettings settings;
  settings.gaussianCount = 8;
  settings.kmeansIterations = 10;
  settings.emIterations = 50;
  settings.seed = 20261227;
  settings.relativeVarianceFloor = 0.01;
  return settings;
}

// When this returns false, `outSpec` and `outSummary` are untouched, but the two mixtures may
// already have been written.
bool VadTrainBuildSpec(const std::string& root, const VadEmSettings& settings, VadImageSpec* outSpec,
                       VadTrainMixture* outNonSpeech, VadTrainMixture* outSpeech, VadTrainSummary* outSummary) {
  const std::string text = VadAnalyticFrontEndText();
  const std::vector<std::string> recordings = VadTrainRecordings(root);
  VadTrainData speech;
  VadTrainData nonSpeech;
  uint32_t index = 0;
  for (const std::string& path : recordings) {
    std::vector<int16_t> clean;
    if (!VadTrainReadWav(path, &clean)) return false;
    // One set of labels serves all copies: gain and noise change sample values, not their
    // positions.
    const std::vector<uint8_t> labels = VadTrainEnergyLabels(clean, kDilateFrames);
    uint32_t copyIndex = 0;
    for (const Copy& copy : kCopies) {
      // Clean copies count in copyIndex too. The second recording (index 1) with pink noise at 30
      // dB (copy 7) gets 2007; seeds stay distinct while there are at most 1000 copies.
      const uint32_t seed = 1000 * (index + 1) + copyIndex;
      const std::vector<int16_t> audio = copy.noisy ? VadTrainAddNoise(clean, copy.noise, copy.valueDb, seed)
                                                    : VadTrainScale(clean, copy.valueDb);
      std::vector<int16_t> frames;
      if (VadTrainFrames(audio, text, &frames) != 0) return false;
      const auto frameCount = static_cast<uint32_t>(frames.size() / kVadTrainFrameValues);
      for (uint32_t i = 0; i < frameCount; ++i) {
        int16_t v[kVadTrainVectorValues];
        // `frames` holds one copy only, so a vector never joins frames of two copies.
        VadTrainVector(frames.data(), frameCount, i, v);
        VadTrainData& target = VadTrainFeatureLabel(labels, i) != 0 ? speech : nonSpeech;
        target.insert(target.end(), v, v + kVadTrainVectorValues);
      }
      ++copyIndex;
    }
    ++index;
  }
  VadEmSettings speechSettings = settings;
  speechSettings.seed = settings.seed + 1;
  *outNonSpeech = VadTrainFitMixture(nonSpeech, settings);
  *outSpeech = VadTrainFitMixture(speech, speechSettings);
  // A mixture without Gaussians counts as failure, before anything goes into the specification.
  if (outNonSpeech->gaussians.empty() || outSpeech->gaussians.empty()) return false;
  outSpec->frontEndText = text;
  outSpec->classes.clear();
  // The order here sets the class numbers: non-speech becomes 0, speech 1.
  for (const VadTrainMixture* mixture : {outNonSpeech, outSpeech}) {
    VadImageClass cls;
    VadImageState state;
    for (const auto& g : mixture->gaussians) state.gaussians.push_back(VadTrainToImage(g));
    cls.states.push_back(state);
    outSpec->classes.push_back(cls);
  }
  // The pools are flat arrays of values, so dividing by 16 gives vectors: 1568 values are 98.
  outSummary->speechVectors = speech.size() / kVadTrainVectorValues;
  outSummary->nonSpeechVectors = nonSpeech.size() / kVadTrainVectorValues;
  outSummary->recordings = static_cast<uint32_t>(recordings.size());
  outSummary->copiesPerRecording = static_cast<uint32_t>(std::size(kCopies));
  return true;
}

}  // namespace Corvane::Tools
