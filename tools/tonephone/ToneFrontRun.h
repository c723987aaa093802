// The features that a session's decoder receives for a reading: the
// reading goes through the engine's audio front-end (YatFront) set up as a
// fresh session sets it up with the default parameters (16000 Hz, endpoint
// detection on, no discard, 4000 ms response time, 1000 ms silence wait,
// the cepstral means of the built-in session state, no pitch contour), in
// blocks of 1600 samples (3200 bytes), each block drained and its ready
// features read before the next, then the end of audio, the last drain and
// the remaining features. Features depend on the whole utterance before
// them (the running cepstral mean), so they are only ever taken this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

constexpr uint32_t kToneBlockSamples = 1600;

struct ToneFrontResult {
  // 39 values per frame, frame after frame.
  std::vector<int16_t> features;
  uint32_t frameCount = 0;
  // Drain statuses other than 0 and 34 met on the way, in order.
  std::vector<int32_t> statuses;
};

// `config`: the 300-byte front-end configuration (the model-set section's
// first 300 bytes). False, with `error` set, when the front-end refuses a
// step.
bool RunToneFront(const std::vector<uint8_t>& config, const std::vector<int16_t>& samples, ToneFrontResult* out,
                  std::string* error);

}  // namespace Corvane::Tools
