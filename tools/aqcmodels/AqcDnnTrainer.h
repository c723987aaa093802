// Training of the audio-quality engine's network image
// (resource/DNNModel_F.bin): a small 16-bit multilayer perceptron whose three
// outputs estimate the posteriors of three noise bands of a recording, from
// windows of 10 speech feature frames of 39 values.
//
// Bands (output index): 0 SNR >= 20 dB, 1 10 dB <= SNR < 20 dB, 2 SNR < 10 dB.
// SNR of a mixture: the noise RMS (over the whole noise signal) lies SNR dB
// below the RMS of the clean recording's speech frames, the 160-sample frames
// from sample 0 whose clean RMS exceeds -50 dBFS (re 32768).
//
// Windows: each mixture goes through the engine's API with the module list
// "AqcVadMod#AqcPropCalcMod#AqcRateMod" in pieces of 3200 bytes; after every
// piece the new frames of the speech feature store (the voicing module's
// mean-normalised frames, as the network module reads them) are cut into
// windows of 10 exactly as the network module cuts them: nothing while fewer
// than 10 frames are new, else every whole window in order, the rest of the
// new frames skipped for good.
//
// Network: 390 inputs (10 frames x 39) -> H1 sigmoid units -> H2 sigmoid
// units -> 3 linear outputs, the engine's forward pass. Inputs are
// normalised per value d (shared by the 10 frames) with mean[d] and
// scale[d] = 1 / standard deviation over the training frames (f32), then
// truncated to Q11 as the engine does, and trained on those values. With
// tieFrames (the shipped setting) every frame of a window has the same
// first-layer weights: the noise band is a property of the recording, not of
// a frame's place in the window, and the tie keeps the first layer from
// learning the few training voices. The loss is the squared error against
// the one-hot band (so that linear outputs estimate the band posteriors),
// per mixture (1 - m) x the mean over its windows of each window's error
// plus m x the error of the mean output over its windows (the value the
// network module reports), averaged over the mixtures of a step, plus an L2
// penalty on the weights. Adam over shuffled mixtures, the step size falling
// linearly to a tenth; every random number from mt19937 with a fixed seed,
// all in double precision, one thread: the result is the same byte for byte
// on every run.
//
// Quantisation to the 16-bit form (representation 0): layer k's weights are
// W = round(w 2^q[k]) with the largest q[k] for which every |W| <= 32767 and
// no dot product can leave 32 bits for any input (|a| <= 32767 in Q11 at
// layer 0, 0 <= a <= 2048 after a sigmoid); the accumulator exponent
// q[10+k] is the largest one, at most the dot product's exponent q[k] + 11
// (the bias step then only shifts right) and at most 27, at which the bias
// and every reachable accumulator fit in 32 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/aqcmodels/AqcCaptureEngine.h"
#include "tools/aqcmodels/AqcDnnWriter.h"

namespace Corvane::Tools {

constexpr uint32_t kDnnTrainRate = 16000;
constexpr uint32_t kDnnTrainFrameValues = 39;
constexpr uint32_t kDnnTrainWindowFrames = 10;
constexpr uint32_t kDnnTrainInputs = kDnnTrainFrameValues * kDnnTrainWindowFrames;
constexpr uint32_t kDnnTrainBands = 3;
constexpr double kDnnBandClean = 20.0;  // dB: band 0 from here up
constexpr double kDnnBandNoisy = 10.0;  // dB: band 2 below here

enum class DnnNoiseKind : int32_t { kWhite = 0, kPink = 1 };

// The band of a mixture at `snrDb`.
int32_t DnnSnrBand(double snrDb);

// `samples` values of seeded noise of unit RMS (over those samples): white
// (a sum of four uniform values) or pink (the same through a fixed sum of
// seven one-pole filters, -3 dB per octave from about 20 Hz to 8 kHz).
std::vector<double> DnnNoise(DnnNoiseKind kind, uint64_t samples, uint32_t seed);

// RMS of the speech frames of `clean` (see above); 0 when none.
double DnnSpeechFrameRms(const std::vector<int16_t>& clean);

// clean + noise at `snrDb`, rounded and clipped to 16 bits.
std::vector<int16_t> DnnMix(const std::vector<int16_t>& clean, DnnNoiseKind kind, double snrDb, uint32_t seed);

// Runs recordings through the engine (AqcCaptureEngine.h) and cuts the
// network's windows.
class DnnWindowCapture {
 public:
  // The voice-activity model and the model set; false when the engine
  // cannot be initialised.
  bool Open(const std::vector<uint8_t>& vadModel, const std::vector<uint8_t>& modelSet);
  // Appends kDnnTrainInputs floats per window of `samples` to *out; false
  // when a call fails.
  bool Windows(const std::vector<int16_t>& samples, std::vector<float>* out);

 private:
  AqcCaptureEngine engine_;
};

struct DnnTrainConfig {
  uint32_t hidden1 = 32;
  uint32_t hidden2 = 16;
  uint32_t epochs = 40;
  uint32_t batch = 2;  // mixtures per step
  // Weight of the mixture term of the loss (below), 0..1.
  double mixtureShare = 0.5;
  // Every frame of a window gets the same first-layer weights.
  bool tieFrames = true;
  double learningRate = 5e-4;
  double l2 = 1e-4;
  uint32_t seed = 20261227;
};

// Windows and their bands; `group` tells which mixture a window came from.
struct DnnTrainSet {
  std::vector<float> windows;  // kDnnTrainInputs per window
  std::vector<int32_t> bands;
  std::vector<int32_t> group;
  uint64_t Count() const { return bands.size(); }
};

// A network in double precision; layer k has rows[k] x cols[k] weights (row
// major) and rows[k] biases.
struct DnnFloatNet {
  uint32_t rows[3] = {};
  uint32_t cols[3] = {};
  std::vector<double> w[3];
  std::vector<double> b[3];
  float means[kDnnTrainFrameValues] = {};
  float scales[kDnnTrainFrameValues] = {};
};

// The normalisation tables from the training windows (every frame counted
// once per window it lies in).
void DnnFitNormalisation(const DnnTrainSet& set, DnnFloatNet* net);

// A window's inputs as the engine's fixed-point forms see them: (x - mean)
// scale in f32, truncated to Q11 and saturated, back in units.
void DnnQuantisedInput(const DnnFloatNet& net, const float* window, double* out);

// Trains `net` (whose tables are set) on `set`; prints the loss per epoch
// when `log` is set and calls `afterEpoch` (when set) with the epoch count
// and the network after each epoch.
void DnnTrain(const DnnTrainSet& set, const DnnTrainConfig& config, DnnFloatNet* net, bool log,
              const std::function<void(uint32_t, const DnnFloatNet&)>& afterEpoch = nullptr);

// Outputs of the double-precision network for inputs already normalised.
void DnnForward(const DnnFloatNet& net, const double* input, double* outputs);

// The 16-bit image description of `net`.
DnnSpec DnnQuantise(const DnnFloatNet& net);

}  // namespace Corvane::Tools
