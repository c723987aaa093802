// The audio-quality engine as the trainers run it to capture what its
// modules compute: host callbacks that allocate from the heap and open no
// files, the voice-activity model and a model set, and the module list
// "AqcVadMod#AqcPropCalcMod#AqcRateMod" (the signal-property module consumes
// the input buffer, as in a check). No SVM image; the network module is not
// in the list, so its image is a 64-byte stand-in that is never read.
// Each recording goes through a fresh instance in pieces of 3200 bytes
// (status first, more, last), so that its chunks are staged, batched and
// normalised exactly as in a check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/quality/AqcEngine.h"

namespace Corvane::Tools {

constexpr uint32_t kAqcCapturePieceBytes = 3200;

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> AqcReadFile(const std::string& path);

// The samples of a 16-bit PCM WAV file (its "data" chunk); empty on failure.
std::vector<int16_t> AqcReadWav(const std::string& path);

class AqcCaptureEngine {
 public:
  using Instance = Corvane::Engines::AqcInstance;

  AqcCaptureEngine() = default;
  AqcCaptureEngine(const AqcCaptureEngine&) = delete;
  AqcCaptureEngine& operator=(const AqcCaptureEngine&) = delete;
  ~AqcCaptureEngine();

  // Sets the creation block and initialises the engine on copies of the
  // images; false when AQCInitialize fails.
  bool Open(const std::vector<uint8_t>& vadModel, const std::vector<uint8_t>& modelSet);
  // Uninitialises the engine and clears the creation block.
  void Close();

  // Runs `samples` through a fresh instance: `started` (when set) after
  // AQCStart, its false failing the run before any write; `afterPiece`
  // (when set) after each successful AQCAudioWrite; `stopping` (when set)
  // before AQCStop. False when a call fails.
  bool Run(const std::vector<int16_t>& samples, const std::function<bool(Instance*)>& started,
           const std::function<void(Instance*)>& afterPiece, const std::function<void(Instance*)>& stopping);

 private:
  struct State;
  State* state_ = nullptr;
};

}  // namespace Corvane::Tools
