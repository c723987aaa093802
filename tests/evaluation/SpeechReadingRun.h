// Spoken readings through the ORVU API as the evaluation wrapper drives
// them: a fresh instance per reading (no session-state file, so the
// default cepstral means; nothing adapted carries over from an earlier
// reading), mode 1 on the reference text, a response time-out of 200000 ms
// (the audio, never the time-out, ends a reading), the samples in chunks
// of 1600 (3200 bytes, the owners' chunk) with steps after each until the
// engine asks for more, the end of the audio, steps until the result, and
// the scores of the whole item. As in the wrapper, feeding stops once the
// session has ended (34 or 0x8000000F), and a full queue, the response
// time-out or any error status fails the reading.
//
// Also the WAV files of the speech corpora (16 kHz mono 16-bit PCM) and
// the strict reject model of the wrapper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation::Testing {

// The response time-out of every reading, in ms.
constexpr uint32_t kReadingResponseTimeoutMs = 200000;

// The samples of a 16 kHz mono 16-bit PCM WAV file. False, with `error`
// set, for anything else.
bool ReadSpeechWav(const std::string& path, std::vector<int16_t>* samples, std::string* error);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

struct ReadingResult {
  // OrvuGetAllScore's answer: 0 or qvORVU_REJECT for a finished reading.
  OrvuCode code = 0;
  OrvuScore score{};
};

// Scores `samples` against `referenceText` on a fresh instance over the
// two packages (their bytes are only read, so threads may share them).
// False, with `error` set, when a call fails or the session does not end.
bool ScoreReading(const std::vector<uint8_t>& acousticPackage, const std::vector<uint8_t>& dictionaryPackage,
                  const std::string& referenceText, const std::vector<int16_t>& samples, ReadingResult* out,
                  std::string* error);

// The wrapper's decision with its strict reject model: accepted when
// -22528.0f < -nPitchDtwScore and 5734.4f < nRateDtwScore, compared as
// single-precision numbers (equality rejects).
bool StrictAccepts(const OrvuScore& score);

// "oral/correct/fluency/rate/rhythm/pitch/ratio" for messages.
std::string ShowScore(const OrvuScore& score);

}  // namespace Corvane::Evaluation::Testing
