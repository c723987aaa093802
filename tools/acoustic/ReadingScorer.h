// One reading scored as a host scores it: a fresh engine instance over the
// acoustic and dictionary package bytes, the reference text compiled
// (mode 1, read sentence, the built-in mode table's defaults: detection
// level 3, response time-out raised to 200000 ms so the time-out never
// ends a reading), one session fed the 16 kHz samples in blocks of 1600
// with steps until the front-end waits for more, the end of audio, steps
// until the result, then the total score of the whole text. The instance
// is destroyed before the call returns, so nothing (no adapted cepstral
// mean, no grammar) carries over from one reading to the next; readings
// may be scored on several threads at once, each call with its own
// instance.
//
// Besides the seven scores it collects what the scoring saw: the clamped
// sentence feature record of the session's scoring notice (267 with
// argument 5, words 0-14 as YatSentFeatures.h gives them) and the scored
// alignment of the read-sentence data block (phone code, reference phone
// index, frames, replacement score in Q13 nats), as they stand when the
// result is ready.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

// Samples per block fed to the engine (100 ms at 16 kHz).
constexpr uint32_t kReadingBlockSamples = 1600;
// Words of the clamped feature record.
constexpr uint32_t kReadingFeatureWords = 15;

struct ReadingAlignment {
  // 0, 1 silence, 2-49 speech phones, 50 the pause between words.
  uint16_t phone = 0;
  // Reference phone index in the compiled grammar's phone table.
  uint16_t refIndex = 0;
  // First frame and the frame after the last one (10 ms frames).
  uint16_t start = 0;
  uint16_t end = 0;
  // Replacement score, Q13 nats (<= 0 for a phone its own model wins).
  int32_t score = 0;
};

struct ReadingScore {
  // The code of the total-score query: 0 accepted, 0x8000000F (qvORVU_REJECT)
  // rejected by the engine (its scores are still written).
  uint32_t code = 0;
  // nOralScore, nCorrectScore, nFluencyScore, nRateScore, nRhythmDtwScore,
  // nPitchDtwScore, nRateDtwScore, in this order (the engine's score record).
  std::array<uint16_t, 7> scores{};
  // True when the session sent its sentence feature notice (a reading
  // rejected at the alignment sends none; `features` then stays zero).
  bool haveFeatures = false;
  std::array<int32_t, kReadingFeatureWords> features{};
  std::vector<ReadingAlignment> alignment;
};

// Index of each score in ReadingScore::scores.
constexpr uint32_t kReadingOral = 0;
constexpr uint32_t kReadingCorrect = 1;
constexpr uint32_t kReadingFluency = 2;
constexpr uint32_t kReadingRate = 3;
constexpr uint32_t kReadingRhythmDtw = 4;
constexpr uint32_t kReadingPitchDtw = 5;
constexpr uint32_t kReadingRateDtw = 6;

// Scores one reading of `text` (plain ASCII words, the reference as the
// host passes it). False, with `error` set, when an API call fails (an
// instance that cannot be made, a text that does not compile, a step
// error other than the reject, no result within the step guard); a
// rejected reading is a result, not a failure.
bool ScoreReading(const std::vector<uint8_t>& acousticPackage, const std::vector<uint8_t>& dictionaryPackage,
                  const std::string& text, const std::vector<int16_t>& samples, ReadingScore* out, std::string* error);

// The samples of a 16-bit PCM mono WAV file (any RIFF chunk order; the
// rate must be 16000 Hz). False, with `error` set, otherwise.
bool ReadWav16k(const std::string& path, std::vector<int16_t>* samples, std::string* error);

}  // namespace Corvane::Tools
