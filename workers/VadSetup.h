// What the recorder's voice-activity wrapper (VadImpl) and the
// speech-segment function (GetVAD) share: the engine's configuration text,
// the model file and its reading, and the text of a frame position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane::SoundUtility {

// The voice-activity configuration of both users: the four-threshold
// detector confirmed by the model, 16 kHz, 200-ms margins (20 frames),
// 50 ms of silence and 100 ms of speech at least (5 and 10 frames), a
// 500-ms model window, no time-outs, 10 s of each output stream.
extern const char* const kVadConfigText;

// Output streams are drained into buffers of this size after every write.
constexpr int32_t kVadReadBufferBytes = 115200;

// The model: "resource/AccousticModel_16k.bin" in the host executable's
// folder.
std::string VadModelPath();

struct VadModelImage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
};

enum class VadModelLoad {
  kLoaded,
  kNoMemory,  // the buffer for the file could not be had ("New pModelData failed!")
  kNotRead,   // the file cannot be opened, is empty, larger than 4 GiB, or not read whole
};

// Reads the whole file at `path` into `*out`; `*out` is untouched unless
// the result is kLoaded.
VadModelLoad LoadVadModelFile(const std::string& path, VadModelImage* out);

// A frame index as a time in tenths of a second: index / 10 as a 32-bit
// float, six significant digits, no trailing zeros (1234 gives "123.4",
// 1000 gives "100").
std::string VadFrameTimeText(uint32_t frame);

}  // namespace Corvane::SoundUtility
