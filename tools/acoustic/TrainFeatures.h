// The training features: every recording goes through the engine's own
// audio front-end as a fresh session runs it (ToneFrontRun.h: default
// parameters and cepstral means, the front-end's deterministic dither),
// with the feature scales and shifts of the model being trained.
//
// Scaling: every output value is (raw x 32767) >> shift (scale 32767, Q15
// just under 1). A first pass with shift 27 (raw >> 10) gives the largest
// magnitude m_d of each dimension over all recordings; dimension d then
// gets shift 17 + e_d, e_d the smallest 0-14 for which
// 1024 m_d / 2^e_d <= 16383 (half the int16 range as headroom), so every
// shift lies in 17..31. The second pass gives the features the models are
// made of.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tonephone/ToneFrontRun.h"

namespace Corvane::Tools {

constexpr uint32_t kTrainDims = 39;
constexpr uint16_t kTrainProbeShift = 27;
constexpr uint16_t kTrainFirstShift = 17;
constexpr uint32_t kTrainMaxExtraShift = 14;
constexpr double kTrainHeadroom = 16383.0;
constexpr int16_t kTrainFeatureScale = 32767;

using FeatureShifts = std::array<uint16_t, kTrainDims>;

// The 300-byte front-end configuration (first bytes of the model-set
// section) for these shifts and scale 32767 in every dimension.
std::vector<uint8_t> TrainFrontConfig(const FeatureShifts& shifts);

// Features of every recording with `shifts`, in recording order, on up to
// `threads` threads. False, with `error` naming the recording, when the
// front-end refuses one.
bool RunTrainFront(const FeatureShifts& shifts, const std::vector<const std::vector<int16_t>*>& recordings,
                   uint32_t threads, std::vector<ToneFrontResult>* out, std::string* error);

// The shifts of the scaling rule above, from a probe pass.
bool ChooseTrainShifts(const std::vector<const std::vector<int16_t>*>& recordings, uint32_t threads,
                       FeatureShifts* shifts, std::string* error);

}  // namespace Corvane::Tools
