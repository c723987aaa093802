/*
 * Drives one reading through the ORVU API, from creating the instance to destroying it, and
 * reduces a whole session to a result or an error message. ScoreReading loads the reference text
 * as the grammar, then alternates between appending a chunk and calling StepUntilHungry, which
 * runs the engine until it wants more audio or has its result. The instance's nState, rather than
 * a status code, decides whether the session has ended. The other functions load files, apply the
 * strict reject model and format scores.
 */
#include "evaluation/SpeechReadingRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "tools/acoustic/PackageBytes.h"
#include "tools/acoustic/ReadingScorer.h"
#include "workers/EvluationImpl.h"

namespace Corvane::Evaluation::Testing {

namespace {

// Samples per chunk: 3200 bytes of 16-bit PCM.
constexpr uint32_t kChunkSamples = 1600;
// Steps without the engine asking for audio (or ending) before a reading
// counts as stuck; a step analyses at most a few frames.
constexpr uint32_t kStepGuard = 200000;

// The longest 32-bit code, such as 0x8000000F, takes 10 characters and a terminator, so 16 bytes
// suffice.
std::string Hex(OrvuCode code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

// Steps as the wrapper does: on over 0 and the speech reports (21, 22,
// 23, 26, 27) until the engine asks for audio (19) or the session ends
// (34 or 0x8000000F); any other status (a full queue, the response
// time-out, an error) fails the reading.
bool StepUntilHungry(OrvuInstance* h, std::string* error) {
  // The guard starts afresh on each call, so the step limit applies to one chunk, not to the whole
  // reading.
  for (uint32_t guard = 0; guard < kStepGuard; ++guard) {
    if (h->nState == kOrvuStateResultReady) return true;
    const OrvuCode code = OrvuRunStep(h);
    switch (code) {
      case qvORVU_OK:
      case qvORVU_STARTSPEAKING:
      case qvORVU_STOPSPEAKING:
      case qvORVU_OVERTIMESPEAKING:
      case qvORVU_HIGHVOICE:
      case qvORVU_LOWVOICE:
        break;
      case qvORVU_BUFFEREMPTY:
        if (h->nState != kOrvuStateResultReady) return true;
        break;
      // These two count as an end only once nState agrees; otherwise the reading fails here
      // instead of passing for a finished one.
      case qvORVU_DONE:
      case qvORVU_REJECT:
        if (h->nState == kOrvuStateResultReady) return true;
        *error = "status " + Hex(code) + " before the session ended";
        return false;
      default:
        *error = "step status " + Hex(code);
        return false;
    }
  }
  *error = "the engine neither asked for audio nor ended";
  return false;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadSpeechWav(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  return Tools::ReadWav16k(path, samples, error);
}

// `out` is written only after the session has ended, but a failing destroy or a leaked block still
// returns false with `out` already filled.
bool ScoreReading(const std::vector<uint8_t>& acousticPackage, const std::vector<uint8_t>& dictionaryPackage,
                  const std::string& referenceText, const std::vector<int16_t>& samples, ReadingResult* out,
                  std::string* error) {
  EvalTestHost host;
  Tools::PackageBytes acoustic{&acousticPackage};
  Tools::PackageBytes dictionary{&dictionaryPackage};
  OrvuResource resources[2] = {acoustic.Resource(), dictionary.Resource()};
  OrvuInitBlock block = host.Block(true, false);
  block.pResources = resources;
  OrvuInstance* h = nullptr;
  OrvuCode code = OrvuCreate(&block, &h);
  if (code != qvORVU_OK) {
    *error = "create " + Hex(code);
    return false;
  }
  // Destroys the instance on every early return. Being declared after the host and the packages,
  // it runs before they are destroyed.
  struct Guard {
    OrvuInstance* h;
    ~Guard() {
      if (h != nullptr) OrvuDestroy(h);
    }
  } guard{h};
  const void* grammar = nullptr;
  uint32_t grammarBytes = 0;
  // The chain stops at the first call that fails, leaving its status in `code` for the message.
  if ((code = OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, kReadingResponseTimeoutMs)) != qvORVU_OK ||
      (code = OrvuGrmBegin(h)) != qvORVU_OK ||
      (code = OrvuGrmAppend(h, referenceText.data(), static_cast<uint32_t>(referenceText.size()))) != qvORVU_OK ||
      (code = OrvuGrmEnd(h, &grammar, &grammarBytes)) != qvORVU_OK || (code = OrvuStart(h, nullptr, 0)) != qvORVU_OK) {
    *error = "grammar or start " + Hex(code);
    return false;
  }
  // The engine may change the samples it is given.
  std::vector<int16_t> chunk;
  for (size_t at = 0; at < samples.size() && h->nState != kOrvuStateResultReady; at += kChunkSamples) {
    // The last chunk may be short: 4000 samples go in as 1600, 1600 and 800.
    const size_t count = std::min<size_t>(kChunkSamples, samples.size() - at);
    chunk.assign(samples.begin() + at, samples.begin() + at + count);
    code = OrvuAppendAudio(h, chunk.data(), static_cast<uint32_t>(count));
    if (code != qvORVU_OK) {
      *error = "append " + Hex(code);
      return false;
    }
    if (!StepUntilHungry(h, error)) return false;
  }
  // A session that ended during feeding gets no end of audio. With no samples at all, this is the
  // first audio call.
  if (h->nState != kOrvuStateResultReady && (code = OrvuEndAudio(h)) != qvORVU_OK) {
    *error = "end of audio " + Hex(code);
    return false;
  }
  if (!StepUntilHungry(h, error)) return false;
  // StepUntilHungry also returns true when the engine asks for more audio, which can no longer be
  // supplied at this point.
  if (h->nState != kOrvuStateResultReady) {
    *error = "the session did not end after the audio";
    return false;
  }
  const OrvuUnitIndex whole = {kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  out->score = OrvuScore{};
  out->code = OrvuGetAllScore(h, &whole, &out->score);
  // A reject is a valid outcome, passed to the caller in out->code.
  if (out->code != qvORVU_OK && out->code != qvORVU_REJECT) {
    *error = "score " + Hex(out->code);
    return false;
  }
  // Disarmed first, so that the explicit destroy, whose status is checked, is the only one.
  guard.h = nullptr;
  if ((code = OrvuDestroy(h)) != qvORVU_OK) {
    *error = "destroy " + Hex(code);
    return false;
  }
  if (host.memory().OutstandingBlocks() != 0) {
    *error = "blocks left after destroy";
    return false;
  }
  return true;
}

bool StrictAccepts(const OrvuScore& score) {
  using SoundUtility::EvluationImpl;
  std::pair<float, float> thresholds;
  // If the model's thresholds cannot be obtained, the score counts as not accepted.
  return EvluationImpl::ModelThresholds(EvluationImpl::kStrictModel, &thresholds) &&
         EvluationImpl::Accepts(thresholds, score);
}

std::string ShowScore(const OrvuScore& s) {
  return std::to_string(s.nOralScore) + "/" + std::to_string(s.nCorrectScore) + "/" + std::to_string(s.nFluencyScore) +
         "/" + std::to_string(s.nRateScore) + "/" + std::to_string(s.nRhythmDtwScore) + "/" +
         std::to_string(s.nPitchDtwScore) + "/" + std::to_string(s.nRateDtwScore);
}

}  // namespace Corvane::Evaluation::Testing
