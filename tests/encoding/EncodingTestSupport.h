// Fixtures of the WOV, MP3 and outside-encoder tests, beside the shared
// sound-file fixtures: a tone, narrow log lines, the canonical WAV header
// read back field by field, and the files of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SoundTestSupport.h"

namespace Corvane::SoundUtility::Testing {

// 16 kHz mono 16-bit little-endian PCM: a sine of `frequencyHz`.
Bytes TonePcm(size_t samples, double frequencyHz, int amplitude = 9000);

// 44.1 kHz (or `rateHz`) stereo 16-bit PCM in a canonical WAV file image.
Bytes StereoWavImage(size_t frames, uint32_t rateHz);

// `frames` MPEG-2 Layer III frames of 16 kHz mono at 160 kbit/s (720 bytes
// each, silent), as the encoder writes them. With `infoTag`, the first frame
// holds the encoder's "Info" tag with the frame count and a byte count:
// `statedBytes`, or the image's own length when that is 0.
Bytes Layer3Image(size_t frames, bool infoTag, uint32_t statedBytes = 0);

// Lines given to the narrow log hook while the object lives.
class NarrowLogCapture {
 public:
  NarrowLogCapture();
  ~NarrowLogCapture();
  NarrowLogCapture(const NarrowLogCapture&) = delete;
  NarrowLogCapture& operator=(const NarrowLogCapture&) = delete;
  std::vector<std::string> Lines() const;
};

// The fields of a 44-byte WAV header, read byte by byte.
struct WavHeaderFields {
  bool riffWave = false;      // "RIFF" at 0 and "WAVE" at 8
  uint32_t riffSize = 0;
  uint32_t formatSize = 0;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  bool dataAt36 = false;      // "data" at 36
  uint32_t dataLength = 0;
};
WavHeaderFields ReadWavHeader(const Bytes& file);

// Names in the folder (no "." or ".."), sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// The path of `name` on PATH, or empty.
std::string FindOnPath(const std::string& name);

// Writes an executable shell script.
bool WriteScript(const std::string& path, const std::string& text);

}  // namespace Corvane::SoundUtility::Testing
