// The built-in cepstral means: the starting means of the audio front-end's
// normalisation, one value per cepstral coefficient c0..c12, in the
// front-end's cepstral units (Q-format of its cepstra, kept in i32). They
// seed both cepstral-mean sets of the built-in session state.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

constexpr uint32_t kYatCmnCoefficients = 13;

constexpr int32_t kYatDefaultCmnMeans[kYatCmnCoefficients] = {
    -28834, -105239, 17095, -126122, -105711, -60317, -107797,
    -47279, -39682,  -73672, -27797, -48504, 898838,
};

}  // namespace Corvane::Evaluation
